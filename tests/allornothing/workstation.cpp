/*
 * Lays out a workstation's drive tree, runs the host's install and undo on it, and turns trees
 * into maps that tests can compare. The constructor writes the tree, the answers and a profile
 * that points at both; Install and Undo then start whichever program is set at that moment. Snap
 * reads a tree from disk, and Differences and Contents work on its result alone, so a snapshot
 * taken before a run stays valid after it.
 */
#include "tests/allornothing/workstation.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kvtest {

// Links are recorded as themselves, not followed. Only regular files get bytes and a time, so a
// folder whose time moves because an entry came or went does not itself differ.
Snapshot Snap(const std::string& folder) {
  Snapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    Entry e;
    e.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) {
      e.bytes = ReadHostFile(it->path());
      e.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    out[fs::relative(it->path(), folder).string()] = e;
  }
  return out;
}

std::string Differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [rel, e] : before) {
    auto it = after.find(rel);
    // Each name gets one line with the first difference found, bytes before mode before time: a
    // file with new bytes and a new mode shows as "bytes: ".
    if (it == after.end()) out += "gone: " + rel + "\n";
    else if (!(it->second == e)) out += (it->second.bytes != e.bytes ? "bytes: " : it->second.mode != e.mode ? "mode: " : "time: ") + rel + "\n";
  }
  for (const auto& [rel, e] : after)
    if (!before.count(rel)) out += "new: " + rel + "\n";
  return out;
}

std::map<std::string, std::string> Contents(const Snapshot& s) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, e] : s) out[rel] = S_ISDIR(e.mode) ? "/" : e.bytes;
  return out;
}

// The name comes from the folder's device and inode, so two paths to one folder give one lock:
// device 2049, inode 131 gives "2049-131". Only the folders are made here; a missing drive gives
// "".
std::string DriveLockFile(const Machine& m, const std::string& drive) {
  struct stat st;
  if (::stat(drive.c_str(), &st) != 0) return "";
  const std::string locks = m.root() + "/state/kvhost/locks";
  fs::create_directories(locks);
  for (const std::string& dir : {m.root() + "/state", m.root() + "/state/kvhost", locks}) ::chmod(dir.c_str(), 0700);
  return locks + "/" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Given a tree, nothing is copied: it must already be laid out.
Workstation::Workstation(Machine& m, const std::string& station, const std::string& tree) : m_(m) {
  std::string root = tree.empty() ? m.os2_root() : tree;
  if (tree.empty()) {
    fs::copy(SourceDir() + "/data/demo/c", root + "/c", fs::copy_options::recursive);
    // The installation's temporary files in C:\INSTTEMP.KVR, as the demo lays them from its
    // source before the first exit: kvdel deletes them, and the apply with it.
    fs::copy(SourceDir() + "/data/demo/a", root + "/c/INSTTEMP.KVR", fs::copy_options::recursive);
    fs::copy_file(SourceDir() + "/data/KVRIHPLB.HLP", root + "/c/INSTTEMP.KVR/KVRIHPLB.HLP");
    fs::create_directories(root + "/c/KOVRAD");
    m.Drive('A');
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
      fs::copy_file(BinDir() + "/../data/" + f, root + "/a/" + f);
  }
  // The registry of applies under way, and the default log folders, are the machine's own.
  m.Env("XDG_STATE_HOME", m.root() + "/state");
  root_ = root;
  answers_ = m.root() + "/answers-" + station;
  // Needs answers_ set, as the files go below it.
  Answers(SoftAnswers(station), SecuAnswers());
  profile_ = m.root() + "/site-" + station + ".profile";
  WriteHostFile(profile_, "root " + root + "\n"
                          "set QIPIFILEDIR=C:\\KOVRAD\n"
                          "set QIPISESSION=A\n"
                          "answers kvsoft " + answers_ + "/kvsoft.answers\n"
                          "answers kvsecu " + answers_ + "/kvsecu.answers\n");
}

void Workstation::Answers(const std::string& soft, const std::string& secu) {
  WriteHostFile(answers_ + "/kvsoft.answers", soft);
  WriteHostFile(answers_ + "/kvsecu.answers", secu, 0600);
}

RunResult Workstation::Install(std::vector<std::string> args, int timeout_seconds) {
  // Set before the run, so a killed installation's log can still be found. The first run for
  // DESK0042 gets "log-1-site-DESK0042".
  last_log_ = m_.root() + "/log-" + std::to_string(++runs_) + "-" + fs::path(profile_).stem().string();
  // The caller's arguments come last, so a --log among them follows this one; last_log() does not
  // reflect it.
  args.insert(args.begin(), {program_, "install", profile_, "--log", last_log_});
  return m_.Run(args, "", timeout_seconds);
}

RunResult Workstation::Undo(const std::string& log_dir, std::vector<std::string> args) {
  args.insert(args.begin(), {program_, "undo", log_dir});
  return m_.Run(args);
}

}  // namespace kvtest

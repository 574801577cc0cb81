#include "host/undo_command.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "host/command_line.h"
#include "host/mount.h"
#include "record/record.h"

namespace kvhost {

namespace {

constexpr int kDone = 0, kRefused = 2, kUnusable = 3;

// The command line: the log folder, and whether changed files are put back all the same.
struct UndoLine {
  std::string log_dir;
  bool force = false;
};

const OptionSpec<UndoLine> kUndoOptions[] = {
    {"--force", "", "put the originals back over files changed since",
     [](UndoLine& u, const std::string&, std::string&) { return u.force = true, true; }},
};

bool TakeLogDir(UndoLine& u, const std::string& word, std::string& error) {
  if (!u.log_dir.empty()) return error = "one log folder at most ('" + word + "' is a second one)", false;
  return u.log_dir = word, true;
}

const CommandLine<UndoLine> kUndoLine{.command = "kvhost undo", .options = kUndoOptions, .operand = TakeLogDir};

std::string Usage() {
  return "usage: kvhost undo LOGDIR [--force]\n"
         "Puts the drives back as they were before the installation logged in LOGDIR:\n"
         "the originals of LOGDIR/before/ restored, the files it created removed. A file\n"
         "changed since that installation is named, and nothing is put back.\n\n" +
         OptionLines(kUndoLine) +
         "\nExit status: 0 done, 2 refused or failed, 3 the log folder or the command line\n"
         "could not be used.\n";
}

// A log folder that cannot be used: why.
int Unusable(const std::string& why) {
  std::fprintf(stderr, "kvhost undo: %s\n", why.c_str());
  return kUnusable;
}

// A record that others could have changed: nothing of it is acted on.
int Untrusted(const std::string& log_dir, const std::string& why) {
  std::fprintf(stderr, "kvhost undo: the record in %s cannot be trusted: %s; nothing was put back (an undo acts "
               "only on a record that is yours alone)\n", log_dir.c_str(), why.c_str());
  return kUnusable;
}

// Why a log folder without a manifest has nothing to undo.
std::string NoRecord(const std::string& log_dir) {
  if (IsDryRunLog(log_dir))
    return log_dir + " is the log folder of a dry run (--check): it changed nothing, and there is nothing to undo";
  return log_dir + " holds no record of a change to the drives (no manifest): the installation logged there "
         "changed nothing (it did not complete, or there was nothing to change), and there is nothing to undo";
}

constexpr int kGoOn = -1;  // a step's answer when the undo goes on; otherwise its exit status

// Reads the command line into line: kGoOn, or the status of a usage asked for or refused.
int ReadUndoLine(const std::vector<std::string>& args, UndoLine& line) {
  std::string refused_word;
  switch (ParseCommandLine(kUndoLine, args, line, refused_word)) {
    case Parsed::kHelpAsked: return PrintUsage(Usage());
    case Parsed::kWordRefused: return RefuseCommandLine(kUndoLine, refused_word, kUnusable);
    case Parsed::kRun: break;
  }
  if (line.log_dir.empty()) return RefuseCommandLine(kUndoLine, "no log folder given", kUnusable);
  return kGoOn;
}

// Reads the manifest of log_dir into m, the record judged the user's alone before and after
// (what others could have written is never acted on), and clears what a manifest write cut
// short left: kGoOn, or the status of a record that cannot be used.
int ReadRecord(const std::string& log_dir, Manifest& m, std::string& error) {
  if (!PrivateRecord(log_dir, nullptr, error)) return Untrusted(log_dir, error);
  if (!ReadManifest(ManifestPath(log_dir), m, error)) {
    struct stat st;
    if (::lstat(ManifestPath(log_dir).c_str(), &st) != 0 && errno == ENOENT) {
      std::fprintf(stderr, "kvhost undo: %s\n", NoRecord(log_dir).c_str());
      return kUnusable;
    }
    return Unusable(error);
  }
  if (!PrivateRecord(log_dir, &m, error)) return Untrusted(log_dir, error);
  ClearRecordTemps(log_dir);
  return kGoOn;
}

// Whether the installation of log_dir has nothing to put back, undone already or never
// applied; said to the user.
bool NothingToPutBack(const Manifest& m, const std::string& log_dir) {
  if (m.state == "undone") {
    std::printf("The installation of %s was undone already: nothing was put back\n", log_dir.c_str());
    return true;
  }
  if (m.state == "rolled back") {
    std::printf("The installation of %s was never applied (its apply was taken back): nothing was put back\n",
                log_dir.c_str());
    return true;
  }
  return false;
}

// Mounts again the drives that were mounted for the installation, from what the record says
// they were: kGoOn, or the status when one cannot be.
int MountDrives(Manifest& m, Mounts& mounts, std::string& error) {
  switch (MountRecorded(m, mounts, true, error)) {
    case Mounts::Mounted: break;
    case Mounts::Held: return Unusable(error);
    case Mounts::Failed:
      std::fprintf(stderr, "kvhost undo: %s; nothing was put back\n", error.c_str());
      return kRefused;
  }
  return kGoOn;
}

// The drives the undo puts back, and only those: a source drive that the installation read and
// did not write stays free for the installations that share it.
std::map<char, std::string> WrittenDrives(const Manifest& m) {
  std::map<char, std::string> written;
  for (const ManifestEntry& e : m.entries)
    if (m.drives.count(e.drive)) written[e.drive] = m.drives.at(e.drive);
  return written;
}

// Puts every entry of m back; false when that was refused or stopped, said to the user.
bool PutBackAll(const Manifest& m, const std::string& log_dir, bool force, std::string& error) {
  std::vector<std::string> refused;
  std::size_t put_back = 0;
  if (PutBack(m, log_dir, m.entries.size(), force, refused, error, &put_back)) return true;
  if (put_back > 0) {
    // Stopped half-way: what was put back stays, and a second undo passes over it.
    std::fprintf(stderr, "kvhost undo: %s; %zu of the installation's changes were put back before it: kvhost undo %s "
                 "again completes it\n", error.c_str(), put_back, log_dir.c_str());
  } else {
    std::fprintf(stderr, "kvhost undo: %s; nothing was put back%s\n", error.c_str(),
                 refused.empty() ? "" : " (--force puts the originals back all the same)");
  }
  return false;
}

}  // namespace

int UndoCommand(const std::vector<std::string>& args) {
  UndoLine line;
  if (int status = ReadUndoLine(args, line); status != kGoOn) return status;
  const std::string& log_dir = line.log_dir;
  // The log folder first, as an installation takes it, and before its manifest is read: an
  // installation logging there now ends, its record written, before this one reads it.
  TreeLock lock;
  std::string lock_error;
  const bool logged = lock.LockLogFolder(log_dir, true, false, "kvhost undo", lock_error) == TreeLock::Locked;
  if (!logged) return Unusable(lock_error);
  Manifest m;
  std::string error;
  if (int status = ReadRecord(log_dir, m, error); status != kGoOn) return status;
  if (NothingToPutBack(m, log_dir)) return kDone;
  // Mounted drives are unmounted (everything written) before the undo says it is done. From
  // here on the record's drive is the folder it is mounted on now, and the undo acts inside it
  // alone.
  Mounts mounts;
  if (int status = MountDrives(m, mounts, error); status != kGoOn) return status;
  auto unmounted = [&](int status) {
    lock.Unlock();  // a folder held open keeps its mount busy
    std::string why;
    if (mounts.UnmountAll(why)) return status;
    std::fprintf(stderr, "kvhost undo: the drives could not be unmounted: %s\n", why.c_str());
    return kRefused;
  };
  if (lock.Lock(WrittenDrives(m), true, "kvhost undo", error) != TreeLock::Locked) {
    std::fprintf(stderr, "kvhost undo: %s\n", error.c_str());
    return unmounted(kRefused);
  }
  if (!PutBackAll(m, log_dir, line.force, error)) return unmounted(kRefused);
  m.state = "undone";
  (void)WriteManifest(ManifestPath(log_dir), m, error, false);
  ForgetApply(m, log_dir, "undone");
  std::size_t restored = 0, removed = 0;
  for (const ManifestEntry& e : m.entries) {
    if (e.folder) continue;
    (e.kind == ViewChange::Created ? removed : restored)++;
  }
  if (unmounted(kDone) != kDone) return kRefused;
  std::printf("The tree is as it was before the installation of %s: %zu files put back, %zu removed\n",
              log_dir.c_str(), restored, removed);
  return kDone;
}

}  // namespace kvhost

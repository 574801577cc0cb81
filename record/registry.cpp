// The registry of applies under way, $XDG_STATE_HOME/kvhost/applying/: for each drive an apply
// changes, one symbolic link named after the drive folder's device and inode (or the source of
// a mounted drive) pointing at the apply's log folder. Here an apply is entered and forgotten,
// the temporary files a run cut short left are cleared away before its entry goes, and a log
// folder or a drive folder is asked whether an apply is under way on it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "record/apply_steps.h"
#include "record/drive_source.h"
#include "record/layout.h"
#include "record/state.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

// "" when the state folder cannot be used (an installation is refused before, see
// view_install.cpp).
std::string RegistryDir() {
  std::string dir, error;
  return StateFolder(kApplyingName, dir, error) ? dir : "";
}

}  // namespace

bool FolderKey(const std::string& dir, std::pair<dev_t, ino_t>& key) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

std::string RegistryEntry(const std::string& dir) {
  // A mounted drive is known by its source, whatever folder it is mounted on this time.
  std::string registry = RegistryDir();
  if (registry.empty()) return "";
  if (const DriveSource* source = MountedSourceOf(dir)) {
    std::string key = SourceKey(*source);
    return key.empty() ? "" : registry + "/" + key;
  }
  std::pair<dev_t, ino_t> key;
  if (!FolderKey(dir, key)) return "";
  return registry + "/" + std::to_string(static_cast<unsigned long long>(key.first)) + "-" +
         std::to_string(static_cast<unsigned long long>(key.second));
}

std::string RegistryEntry(const Manifest& m, char d) {
  DriveSource source;
  auto it = m.sources.find(d);
  if (it != m.sources.end() && SourceFromText(it->second, source)) {
    std::string key = SourceKey(source), registry = RegistryDir();
    return key.empty() || registry.empty() ? "" : registry + "/" + key;
  }
  return RegistryEntry(m.drives.at(d));
}

std::set<char> ChangedDrives(const Manifest& m) {
  std::set<char> out;
  for (const ManifestEntry& e : m.entries) out.insert(e.drive);
  return out;
}

bool Register(const Manifest& m, const std::string& log_dir, std::string& error) {
  std::string dir;
  if (!StateFolder(kApplyingName, dir, error)) return false;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d);
    if (entry.empty()) continue;
    std::string temp = entry + ".new";
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), entry.c_str()) != 0) {
      error = "cannot record the apply in " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  return SyncFolder(dir, error);
}

// The journal is only a file in the log folder: a name of it is taken only when it has the shape of a
// temporary name and lies where the apply makes them, in the log folder or in the folder of
// a file of the manifest (of the file its links name, where the replacement was made).
void ClearTemps(const Manifest& m, const std::string& log_dir) {
  std::set<std::string> folders = {AbsolutePath(log_dir)};
  for (const ManifestEntry& e : m.entries) {
    folders.insert(AbsolutePath(FolderOf(e.path)));
    std::string target, why;
    if (FollowLinks(e.path, target, why)) folders.insert(AbsolutePath(FolderOf(target)));
  }
  for (std::string t : JournalTemps(log_dir)) {
    // A mounted drive mounted again: its temporary names lie in the folder it has now.
    for (const auto& [letter, then] : m.moved_from)
      if (t.compare(0, then.size() + 1, then + "/") == 0) t = m.drives.at(letter) + t.substr(then.size());
    if (!IsTempName(BaseOf(t)) || !folders.count(AbsolutePath(FolderOf(t)))) continue;
    HostFd fd(::open(t.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(t.c_str());
  }
}

bool TempsLeft(const Manifest& m, const std::string& log_dir) {
  for (std::string t : JournalTemps(log_dir)) {
    for (const auto& [letter, then] : m.moved_from)
      if (t.compare(0, then.size() + 1, then + "/") == 0) t = m.drives.at(letter) + t.substr(then.size());
    // A drive whose mount went away answers from the empty folder it left: what was named there
    // may still be on the drive.
    for (const auto& [letter, folder] : m.drives)
      if (t.compare(0, folder.size() + 1, folder + "/") == 0 && MountLost(folder)) return true;
    struct stat st;
    if (::lstat(t.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
  }
  return false;
}

void ForgetApply(const Manifest& m, const std::string& log_dir, const char* how) {
  Journal journal;
  journal.Open(log_dir, false);
  journal.Line(how);
  // A temporary file that could not be removed (its drive went away as the apply failed) keeps
  // the registry entry: the next installation on the drive clears it away.
  if (TempsLeft(m, log_dir)) return;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d);
    std::string named;
    // Unsynced: an entry that outlives a crash finds the manifest no longer pending.
    if (!entry.empty() && ReadLink(entry, named) && named == target) ::unlink(entry.c_str());
  }
}

bool LogDirFree(const std::string& log_dir, std::string& error) {
  Manifest m;
  std::string why;
  if (!ReadManifest(ManifestPath(log_dir), m, why) || m.state != "pending") return true;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d), named;
    if (entry.empty() || !ReadLink(entry, named) || named != target) continue;
    error = "the log folder " + log_dir + " holds an installation whose apply was cut short: an installation on "
            "its tree completes it, kvhost undo " + log_dir + " takes it back; give another --log folder";
    return false;
  }
  return true;
}

bool ApplyUnderWay(const std::string& dir) {
  std::string entry = RegistryEntry(dir), named;
  return !entry.empty() && ReadLink(entry, named);
}

}  // namespace kvhost

#include "record/undo.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "record/apply_file.h"
#include "record/layout.h"
#include "record/sha256.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

bool Back(const ManifestEntry& e, const std::string& log_dir, std::string& error) {
  if (e.kind == ViewChange::Created) {
    if (!e.folder) {
      // A name that was a symbolic link to nothing got its file where the link led, as every
      // replacement follows a link: that file goes, the link stays as it was.
      struct stat lst;
      if (::lstat(e.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::string target;
        return FollowLinks(e.path, target, error) && RemoveName(target, error);
      }
      return RemoveName(e.path, error);
    }
    // A folder the installation made that holds files of someone else's now stays.
    if (::rmdir(e.path.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
      error = "cannot remove the folder " + e.path + ": " + std::strerror(errno);
      return false;
    }
    return SyncFolder(FolderOf(e.path), error);
  }
  if (e.folder) return MakeFolder(e.path, e.before_mode, error);
  if (!e.before_link.empty()) return ReplaceWithLink(e.path, e.before_link, nullptr, error);
  FileMeta meta;
  meta.mode = e.before_mode;
  meta.uid = e.before_uid;
  meta.gid = e.before_gid;
  meta.keep_mtime = true;
  meta.mtime.tv_sec = static_cast<time_t>(e.before_mtime_ns / 1000000000LL);
  meta.mtime.tv_nsec = static_cast<long>(e.before_mtime_ns % 1000000000LL);
  return ReplaceWithCopy(e.path, BeforePath(log_dir, e), meta, nullptr, error, log_dir);
}

// Whether host path lies inside one of the record's drives (each path resolved, links and all).
bool InsideDrives(const Manifest& m, const std::string& path) {
  char resolved[PATH_MAX];
  // A name that does not exist yet is judged by its folder.
  std::string at = path;
  while (::realpath(at.c_str(), resolved) == nullptr) {
    if (errno != ENOENT || at == "/" || at.empty()) return false;
    at = FolderOf(at);
  }
  const std::string real = resolved;
  for (const auto& [letter, dir] : m.drives) {
    if (::realpath(dir.c_str(), resolved) == nullptr) continue;
    const std::string root = resolved;
    if (real == root || (real.compare(0, root.size(), root) == 0 && real[root.size()] == '/')) return true;
  }
  return false;
}

}  // namespace

bool PutBack(const Manifest& m, const std::string& log_dir, std::size_t count, bool force,
             std::vector<std::string>& refused, std::string& error, std::size_t* put_back) {
  if (put_back != nullptr) *put_back = 0;
  count = std::min(count, m.entries.size());
  std::vector<EntryState> states;
  for (std::size_t i = 0; i < count; ++i) {
    const ManifestEntry& e = m.entries[i];
    states.push_back(StateOf(e));
    if (states.back() == EntryState::Old) continue;
    if (states.back() == EntryState::Other && !force) refused.push_back(e.Os2Name());
    // Forced over a name that is a symbolic link now, to somewhere the installation was not
    // for: what the link names is no file of the record's drives, and is never written or
    // removed by an undo.
    struct stat lst;
    std::string target, unfollowed;
    if (states.back() == EntryState::Other && force && e.before_link.empty() && ::lstat(e.path.c_str(), &lst) == 0 &&
        S_ISLNK(lst.st_mode) &&
        FollowLinks(e.path, target, unfollowed) && !InsideDrives(m, target)) {
      error = e.Os2Name() + " is now a symbolic link to " + target + ", outside the installation's drives: an undo "
              "acts only inside them";
      return false;
    }
    // Every original that is to come back must be whole in the log folder.
    if (e.kind != ViewChange::Created && !e.folder && e.before_link.empty()) {
      std::string why;
      HostFd fd(OpenRegularFile(BeforePath(log_dir, e), why));
      if (!fd.valid() || Sha256OfFd(fd.get()) != e.before_hash) {
        error = "the original of " + e.Os2Name() + " is missing or damaged in " + BeforeFolder(log_dir);
        if (!fd.valid()) error += " (" + BeforePath(log_dir, e) + ": " + why + ")";
        return false;
      }
    }
  }
  if (!refused.empty()) {
    error = "changed after the installation: ";
    for (std::size_t i = 0; i < refused.size(); ++i) error += (i ? ", " : "") + refused[i];
    return false;
  }
  sigset_t hold, old;
  sigemptyset(&hold);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&hold, s);
  ::sigprocmask(SIG_BLOCK, &hold, &old);
  bool ok = true;
  for (std::size_t i = count; i-- > 0 && ok;) {
    if (states[i] == EntryState::Old) continue;
    CutPoint();
    ok = Back(m.entries[i], log_dir, error);
    if (ok && put_back != nullptr) ++*put_back;
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace kvhost

// One file of the real drives replaced, removed or made, each in a way that a crash at any
// moment leaves it either as it was or as it is meant to be, whole: what the apply of an
// installation and its undo are made of.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kvhost {

// A host descriptor with one owner, closed once.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  HostFd& operator=(HostFd&& o) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a file is, for telling whether it changed: "<dev> <ino> <size> <mtime_ns> <ctime_ns>"
// of st, as the view's journal writes it.
std::string IdentityOf(const struct stat& st);
// The identity of the file path names (a final symbolic link followed), "absent" when there
// is none; "" with error set when it cannot be asked. A regular file of a mounted drive whose
// identities do not last is named by what it holds (os2::ContentIdentity), as the view does.
std::string IdentityOfPath(const std::string& path, std::string& error);

// The file a path names once symbolic links in its last component are followed: the file that
// is replaced, so that a link in the tree stays a link. A missing file is named too. False
// with error set for a loop of links or a link that cannot be read.
bool FollowLinks(const std::string& path, std::string& out, std::string& error);

// What the symbolic link path names; false (errno set) when path is no link or cannot be read.
bool ReadLink(const std::string& path, std::string& target);

// The mode, owner and modification time a replaced file is given.
struct FileMeta {
  mode_t mode = 0644;  // permission, set-id and sticky bits
  uid_t uid = static_cast<uid_t>(-1);  // -1: the process's own
  gid_t gid = static_cast<gid_t>(-1);
  bool keep_mtime = false;  // give the file mtime (undo puts originals back with theirs)
  struct timespec mtime = {};
};
FileMeta MetaOf(const struct stat& st, bool keep_mtime);

// Called at each point where the work of an apply or an undo can be cut short. The shipped
// host does nothing there: a test build sets CutPointHook (record/testing/cut_at.cpp) to end or
// stop the process at a point it chooses, so that the tests can cut the apply short anywhere.
void CutPoint();
extern void (*CutPointHook)();

// Replaces the file at path (a final symbolic link followed) by the bytes of source: a
// temporary file in the real folder, written, given meta, synced, renamed over the name, the
// folder synced. on_temp is told the temporary name before it appears in the folder, so that a
// run cut short can name what to clear away. False with error set; the file is then as it was.
// stage_dir (a private folder of the host's, such as the log folder) is where an unnamed
// temporary file is named for the rename when it lies on the same mount, so that a run killed
// before the rename leaves no name of it in the real folder. With unsynced given, the folder is
// not synced but named there: the caller syncs it, once for all the renames it made in it,
// before anything that relies on them being durable.
bool ReplaceWithCopy(const std::string& path, const std::string& source, const FileMeta& meta,
                     const std::function<void(const std::string&)>& on_temp, std::string& error,
                     const std::string& stage_dir = std::string(), std::string* unsynced = nullptr);

// The same, taking the file source itself where it can: a regular file of this process's own
// of 1 MiB or more with no other name, on the mount of the folder it goes to (not a drive of
// 8.3 names), is
// given meta, synced and renamed over the name, where a copy would write the same bytes once
// more; any other source is copied as ReplaceWithCopy copies it. source is gone from its
// folder once this returns true; on false the file at path is as it was (and source where it
// was, its mode possibly meta's). The apply takes its view's files so: what an exit wrote is
// already a whole file of the host's.
bool ReplaceWithFile(const std::string& path, const std::string& source, const FileMeta& meta,
                     const std::function<void(const std::string&)>& on_temp, std::string& error,
                     const std::string& stage_dir = std::string(), std::string* unsynced = nullptr);

// The same, replacing the name path itself: a symbolic link there goes, and what it names
// stays as it is.
bool ReplaceNameWithFile(const std::string& path, const std::string& source, const FileMeta& meta,
                         const std::function<void(const std::string&)>& on_temp, std::string& error,
                         const std::string& stage_dir = std::string(), std::string* unsynced = nullptr);

// Writes bytes to path in one piece the same way (no link followed, mode given); the folder is
// synced too unless sync_folder is false (the caller syncs it with others).
bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode, std::string& error,
                bool sync_folder = true);

// Keeps the file at path (a final symbolic link followed) under the new name copy: a second
// link to it where both lie on one file system and the file has no other name (it is about to
// be replaced by a rename, so the link keeps its bytes, mode, owner and time as they are),
// else a synced copy with the same mode, owner and time. The folder of copy is not synced for
// a link.
bool KeepAs(const std::string& path, const std::string& copy, std::string& error);

// Replaces the name path itself by a symbolic link to target (an original that was a link).
bool ReplaceWithLink(const std::string& path, const std::string& target,
                     const std::function<void(const std::string&)>& on_temp, std::string& error);

// Removes the name path (a link itself, not what it names) and syncs its folder unless
// sync_folder is false. A name already gone is no failure.
bool RemoveName(const std::string& path, std::string& error, bool sync_folder = true);

// Makes folder path with mode (a folder that exists is left as it is) and syncs its parent.
bool MakeFolder(const std::string& path, mode_t mode, std::string& error);

// Makes path and the folders above it that are missing (mode 0700), for the log folder's copies.
bool MakeFolders(const std::string& path, std::string& error);

// Syncs a folder; file systems that cannot sync one are no failure.
bool SyncFolder(const std::string& path, std::string& error);

// The folder of a path and its last component.
std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

// path made absolute (from the folder this process is in) and normal, without a trailing
// slash: two names of one folder compare equal, and a name handed to a program that starts
// in another folder means the same there. "" stays "".
std::string AbsolutePath(const std::string& path);

// The names in folder dir, "." and ".." left out. False when it cannot be listed.
bool FolderNames(const std::string& dir, std::vector<std::string>& names);

}  // namespace kvhost

// The host's own folders removed whole: a view or a tree the host made, read-only folders
// included (an exit may leave one), never following a symbolic link out of it; a view's mark
// goes last, so that a removal cut short still says whose the folder is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "record/apply.h"
#include "record/apply_file.h"

namespace kvhost {

namespace {

// Removes what the folder open as fd holds, and closes fd. Each folder below is made the
// owner's to change before it is entered (an exit may have left one read-only); a name the
// listing calls a folder is never a symbolic link, and one of unknown type is taken for a
// folder only when unlinking it failed.
void EmptyOwnFolder(int fd) {
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  std::vector<std::string> others;
  while (const struct dirent* e = ::readdir(listing)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    (e->d_type == DT_DIR ? folders : others).emplace_back(e->d_name);
  }
  for (const std::string& name : others)
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno == EISDIR) folders.push_back(name);
  for (const std::string& name : folders) {
    (void)::fchmodat(fd, name.c_str(), 0700, 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) EmptyOwnFolder(sub);
    (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

}  // namespace

void RemoveOwnTree(const std::string& dir) {
  // One pass, each folder listed once.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlink(dir.c_str());
    return;
  }
  (void)::chmod(dir.c_str(), 0700);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyOwnFolder(fd);
  (void)::rmdir(dir.c_str());
}

void RemoveView(const std::string& dir) {
  std::vector<std::string> names;
  if (FolderNames(dir, names))
    for (const std::string& name : names)
      if (name != kViewMark) RemoveOwnTree(dir + "/" + name);
  RemoveOwnTree(dir);  // the mark last
}

}  // namespace kvhost

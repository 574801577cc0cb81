// Internal to os2/dos: the rule on symbolic links that every name's lookup follows.
//
// A symbolic link is followed only when it belongs to the user this process runs as or to
// root: a link that another user planted in the drive tree never leads this process, root
// above all, to a file of that user's choosing. (The kernel's protected symlinks ask the same
// in world-writable sticky folders; here it holds in every folder.) A refused link is EACCES,
// and OS2_TRACE names the link and its owner.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "os2/os2def.h"

namespace os2 {

constexpr int kMaxLinks = 40;  // as the kernel's limit of links followed in one lookup

// The link at path (lstat gave link) may be followed, and so may every link that what it
// names passes through. 0, EACCES, ELOOP once budget links were followed, or the errno of a
// failed readlink.
int CheckLink(const std::string& path, const struct stat& link, int& budget);

// The file a host path names once the symbolic links of its last component are followed (a
// missing file is named too), each allowed by the rule above. 0, EACCES for a link of another
// user, ELOOP, or the errno of a failed readlink.
int FollowLinks(const std::string& path, std::string& out);

// The OS/2 code of a CheckLink errno (a refused link: ERROR_ACCESS_DENIED).
APIRET ApiretOfLink(int err);

// Folders whose host path (as a name spelled it) was checked: every symbolic link on their way
// may be followed. Kept for the life of the thread, so that a name spelled as on disk costs
// one lstat of the name. What this trusts: that no other user replaces a folder on the way by
// a link of theirs while the process runs. Whoever can rename entries in one of those folders
// could as well swap it between a check and the use that follows, cached or not; the check
// keeps out links that were planted before the process looked, which is what it can promise.
bool IsChecked(std::string_view folder);
void MarkChecked(const std::string& folder);

// One entry of a folder on the way, looked up by its host path: what it is once a symbolic
// link is followed (when follow), and whether the rule allows that.
struct Entry {
  bool exists = false;
  bool folder = false;
  bool link = false;
  int refused = 0;  // the errno of a link that may not be followed
  bool dangling = false;  // a followed link that names nothing: a missing file to the caller
  int error = 0;  // the errno of an lstat that failed (ENOENT for a missing name)
  struct stat st {};  // lstat, or the stat of what a followed link names (when it names something)
};
Entry Look(const std::string& path, bool follow, int& budget);

}  // namespace os2

// Internal to os2/dos: one component of a name looked up in one folder of the walk, the
// view's upper folder over the drive's, without regard to case.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "os2/dos/names_links.h"

namespace os2 {

// A folder on the way of a walk: the host folder ("" for the host's root), and under the view
// the upper folder that stands for it (which need not exist) over the lower folder (which the
// lower need not have: a folder only the view holds).
struct Level {
  std::string lower;
  bool has_lower = true;
  std::string upper;
  bool upper_exists = false;
};

// One component looked up in a level: the spelling it resolves to, and where it lies.
struct Match {
  std::string name;
  bool in_upper = false;
  bool in_lower = false;
  bool lower_entry = false;  // the lower holds the name, deleted in the view or not
  Entry upper, lower;
  int failed = 0;  // the errno of a look into the view's upper folder that could not tell
};

// Whether an errno of lstat means that the name is not there. Any other failure (EACCES, EIO)
// in the view's upper folder tells nothing: taken for a missing name, it would let the drive's
// file show through the one the installation wrote, or bring back a file it deleted.
inline bool Missing(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

// Looks part up in lv: the exact spelling in the upper folder, then in the lower unless the
// view deleted it, then the first case-insensitive match in byte order over the union of
// both (markers and deleted names left out). Without a view the upper is simply absent.
// follow: a symbolic link is followed (checked); keep_spelling: no other spelling is looked
// for; on_the_way: a folder on the way to the last component.
Match LookUp(const Level& lv, std::string_view part, bool follow, bool keep_spelling, bool on_the_way, int& budget);

// The host path that the one-pass resolution found missing just before, for the walk that
// goes on with the same name ("" when none).
std::string& JustMissing();

}  // namespace os2

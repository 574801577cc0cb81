// Internal to os2/dos: where a name lies, as the lookup (names.h: Locate) found it for the calls
// that read and write it, and for the view (view.h), which changes it there.
#pragma once

#include <sys/stat.h>

#include <string>

namespace os2 {

// What a name resolved to. Without the view, host is the one host path of the name. Under the
// view (viewed), the name lies in drive `drive` at `rel` below its root, with an upper and a
// lower path; host is the upper path when the upper holds it or the lower does not, else the
// lower path.
struct Place {
  std::string host;
  bool exists = false;  // the name exists (in the view, when viewed)
  struct stat st {};    // the entry at host when it exists (its link followed when the lookup was)
  bool link = false;    // the entry at host is a symbolic link (followed or not)
  bool viewed = false;
  std::string view_dir;    // the view's folder
  char drive = 0;          // lower-case letter
  std::string rel;         // below the drive's root, '/' separated ("" for the root itself)
  std::string lower_root;  // the drive's folder
  std::string upper;       // the upper path of the name
  std::string lower;       // the lower path of the name (when in_lower)
  bool in_upper = false;   // the upper folder holds the name
  bool in_lower = false;   // the lower holds it, and the view has not deleted it
  // Under the view, a host path that lies in no drive: read as it is, never written (what an
  // installation writes stays in its view until the host applies it).
  bool outside_view = false;
};

}  // namespace os2

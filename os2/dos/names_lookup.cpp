// A component looked up in a folder of the walk: exact spelling first, then case-blind over the
// view's upper folder and the drive's, the view's deletions left out.
#include "os2/dos/names_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "os2/dos/names_listing.h"
#include "os2/dos/view_format.h"

namespace os2 {

namespace {

// Whether the view deleted the lower name of lv (a marker in the upper folder); failed gets the
// errno of a look at the marker that could not tell.
bool Deleted(const Level& lv, const std::string& name, int& failed) {
  if (!lv.upper_exists) return false;
  struct stat st;
  std::string marker = lv.upper + "/" + view::MarkerName(name);
  if (::lstat(marker.c_str(), &st) == 0) return true;
  if (!Missing(errno) && failed == 0) failed = errno;
  return false;
}

}  // namespace

Match LookUp(const Level& lv, std::string_view part, bool follow, bool keep_spelling, bool on_the_way, int& budget) {
  Match m;
  m.name.assign(part);
  auto look_both = [&](const std::string& name) {
    if (lv.upper_exists) {
      m.upper = Look(lv.upper + "/" + name, follow, budget);
      m.in_upper = m.upper.exists;
      if (!m.upper.exists && !Missing(m.upper.error)) m.failed = m.upper.error;
    }
    if (lv.has_lower && m.upper.refused == 0 && m.failed == 0) {
      std::string path = lv.lower + "/" + name;
      if (on_the_way && IsChecked(path)) {
        // A folder on the way that passed before: a folder, every link to it allowed.
        m.lower = Entry();
        m.lower.exists = m.lower.folder = true;
        m.lower.st.st_mode = S_IFDIR;
      } else if (!on_the_way && !JustMissing().empty() && path == JustMissing()) {
        m.lower = Entry();  // asked a moment ago: not there
      } else {
        m.lower = Look(path, follow, budget);
      }
      m.lower_entry = m.lower.exists;
      m.in_lower = m.lower.exists && !Deleted(lv, name, m.failed);
    }
  };
  look_both(m.name);
  if (m.in_upper || m.in_lower || keep_spelling || m.upper.refused != 0 || m.lower.refused != 0 || m.failed != 0) {
    return m;
  }
  std::string up, low;
  int failed = 0;
  bool in_up = lv.upper_exists &&
               listing::FindIgnoringCase(lv.upper, part, up, [](const std::string& n) { return view::IsMarker(n); });
  bool in_low = lv.has_lower && listing::FindIgnoringCase(lv.lower, part, low,
                                                          [&](const std::string& n) { return Deleted(lv, n, failed); });
  if (failed != 0) {
    m.failed = failed;
    return m;
  }
  if (!in_up && !in_low) return m;  // new: the caller's spelling (a deleted lower name stays known)
  std::string chosen = !in_low ? up : !in_up ? low : std::min(up, low);
  m = Match();
  m.name = std::move(chosen);
  look_both(m.name);
  return m;
}

std::string& JustMissing() {
  thread_local std::string path;
  return path;
}

}  // namespace os2

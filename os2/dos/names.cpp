// OS/2 names on the host: a name's walk from its start to its last component, in steps.
#include "os2/dos/names.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names_drives.h"
#include "os2/dos/names_links.h"
#include "os2/dos/names_lookup.h"
#include "os2/dos/names_settings.h"
#include "os2/dos/record.h"
#include "os2/dos/trace.h"
#include "os2/dos/view.h"

namespace os2 {

namespace {

constexpr std::size_t kComponentMax = NAME_MAX;
constexpr std::size_t kPathMax = PATH_MAX;

// The next component of a name from position i on (separators skipped); false at the end.
bool NextComponent(std::string_view name, std::size_t& i, std::string_view& part) {
  while (i < name.size() && IsNameSeparator(name[i])) ++i;
  std::size_t j = i;
  while (j < name.size() && !IsNameSeparator(name[j])) ++j;
  if (j == i) return false;
  part = name.substr(i, j - i);
  i = j;
  return true;
}

// The common case in one pass, without a view: a drive name or a host path without "." or ".."
// whose components are all spelled as on disk, in a folder checked before. Builds the host path
// in host (which keeps its room from one call to the next) and asks for it once. Anything else
// (a ':' out of place, a relative name, a long one) is left to the walk.
enum class Exact { kFound, kRefused, kWalk };
Exact ResolveExact(std::string_view rest, const Settings& env, std::string& host, struct stat& st, bool& exists,
                   bool& link, bool follow_last, int& budget, int& refused) {
  const char* p = rest.data();
  const char* const end = p + rest.size();
  host.clear();
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0])) return Exact::kWalk;
    if (env.root != nullptr && *env.root != '\0') {
      host.append(env.root, env.root_len);
    } else {
      host = RootDir();
    }
    host += '/';
    host += LowerAscii(rest[0]);
    p += 2;
  } else if (rest.empty() || !IsNameSeparator(rest[0])) {
    return Exact::kWalk;  // relative: the current directory is the general walk's business
  }
  std::size_t parent = std::string::npos;
  while (p < end) {
    while (p < end && IsNameSeparator(*p)) ++p;
    if (p == end) break;
    const char* start = p;
    while (p < end && !IsNameSeparator(*p)) {
      if (*p == ':') return Exact::kWalk;
      ++p;
    }
    std::size_t len = static_cast<std::size_t>(p - start);
    if (len > kComponentMax || (start[0] == '.' && (len == 1 || (len == 2 && start[1] == '.')))) return Exact::kWalk;
    parent = host.size();
    host += '/';
    host.append(start, len);
  }
  if (parent == std::string::npos || host.size() >= kPathMax) return Exact::kWalk;
  // The folder of the last name resolved is asked for first: names come in runs of one folder.
  thread_local std::string last_checked;
  std::string_view folder(host.data(), parent == 0 ? 1 : parent);
  if (folder != last_checked) {
    if (!IsChecked(folder)) return Exact::kWalk;
    last_checked.assign(folder);
  }
  if (::lstat(host.c_str(), &st) != 0) {
    if (errno == ENOENT) JustMissing().assign(host);  // the walk that follows need not ask again
    return Exact::kWalk;
  }
  exists = true;
  link = S_ISLNK(st.st_mode);
  if (link && follow_last) {
    refused = CheckLink(host, st, budget);
    if (refused != 0) return Exact::kRefused;
    struct stat target;
    if (::stat(host.c_str(), &target) == 0) {
      st = target;
    } else {
      exists = false;  // a link that names nothing: a missing file
    }
  }
  return Exact::kFound;
}

// The host path of a level's entry name, for the next level or the result.
std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Empties place for a new result, keeping what its strings hold room for.
void Reset(Place& place) {
  for (std::string* s : {&place.host, &place.view_dir, &place.rel, &place.lower_root, &place.upper, &place.lower}) {
    s->clear();
  }
  place.exists = place.viewed = place.in_upper = place.in_lower = place.link = place.outside_view = false;
  place.drive = 0;
}

// A name that may be resolved: not null or empty, and a ':' only behind a leading drive letter.
bool WellFormed(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* c = std::strchr(name, ':'); c != nullptr; c = std::strchr(c + 1, ':')) {
    if (!(c == name + 1 && IsLetter(name[0]))) return false;
  }
  return true;
}

// ---- The walk ---------------------------------------------------------------------------
//
// A name that the one pass cannot resolve is walked in steps, each below: where the name
// starts (StartOf), its components once "." and ".." are taken (Components), under the view a
// host path that is a drive's name (OnDriveUnderView), the drive's folder and the view's over
// it (EnterDrive), then component by component (LookUp in names_lookup.h), each folder on the
// way entered (Descend) and the last one placed (PlaceOnDrive, PlaceInView).

APIRET Walk(const char* name, Place& place, Last last_mode, bool exact_tried = false);

// What one walk knows, step by step.
struct WalkState {
  WalkState(Place& p, const view::Config& v, const record::Config& r) : place(p), cfg(v), rec(r) {}
  Place& place;
  const view::Config& cfg;    // the view, when on
  const record::Config& rec;  // the record of an installation on the drives themselves
  bool follow_last = false;
  bool keep_spelling = false;
  int budget = kMaxLinks;
  enum { kDrive, kHost, kRelative } kind = kHost;
  char letter = 0;                       // kDrive: lower case
  std::string base;                      // kRelative: the current directory ("" for the host's root)
  std::vector<std::string_view> parts;   // the components to walk, "." and ".." taken
  std::size_t skip = 0;                  // components of parts that the drive's entry stands for
  Level lv;                              // the folder the walk is in
  bool viewed = false;                   // the name is in a drive under the view
  std::string noted_rel;                 // a drive name's path below the drive's root, for the record
};

// What the name starts from: a drive ("X:", taken off rest), the host's root, or the current
// directory.
APIRET StartOf(std::string_view& rest, WalkState& w) {
  if (rest.size() >= 2 && rest[1] == ':') {
    w.kind = WalkState::kDrive;
    w.letter = LowerAscii(rest[0]);
    rest.remove_prefix(2);
  } else if (IsNameSeparator(rest[0])) {
    w.kind = WalkState::kHost;
  } else {
    w.kind = WalkState::kRelative;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return ERROR_PATH_NOT_FOUND;
    w.base = cwd;
    if (w.base == "/") w.base.clear();
  }
  return NO_ERROR;
}

// Lexical pass: split, drop ".", apply "..". The folders popped are the caller's own
// components (or, for a relative name, those of the current directory), so the result does
// not depend on how the components later match.
APIRET Components(std::string_view rest, WalkState& w) {
  bool floor_known = false;
  std::size_t floor = 0;
  std::size_t i = 0;
  for (std::string_view part; NextComponent(rest, i, part);) {
    if (part == ".") continue;
    if (part == "..") {
      if (!w.parts.empty()) {
        w.parts.pop_back();
      } else if (w.kind == WalkState::kRelative) {
        if (!floor_known) {
          floor = DriveFloor(w.base.empty() ? "/" : w.base);
          floor_known = true;
        }
        if (w.base.size() > floor) {
          std::size_t slash = w.base.rfind('/');
          w.base.resize(slash == std::string::npos || slash < floor ? floor : slash);
        }
      }
      continue;
    }
    if (part.size() > kComponentMax) return ERROR_FILENAME_EXCED_RANGE;
    w.parts.push_back(part);
  }
  std::size_t total = w.base.size() + (w.kind == WalkState::kDrive ? RootDir().size() + 2 : 0);
  for (std::string_view p : w.parts) total += 1 + p.size();
  if (total + 1 > kPathMax) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

// Under the view a host path below a drive's entry is that drive's name; any other host path
// lies outside the view.
void OnDriveUnderView(WalkState& w) {
  const std::vector<std::string_view>& parts = w.parts;
  std::string root = RootDir();
  std::vector<std::string_view> root_parts;
  std::size_t j = 0;
  for (std::string_view part; NextComponent(root, j, part);) {
    if (part != ".") root_parts.push_back(part);
  }
  bool below = parts.size() > root_parts.size() && parts[root_parts.size()].size() == 1 &&
               IsLetter(parts[root_parts.size()][0]);
  bool spelled = below;  // the root's folders spelled as the root spells them
  for (std::size_t k = 0; below && k < root_parts.size(); ++k) {
    below = parts[k].size() == root_parts[k].size() &&
            std::equal(parts[k].begin(), parts[k].end(), root_parts[k].begin(),
                       [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
    spelled = spelled && parts[k] == root_parts[k];
  }
  if (below && !spelled) {
    // Another spelling of the root's folders, which resolves case-blind: below a drive when
    // it leads to the root folder itself.
    std::string prefix;
    for (std::size_t k = 0; k < root_parts.size(); ++k) prefix.append("/").append(parts[k]);
    Place found;
    struct stat r;
    below = Walk(prefix.c_str(), found, Last::kFollow) == NO_ERROR && found.exists && ::stat(root.c_str(), &r) == 0 &&
            found.st.st_dev == r.st_dev && found.st.st_ino == r.st_ino;
  }
  if (below) {
    w.kind = WalkState::kDrive;
    w.letter = LowerAscii(parts[root_parts.size()][0]);
    w.skip = root_parts.size() + 1;
  } else {
    w.place.outside_view = true;
  }
}

// The drive's folder, the names that may not be on it, and under the view its upper folder.
APIRET EnterDrive(WalkState& w) {
  APIRET rc = DriveEntry(w.letter, w.lv.lower, w.budget);
  if (rc != NO_ERROR) return rc;
  rc = RefusedOnDrive(w.parts, w.skip, w.lv.lower);
  if (rc != NO_ERROR) return rc;
  if (!w.cfg.on) return NO_ERROR;
  if (w.cfg.refused != 0) return ApiretFromErrno(w.cfg.refused);
  w.viewed = true;
  w.place.viewed = true;
  w.place.view_dir = w.cfg.dir;
  w.place.drive = w.letter;
  w.place.lower_root = w.lv.lower;
  w.lv.upper = view::UpperRoot(w.cfg.dir, w.letter);
  struct stat st;
  if (::stat(w.lv.upper.c_str(), &st) == 0) {
    w.lv.upper_exists = S_ISDIR(st.st_mode);
  } else if (!Missing(errno)) {
    return ApiretFromErrno(errno);  // the view cannot tell what the installation wrote there
  }
  return NO_ERROR;
}

// A name that is the folder the walk starts from (a drive's root, the host's root).
APIRET PlaceAtStart(WalkState& w) {
  Place& place = w.place;
  place.host = w.lv.lower.empty() ? "/" : w.lv.lower;
  place.exists = ::stat(place.host.c_str(), &place.st) == 0;
  place.in_lower = place.exists;
  place.upper = w.lv.upper;
  place.lower = place.host;
  place.in_upper = w.lv.upper_exists;
  return NO_ERROR;
}

// The last component m outside the view: its host path, noted in the record when there is one.
APIRET PlaceOnDrive(WalkState& w, const Match& m) {
  Place& place = w.place;
  place.host = Join(w.lv.lower, m.name);
  place.exists = m.in_lower && !m.lower.dangling;
  place.link = m.lower.link;
  place.st = m.lower.st;
  if (w.rec.on) {
    int err = record::Note(w.rec.dir, w.kind == WalkState::kDrive ? w.letter : 0, w.noted_rel + m.name, place.host);
    if (err != 0) return ApiretFromErrno(err);
  }
  return NO_ERROR;
}

// The last component m under the view: its upper and lower paths, the one the name reads
// from, and the journal line of a lower file the process looks at.
APIRET PlaceInView(WalkState& w, const Match& m) {
  Place& place = w.place;
  place.upper = Join(w.lv.upper, m.name);
  place.in_upper = m.in_upper;
  place.in_lower = m.in_lower;
  if (w.lv.has_lower) place.lower = Join(w.lv.lower, m.name);
  // A folder of both is read from the drive; a file from the upper folder when it is there.
  bool from_upper = m.in_upper && !(m.in_lower && m.lower.folder);
  place.host = from_upper || !m.in_lower ? place.upper : place.lower;
  place.st = from_upper ? m.upper.st : m.lower.st;
  place.link = from_upper ? m.upper.link : m.lower.link;
  place.exists = from_upper ? !m.upper.dangling : m.in_lower && !m.lower.dangling;
  if (!m.in_upper && !(m.lower_entry && m.lower.folder)) {
    // The identity of the lower file, that of what a final symbolic link names.
    struct stat id = m.lower.st;
    bool named = m.lower_entry && (!S_ISLNK(id.st_mode) || ::stat(place.lower.c_str(), &id) == 0);
    int err = view::Journal(w.cfg.dir, w.letter, place.rel, named ? &id : nullptr, place.lower);
    if (err != 0) return ApiretFromErrno(err);
  }
  return NO_ERROR;
}

// Into the folder m on the way. The folder the upper holds wins; a lower folder goes on under
// it, unless the view made a file of that name.
APIRET Descend(WalkState& w, const Match& m) {
  bool upper_folder = m.in_upper && m.upper.folder;
  bool lower_folder = m.in_lower && m.lower.folder;
  if (m.in_upper ? !upper_folder : !lower_folder) return ERROR_PATH_NOT_FOUND;
  if (lower_folder) MarkChecked(Join(w.lv.lower, m.name));
  if (w.rec.on && w.kind == WalkState::kDrive) w.noted_rel.append(m.name).append("/");
  w.lv.lower = lower_folder ? Join(w.lv.lower, m.name) : std::string();
  w.lv.has_lower = lower_folder;
  if (w.viewed) w.lv.upper = Join(w.lv.upper, m.name);
  w.lv.upper_exists = upper_folder;
  return NO_ERROR;
}

// Component by component from the folder the walk starts in, every symbolic link on the way
// checked.
APIRET WalkComponents(WalkState& w) {
  for (std::size_t k = w.skip; k < w.parts.size(); ++k) {
    bool last = k + 1 == w.parts.size();
    bool follow = !last || w.follow_last;
    Match m = LookUp(w.lv, w.parts[k], follow, last && w.keep_spelling, !last, w.budget);
    if (m.failed != 0) return ApiretFromErrno(m.failed);
    if (m.upper.refused != 0) return ApiretOfLink(m.upper.refused);
    if (m.lower.refused != 0) return ApiretOfLink(m.lower.refused);
    if (w.viewed) {
      if (!w.place.rel.empty()) w.place.rel += '/';
      w.place.rel += m.name;
    }
    if (last) return w.viewed ? PlaceInView(w, m) : PlaceOnDrive(w, m);
    APIRET rc = Descend(w, m);
    if (rc != NO_ERROR) return rc;
  }
  return ERROR_PATH_NOT_FOUND;  // not reached: the loop returns at the last component
}

// exact_tried: the caller has tried the one-pass resolution already.
APIRET Walk(const char* name, Place& place, Last last_mode, bool exact_tried) {
  struct Forget {
    ~Forget() { JustMissing().clear(); }
  } forget;  // what the one-pass resolution found holds for this walk only
  if (!WellFormed(name)) return ERROR_INVALID_NAME;
  std::string_view rest(name);
  Reset(place);
  Settings env = ReadSettings();
  const view::Config& cfg = view::ConfigFor(env.view);
  // The record of an installation on the drives themselves; the view keeps a journal of its own.
  WalkState w(place, cfg, record::ConfigFor(cfg.on ? nullptr : env.record));
  w.follow_last = last_mode == Last::kFollow;
  w.keep_spelling = last_mode == Last::kSpelled;
  // A drive on FAT checks every name for 8.3 on the walk.
  const bool drive_name = rest.size() >= 2 && rest[1] == ':' && IsLetter(rest[0]);
  if (!cfg.on && !w.rec.on && !exact_tried && !(drive_name && FatDrive(RootDir() + "/" + LowerAscii(rest[0])))) {
    int refused = 0;
    switch (ResolveExact(rest, env, place.host, place.st, place.exists, place.link, w.follow_last && !w.keep_spelling,
                         w.budget, refused)) {
      case Exact::kFound: return NO_ERROR;
      case Exact::kRefused: return ApiretOfLink(refused);
      case Exact::kWalk: Reset(place); break;
    }
  }
  APIRET rc = StartOf(rest, w);
  if (rc == NO_ERROR) rc = Components(rest, w);
  if (rc != NO_ERROR) return rc;
  if (cfg.on && w.kind == WalkState::kHost) OnDriveUnderView(w);
  w.lv.lower = w.base;
  if (w.kind == WalkState::kDrive) {
    rc = EnterDrive(w);
    if (rc != NO_ERROR) return rc;
  }
  if (w.rec.on && w.rec.refused != 0) return ApiretFromErrno(w.rec.refused);
  return w.parts.size() == w.skip ? PlaceAtStart(w) : WalkComponents(w);
}

APIRET HostOf(const char* name, std::string& host, Last last) {
  // Most names are spelled as on disk, in folders checked before, without a view: straight
  // into host, which keeps its room from one call to the next.
  Settings env = ReadSettings();
  if (env.plain() && name != nullptr) {
    struct stat st;
    bool exists = false;
    bool link = false;
    int budget = kMaxLinks;
    int refused = 0;
    switch (ResolveExact(name, env, host, st, exists, link, last == Last::kFollow, budget, refused)) {
      case Exact::kFound: return NO_ERROR;
      case Exact::kRefused: return ApiretOfLink(refused);
      case Exact::kWalk: break;
    }
  }
  thread_local Place place;
  APIRET rc = Walk(name, place, last, env.plain() && name != nullptr);
  if (rc == NO_ERROR) host.assign(place.host);
  return rc;
}
}  // namespace

APIRET Locate(const char* name, Place& place, Last last) { return Walk(name, place, last); }

int RefuseOutsideView(const Place& place, const char* call) {
  if (!place.outside_view) return 0;
  if (TraceEnabled()) {
    Trace("%s: %s is in no drive: under the view it is read, never written", call, TraceText(place.host.c_str()).c_str());
  }
  return EACCES;
}

APIRET ResolveName(const char* name, std::string& host) { return HostOf(name, host, Last::kFollow); }

APIRET ResolveNameItself(const char* name, std::string& host) { return HostOf(name, host, Last::kItself); }

APIRET ResolveNameAsSpelled(const char* name, std::string& host) { return HostOf(name, host, Last::kSpelled); }

bool IsReadOnly(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

bool OnFatDrive(const char* os2name) {
  if (os2name == nullptr || *os2name == '\0') return false;
  if (os2name[1] == ':' && std::isalpha(static_cast<unsigned char>(os2name[0]))) {
    std::string dir = DriveDir(os2name[0]);
    return !dir.empty() && ShortNamesOnly(dir);
  }
  std::string host;
  return ResolveName(os2name, host) == NO_ERROR && ShortNamesOnly(host);
}

}  // namespace os2

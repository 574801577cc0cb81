// OS/2 names on the host: drives as folders, both separators, case-insensitive components.
#include "os2/dos/names.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names_listing.h"
#include "os2/dos/record.h"
#include "os2/dos/trace.h"
#include "os2/dos/userdirs.h"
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

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr int kMaxLinks = 40;  // as the kernel's limit of links followed in one lookup

// ---- Symbolic links -----------------------------------------------------------------------
//
// A symbolic link is followed only when it belongs to the user this process runs as or to
// root: a link that another user planted in the drive tree never leads this process, root
// above all, to a file of that user's choosing. (The kernel's protected symlinks ask the same
// in world-writable sticky folders; here it holds in every folder.)

bool MayFollow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

int RefuseLink(const std::string& path, const struct stat& link) {
  if (TraceEnabled()) {
    Trace("symbolic link %s belongs to user %u, not followed", TraceText(path.c_str()).c_str(),
          static_cast<unsigned>(link.st_uid));
  }
  return EACCES;
}

// Folders whose host path (as a name spelled it) was checked: every symbolic link on their way
// may be followed. Kept for the life of the thread, so that a name spelled as on disk costs
// one lstat of the name. What this trusts: that no other user replaces a folder on the way by
// a link of theirs while the process runs. Whoever can rename entries in one of those folders
// could as well swap it between a check and the use that follows, cached or not; the check
// keeps out links that were planted before the process looked, which is what it can promise.
struct FolderHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FolderSet = std::unordered_set<std::string, FolderHash, std::equal_to<>>;
FolderSet& CheckedFolders() {
  thread_local FolderSet folders;
  return folders;
}
bool IsChecked(std::string_view folder) { return CheckedFolders().find(folder) != CheckedFolders().end(); }
void MarkChecked(const std::string& folder) { CheckedFolders().insert(folder); }

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

int CheckLink(const std::string& path, const struct stat& link, int& budget);

// Walks path from folder start the way the kernel would, each component in turn, and checks
// every symbolic link it meets (the last component's only when follow_last). A component that
// is missing or cannot be asked ends the walk: nothing beyond it leads anywhere, and the use
// of the name fails on its own.
int CheckWalk(std::string cur, std::string_view path, bool follow_last, int& budget) {
  std::vector<std::string> pending;  // components still to walk, the next one last
  auto push = [&](std::string_view p) {
    std::vector<std::string> parts = SplitHostPath(p);
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // ".." leaves the folder the kernel is in, which the links so far decided.
      char real[PATH_MAX];
      if (::realpath(cur.empty() ? "/" : cur.c_str(), real) == nullptr) return 0;
      cur = Parent(real);
      if (cur == "/") cur.clear();
      continue;
    }
    std::string next = cur + "/" + part;
    if (pending.empty() && !follow_last) return 0;
    if (IsChecked(next)) {
      cur = std::move(next);
      continue;
    }
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) return 0;
    if (S_ISLNK(st.st_mode)) {
      if (!MayFollow(st)) return RefuseLink(next, st);
      if (--budget < 0) return ELOOP;
      char target[PATH_MAX];
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n < 0) return errno;
      if (target[0] == '/') cur.clear();
      push(std::string_view(target, static_cast<std::size_t>(n)));
      continue;
    }
    if (S_ISDIR(st.st_mode) && !pending.empty()) MarkChecked(next);
    cur = std::move(next);
  }
  return 0;
}

// The link at path (lstat gave link) may be followed, and so may every link that what it
// names passes through.
int CheckLink(const std::string& path, const struct stat& link, int& budget) {
  if (!MayFollow(link)) return RefuseLink(path, link);
  if (--budget < 0) return ELOOP;
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return errno;
  std::string_view t(target, static_cast<std::size_t>(n));
  std::string from = t.empty() || t[0] == '/' ? std::string() : Parent(path);
  if (from == "/") from.clear();
  return CheckWalk(from, t, true, budget);
}

APIRET ApiretOfLink(int err) { return err == EACCES ? ERROR_ACCESS_DENIED : ApiretFromErrno(err); }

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
Entry Look(const std::string& path, bool follow, int& budget) {
  Entry e;
  if (::lstat(path.c_str(), &e.st) != 0) {
    e.error = errno;
    return e;
  }
  e.exists = true;
  e.link = S_ISLNK(e.st.st_mode);
  if (e.link && follow) {
    e.refused = CheckLink(path, e.st, budget);
    if (e.refused != 0) return e;
    struct stat target;
    if (::stat(path.c_str(), &target) == 0) {
      e.st = target;
    } else {
      e.dangling = true;
    }
  }
  e.folder = S_ISDIR(e.st.st_mode);
  return e;
}

// Length of the host folder of the drive that holds the canonical folder cwd, or 0 (the host's
// root) when no drive holds it. Only asked when a relative name climbs above cwd.
std::size_t DriveFloor(const std::string& cwd) {
  std::string root = RootDir();
  std::size_t best = 0;
  for (char c = 'a'; c <= 'z'; ++c) {
    for (char letter : {c, UpperAscii(c)}) {
      std::string entry = root + "/" + letter;
      char real[PATH_MAX];
      if (::realpath(entry.c_str(), real) == nullptr) continue;
      std::size_t n = std::strlen(real);
      if (n == 1) n = 0;  // a drive that is the host's root
      bool inside = cwd.compare(0, n, real, n) == 0 && (cwd.size() == n || cwd[n] == '/');
      if (inside && n > best) best = n;
    }
  }
  return best;
}

// The two variables a name depends on. Every resolution asks for them, and a name spelled as
// on disk costs little more than one lstat: the environment is scanned again only when it
// changed since the last time. What that trusts: that the environment changes through setenv,
// putenv, unsetenv, clearenv or a new environ, each of which leaves a trace in the array (a
// new array, or another entry pointer in some slot: every slot is compared, since an unsetenv
// followed by a setenv can keep both the array and its count); a program that writes into the
// bytes of an entry it put there itself is not seen.
struct Settings {
  const char* root = nullptr;    // OS2_ROOT
  std::size_t root_len = 0;      // without trailing '/'
  const char* view = nullptr;    // OS2_VIEW
  const char* record = nullptr;  // OS2_RECORD
  bool viewed() const { return view != nullptr && *view != '\0'; }
  bool recorded() const { return record != nullptr && *record != '\0'; }
  // Names resolved in one pass (ResolveExact): neither a view nor a record needs more of them.
  bool plain() const { return !viewed() && !recorded(); }
};
Settings ReadSettings() {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Seen {
    char** environ = nullptr;
    std::vector<char*> entries;  // the array as it was scanned, its null included
    std::size_t root = kNone, view = kNone, record = kNone;  // the indices of the entries
    char* root_entry = nullptr;
    char* view_entry = nullptr;
    char* record_entry = nullptr;
    Settings settings;
  };
  thread_local Seen seen;
  char** env = environ;
  if (env != nullptr && env == seen.environ) {
    // Slot by slot up to the first difference: an array that got shorter differs at its null
    // before anything beyond it is read.
    std::size_t i = 0;
    while (i < seen.entries.size() && env[i] == seen.entries[i] && env[i] != nullptr) ++i;
    if (i + 1 == seen.entries.size() && env[i] == nullptr) return seen.settings;
  }
  seen = Seen();
  seen.environ = env;
  for (std::size_t i = 0; env != nullptr; ++i) {
    char* v = env[i];
    seen.entries.push_back(v);
    if (v == nullptr) break;
    if (std::strncmp(v, "OS2_", 4) != 0) continue;
    if (std::strncmp(v + 4, "ROOT=", 5) == 0 && seen.root == kNone) {
      seen.root = i;
      seen.root_entry = v;
    }
    if (std::strncmp(v + 4, "VIEW=", 5) == 0 && seen.view == kNone) {
      seen.view = i;
      seen.view_entry = v;
    }
    if (std::strncmp(v + 4, "RECORD=", 7) == 0 && seen.record == kNone) {
      seen.record = i;
      seen.record_entry = v;
    }
  }
  if (seen.root != kNone) {
    seen.settings.root = seen.root_entry + 9;
    std::size_t len = std::strlen(seen.settings.root);
    while (len > 1 && seen.settings.root[len - 1] == '/') --len;
    seen.settings.root_len = len;
  }
  if (seen.view != kNone) seen.settings.view = seen.view_entry + 9;
  if (seen.record != kNone) seen.settings.record = seen.record_entry + 11;
  return seen.settings;
}

// The host folder of drive letter: its entry in RootDir() in lower case, else in upper case,
// that is a folder or a symbolic link to one that may be followed.
APIRET DriveEntry(char letter, std::string& dir, int& budget) {
  if (!IsLetter(letter)) return ERROR_INVALID_DRIVE;
  std::string root = RootDir();
  for (char c : {LowerAscii(letter), UpperAscii(letter)}) {
    std::string path = root + "/" + c;
    if (IsChecked(path)) {
      dir = std::move(path);
      return NO_ERROR;
    }
    Entry e = Look(path, true, budget);
    if (e.refused != 0) return ApiretOfLink(e.refused);
    if (e.folder) {
      MarkChecked(path);
      dir = std::move(path);
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_DRIVE;
}

// The host path that the one-pass resolution found missing just before, for the walk that
// goes on with the same name ("" when none).
std::string& JustMissing() {
  thread_local std::string path;
  return path;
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
bool Missing(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

bool Deleted(const Level& lv, const std::string& name, int& failed) {
  if (!lv.upper_exists) return false;
  struct stat st;
  std::string marker = lv.upper + "/" + view::MarkerName(name);
  if (::lstat(marker.c_str(), &st) == 0) return true;
  if (!Missing(errno) && failed == 0) failed = errno;
  return false;
}

// Looks part up in lv: the exact spelling in the upper folder, then in the lower unless the
// view deleted it, then the first case-insensitive match in byte order over the union of
// both (markers and deleted names left out). Without a view the upper is simply absent.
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

// Whether drive folder dir lies on FAT, asked once for each folder a process meets.
bool FatDrive(const std::string& dir) {
  static std::string last;
  static bool fat = false;
  if (dir != last) {
    fat = ShortNamesOnly(dir);
    last = dir;
  }
  return fat;
}

// OS/2 holds no name with a character its file systems refuse, and on a FAT drive no name
// longer than 8.3: such a name on a drive is refused as OS/2 refuses it, before anything is
// made of it (a Linux file system would take it, and OS/2 show it as a broken name).
APIRET RefusedOnDrive(const std::vector<std::string_view>& parts, std::size_t from, const std::string& dir) {
  const bool fat = FatDrive(dir);
  for (std::size_t k = from; k < parts.size(); ++k) {
    APIRET rc = Os2NameRefusal(std::string(parts[k]), fat);
    if (rc != NO_ERROR) {
      if (TraceEnabled()) Trace("name refused: %s%s", TraceText(std::string(parts[k]).c_str()).c_str(), fat ? " (a FAT drive: 8.3 names)" : "");
      return rc;
    }
  }
  return NO_ERROR;
}

// exact_tried: the caller has tried the one-pass resolution already.
APIRET Walk(const char* name, Place& place, Last last_mode, bool exact_tried = false) {
  struct Forget {
    ~Forget() { JustMissing().clear(); }
  } forget;  // what the one-pass resolution found holds for this walk only
  if (!WellFormed(name)) return ERROR_INVALID_NAME;
  std::string_view rest(name);
  const bool follow_last = last_mode == Last::kFollow;
  const bool keep_spelling = last_mode == Last::kSpelled;
  Reset(place);
  int budget = kMaxLinks;
  int refused = 0;
  Settings env = ReadSettings();
  const view::Config& cfg = view::ConfigFor(env.view);
  // The record of an installation on the drives themselves; the view keeps a journal of its own.
  const record::Config& rec = record::ConfigFor(cfg.on ? nullptr : env.record);
  // A drive on FAT checks every name for 8.3 on the walk.
  const bool drive_name = rest.size() >= 2 && rest[1] == ':' && IsLetter(rest[0]);
  if (!cfg.on && !rec.on && !exact_tried && !(drive_name && FatDrive(RootDir() + "/" + LowerAscii(rest[0])))) {
    switch (ResolveExact(rest, env, place.host, place.st, place.exists, place.link, follow_last && !keep_spelling,
                         budget, refused)) {
      case Exact::kFound: return NO_ERROR;
      case Exact::kRefused: return ApiretOfLink(refused);
      case Exact::kWalk: Reset(place); break;
    }
  }

  enum { kDrive, kHost, kRelative } kind;
  char letter = 0;
  std::string base;  // "" stands for the host's root
  if (rest.size() >= 2 && rest[1] == ':') {
    kind = kDrive;
    letter = LowerAscii(rest[0]);
    rest.remove_prefix(2);
  } else if (IsNameSeparator(rest[0])) {
    kind = kHost;
  } else {
    kind = kRelative;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return ERROR_PATH_NOT_FOUND;
    base = cwd;
    if (base == "/") base.clear();
  }

  // Lexical pass: split, drop ".", apply "..". The folders popped are the caller's own
  // components (or, for a relative name, those of the current directory), so the result does
  // not depend on how the components later match.
  std::vector<std::string_view> parts;
  bool floor_known = false;
  std::size_t floor = 0;
  std::size_t i = 0;
  for (std::string_view part; NextComponent(rest, i, part);) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (kind == kRelative) {
        if (!floor_known) {
          floor = DriveFloor(base.empty() ? "/" : base);
          floor_known = true;
        }
        if (base.size() > floor) {
          std::size_t slash = base.rfind('/');
          base.resize(slash == std::string::npos || slash < floor ? floor : slash);
        }
      }
      continue;
    }
    if (part.size() > kComponentMax) return ERROR_FILENAME_EXCED_RANGE;
    parts.push_back(part);
  }

  std::size_t total = base.size() + (kind == kDrive ? RootDir().size() + 2 : 0);
  for (std::string_view p : parts) total += 1 + p.size();
  if (total + 1 > kPathMax) return ERROR_FILENAME_EXCED_RANGE;

  // Under the view a host path below a drive's entry is that drive's name.
  std::string root;
  std::size_t skip = 0;  // components of parts that the drive's entry stands for
  if (cfg.on && kind == kHost) {
    root = RootDir();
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
      kind = kDrive;
      letter = LowerAscii(parts[root_parts.size()][0]);
      skip = root_parts.size() + 1;
    } else {
      place.outside_view = true;
    }
  }

  // Walk component by component from a folder taken as it is: the drives' root folder, the
  // current directory, or the host's root. Every symbolic link on the way is checked.
  Level lv;
  lv.lower = base;
  bool viewed = false;
  if (kind == kDrive) {
    APIRET rc = DriveEntry(letter, lv.lower, budget);
    if (rc != NO_ERROR) return rc;
    rc = RefusedOnDrive(parts, skip, lv.lower);
    if (rc != NO_ERROR) return rc;
    if (cfg.on) {
      if (cfg.refused != 0) return ApiretFromErrno(cfg.refused);
      viewed = true;
      place.viewed = true;
      place.view_dir = cfg.dir;
      place.drive = letter;
      place.lower_root = lv.lower;
      lv.upper = view::UpperRoot(cfg.dir, letter);
      struct stat st;
      if (::stat(lv.upper.c_str(), &st) == 0) {
        lv.upper_exists = S_ISDIR(st.st_mode);
      } else if (!Missing(errno)) {
        return ApiretFromErrno(errno);  // the view cannot tell what the installation wrote there
      }
    }
  }
  if (rec.on && rec.refused != 0) return ApiretFromErrno(rec.refused);
  std::string noted_rel;  // a drive name's path below the drive's root, for the record
  if (parts.size() == skip) {
    place.host = lv.lower.empty() ? "/" : lv.lower;
    place.exists = ::stat(place.host.c_str(), &place.st) == 0;
    place.in_lower = place.exists;
    place.upper = lv.upper;
    place.lower = place.host;
    place.in_upper = lv.upper_exists;
    return NO_ERROR;
  }
  for (std::size_t k = skip; k < parts.size(); ++k) {
    bool last = k + 1 == parts.size();
    bool follow = !last || follow_last;
    Match m = LookUp(lv, parts[k], follow, last && keep_spelling, !last, budget);
    if (m.failed != 0) return ApiretFromErrno(m.failed);
    if (m.upper.refused != 0) return ApiretOfLink(m.upper.refused);
    if (m.lower.refused != 0) return ApiretOfLink(m.lower.refused);
    if (viewed) {
      if (!place.rel.empty()) place.rel += '/';
      place.rel += m.name;
    }
    if (last) {
      if (!viewed) {
        place.host = Join(lv.lower, m.name);
        place.exists = m.in_lower && !m.lower.dangling;
        place.link = m.lower.link;
        place.st = m.lower.st;
        if (rec.on) {
          int err = record::Note(rec.dir, kind == kDrive ? letter : 0, noted_rel + m.name, place.host);
          if (err != 0) return ApiretFromErrno(err);
        }
        return NO_ERROR;
      }
      place.upper = Join(lv.upper, m.name);
      place.in_upper = m.in_upper;
      place.in_lower = m.in_lower;
      if (lv.has_lower) place.lower = Join(lv.lower, m.name);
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
        int err = view::Journal(cfg.dir, letter, place.rel, named ? &id : nullptr, place.lower);
        if (err != 0) return ApiretFromErrno(err);
      }
      return NO_ERROR;
    }
    // The folder the upper holds wins; a lower folder goes on under it, unless the view made a
    // file of that name.
    bool upper_folder = m.in_upper && m.upper.folder;
    bool lower_folder = m.in_lower && m.lower.folder;
    if (m.in_upper ? !upper_folder : !lower_folder) return ERROR_PATH_NOT_FOUND;
    if (lower_folder) MarkChecked(Join(lv.lower, m.name));
    if (rec.on && kind == kDrive) noted_rel.append(m.name).append("/");
    lv.lower = lower_folder ? Join(lv.lower, m.name) : std::string();
    lv.has_lower = lower_folder;
    if (viewed) lv.upper = Join(lv.upper, m.name);
    lv.upper_exists = upper_folder;
  }
  return ERROR_PATH_NOT_FOUND;  // not reached: the loop returns at the last component
}

}  // namespace

std::string HomeInPasswd(const char* passwd, uid_t uid) {
  std::FILE* f = std::fopen(passwd, "re");
  if (f == nullptr) return "";
  const std::string want = std::to_string(uid);
  std::string home;
  char* line = nullptr;
  std::size_t size = 0;
  // name:password:uid:gid:gecos:home:shell; the uid as the decimal digits it is written with.
  constexpr std::size_t kUidField = 2;
  constexpr std::size_t kHomeField = 5;
  for (ssize_t n; home.empty() && (n = ::getline(&line, &size, f)) > 0;) {
    std::string_view rest(line, static_cast<std::size_t>(n));
    if (rest.back() == '\n') rest.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (std::size_t colon; fields.size() <= kHomeField && (colon = rest.find(':')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    if (fields.size() > kHomeField && fields[kUidField] == want) home.assign(fields[kHomeField]);
  }
  std::free(line);
  std::fclose(f);
  return home;
}

std::string RootDir() {
  std::string root;
  const char* v = std::getenv("OS2_ROOT");
  if (v != nullptr && *v != '\0') {
    root = v;
  } else {
    root = HomeDir() + "/.os2";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string DriveDir(char letter) {
  std::string dir;
  int budget = kMaxLinks;
  return DriveEntry(letter, dir, budget) == NO_ERROR ? dir : "";
}

APIRET Locate(const char* name, Place& place, Last last) { return Walk(name, place, last); }

int RefuseOutsideView(const Place& place, const char* call) {
  if (!place.outside_view) return 0;
  if (TraceEnabled()) {
    Trace("%s: %s is in no drive: under the view it is read, never written", call, TraceText(place.host.c_str()).c_str());
  }
  return EACCES;
}

namespace {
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

APIRET ResolveName(const char* name, std::string& host) { return HostOf(name, host, Last::kFollow); }

APIRET ResolveNameItself(const char* name, std::string& host) { return HostOf(name, host, Last::kItself); }

APIRET ResolveNameAsSpelled(const char* name, std::string& host) { return HostOf(name, host, Last::kSpelled); }

int FollowLinks(const std::string& path, std::string& out) {
  std::string cur = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = cur;
      return 0;
    }
    int budget = kMaxLinks;
    int err = CheckLink(cur, st, budget);
    if (err != 0) return err;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) return errno;
    buf[n] = '\0';
    if (buf[0] == '/') {
      cur = buf;
    } else {
      std::size_t slash = cur.rfind('/');
      cur = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + buf;
    }
  }
  return ELOOP;
}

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

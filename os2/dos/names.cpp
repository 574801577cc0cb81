// OS/2 names on the host: drives as folders, both separators, case-insensitive components.
#include "os2/dos/names.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "os2/dos/hostio.h"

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

// ASCII only, whatever the locale: OS/2 folded the letters a..z for these comparisons, and a
// program that set a locale must not see other names match.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The first name in folder, in byte order, that equals component without regard to case.
bool FindIgnoringCase(const std::string& folder, std::string_view component, std::string& match) {
  DIR* d = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (d == nullptr) return false;
  match.clear();
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    if (!EqualIgnoringCase(n, component)) continue;
    if (!found || std::strcmp(n, match.c_str()) < 0) match = n;  // strcmp orders bytes unsigned
    found = true;
  }
  ::closedir(d);
  return found;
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

// The common case in one pass: a drive name or a host path without "." or ".." whose
// components are all spelled as on disk. Joins the host path (on the stack: no allocation
// when host already has room) and asks for it once.
enum class Exact { kFound, kMissing, kNotSimple };
Exact ResolveExact(std::string_view rest, std::string& host) {
  char buf[kPathMax];
  std::size_t n = 0;
  auto put = [&](const char* p, std::size_t len) {
    if (n + len >= sizeof buf) return false;
    std::memcpy(buf + n, p, len);
    n += len;
    return true;
  };
  if (rest.size() >= 2 && rest[1] == ':') {
    const char* v = std::getenv("OS2_ROOT");
    if (v != nullptr && *v != '\0') {
      std::size_t len = std::strlen(v);
      while (len > 1 && v[len - 1] == '/') --len;
      if (!put(v, len)) return Exact::kNotSimple;
    } else {
      std::string root = RootDir();
      if (!put(root.data(), root.size())) return Exact::kNotSimple;
    }
    char drive[2] = {'/', LowerAscii(rest[0])};
    if (!put(drive, 2)) return Exact::kNotSimple;
    rest.remove_prefix(2);
  } else if (!IsNameSeparator(rest[0])) {
    return Exact::kNotSimple;  // relative: the current directory is the general walk's business
  }
  bool any = false;
  std::size_t i = 0;
  for (std::string_view part; NextComponent(rest, i, part);) {
    if (part == "." || part == ".." || part.size() > kComponentMax) return Exact::kNotSimple;
    if (!put("/", 1) || !put(part.data(), part.size())) return Exact::kNotSimple;
    any = true;
  }
  if (!any) return Exact::kNotSimple;
  buf[n] = '\0';
  struct stat st;
  if (::stat(buf, &st) != 0) return Exact::kMissing;
  host.assign(buf, n);
  return Exact::kFound;
}

APIRET Resolve(const char* name, std::string& host, bool keep_last_spelling) {
  if (name == nullptr || *name == '\0') return ERROR_INVALID_NAME;
  std::string_view rest(name);
  // A ':' belongs only behind a leading drive letter.
  for (const char* c = std::strchr(name, ':'); c != nullptr; c = std::strchr(c + 1, ':')) {
    if (!(c == name + 1 && IsLetter(name[0]))) return ERROR_INVALID_NAME;
  }
  Exact spelled = ResolveExact(rest, host);
  if (spelled == Exact::kFound) return NO_ERROR;

  enum { kDrive, kHost, kRelative } kind;
  char letter = 0;
  std::string base;  // "" stands for the host's root
  if (rest.size() >= 2 && rest[1] == ':') {
    kind = kDrive;
    letter = LowerAscii(rest[0]);
    base = RootDir() + "/" + letter;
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

  std::size_t total = base.size();
  for (std::string_view p : parts) total += 1 + p.size();
  if (total + 1 > kPathMax) return ERROR_FILENAME_EXCED_RANGE;

  // A relative name, or one with "." or "..", may still be spelled exactly.
  if (!parts.empty() && spelled == Exact::kNotSimple) {
    std::string joined;
    joined.reserve(total);
    joined = base;
    for (std::string_view p : parts) {
      joined += '/';
      joined += p;
    }
    struct stat st;
    if (::stat(joined.c_str(), &st) == 0) {
      host = std::move(joined);
      return NO_ERROR;
    }
  }

  // Walk component by component.
  std::string cur = base;
  if (kind == kDrive) {
    cur = DriveDir(letter);
    if (cur.empty()) return ERROR_INVALID_DRIVE;
  }
  if (parts.empty()) {
    host = cur.empty() ? "/" : cur;
    return NO_ERROR;
  }
  std::size_t first = 0;
  if (parts.size() > 1) {
    std::string parent = cur;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      parent += '/';
      parent += parts[k];
    }
    if (IsFolder(parent)) {  // only the last component is spelled otherwise, or is new
      cur = std::move(parent);
      first = parts.size() - 1;
    }
  }
  std::string match;
  for (std::size_t k = first; k < parts.size(); ++k) {
    std::string exact = cur + "/" + std::string(parts[k]);
    if (k + 1 == parts.size()) {
      if (!keep_last_spelling && !Exists(exact) && FindIgnoringCase(cur, parts[k], match)) {
        exact = cur + "/" + match;
      }
      host = std::move(exact);
      return NO_ERROR;
    }
    if (IsFolder(exact)) {
      cur = std::move(exact);
      continue;
    }
    if (Exists(exact)) return ERROR_PATH_NOT_FOUND;  // the exact spelling wins, and is no folder
    if (!FindIgnoringCase(cur, parts[k], match)) return ERROR_PATH_NOT_FOUND;
    cur += '/';
    cur += match;
    if (!IsFolder(cur)) return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;  // not reached: the loop returns at the last component
}

}  // namespace

std::string RootDir() {
  std::string root;
  const char* v = std::getenv("OS2_ROOT");
  if (v != nullptr && *v != '\0') {
    root = v;
  } else {
    const char* env_home = std::getenv("HOME");
    std::string home = env_home != nullptr ? env_home : "";
    if (home.empty()) {
      // The entry's strings live in buf: the folder is copied out while buf is in scope.
      constexpr std::size_t kPasswdBufferSize = 4096;
      struct passwd pw;
      struct passwd* found = nullptr;
      char buf[kPasswdBufferSize];
      if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr) home = found->pw_dir;
    }
    root = home + "/.os2";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string DriveDir(char letter) {
  if (!IsLetter(letter)) return "";
  std::string root = RootDir();
  for (char c : {LowerAscii(letter), UpperAscii(letter)}) {
    std::string dir = root + "/" + c;
    if (IsFolder(dir)) return dir;
  }
  return "";
}

APIRET ResolveName(const char* name, std::string& host) { return Resolve(name, host, false); }

APIRET ResolveNameAsSpelled(const char* name, std::string& host) {
  return Resolve(name, host, true);
}

bool IsReadOnly(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

}  // namespace os2

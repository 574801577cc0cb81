// The rule on symbolic links of other users, checked on the way of every name.
#include "os2/dos/names_links.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <unordered_set>
#include <vector>

#include "os2/dos/hostio.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

bool MayFollow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

int RefuseLink(const std::string& path, const struct stat& link) {
  if (TraceEnabled()) {
    Trace("symbolic link %s belongs to user %u, not followed", TraceText(path.c_str()).c_str(),
          static_cast<unsigned>(link.st_uid));
  }
  return EACCES;
}

struct FolderHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FolderSet = std::unordered_set<std::string, FolderHash, std::equal_to<>>;
FolderSet& CheckedFolders() {
  thread_local FolderSet folders;
  return folders;
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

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

}  // namespace

bool IsChecked(std::string_view folder) { return CheckedFolders().find(folder) != CheckedFolders().end(); }
void MarkChecked(const std::string& folder) { CheckedFolders().insert(folder); }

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

}  // namespace os2

// Folder listings read once, kept true through inotify (names_listing.h).
#include "os2/dos/names_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "os2/dos/descriptor.h"

namespace os2::listing {

namespace {

// One read of a folder's entries: a large buffer makes a folder of 100,000 names a handful of
// calls instead of a hundred.
constexpr std::size_t kReadSize = 1 << 20;

// What inotify must report of a watched folder: names that come and go, and the folder itself
// going away (or elsewhere).
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR | IN_EXCL_UNLINK;

// File systems whose every change this kernel makes itself, and so reports through inotify.
bool Local(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x794C7630:  // overlayfs
    case 0x4D44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case 0xF15F:      // ecryptfs
    case 0x858458F6:  // ramfs
      return true;
    default:
      return false;
  }
}

// A folder by its identity, whatever path leads to it.
struct Key {
  dev_t dev;
  ino_t ino;
  bool operator==(const Key& o) const { return dev == o.dev && ino == o.ino; }
};
struct KeyHash {
  std::size_t operator()(const Key& k) const { return std::hash<unsigned long long>{}(k.ino * 31 + k.dev); }
};

struct Folder {
  int watch = -1;
  std::vector<std::string> names;
};

struct Cache {
  std::mutex lock;
  OwnedFd inotify;
  bool tried = false;  // an inotify instance was asked for (it may have been refused)
  std::unordered_map<Key, Folder, KeyHash> folders;
  std::unordered_map<int, Key> by_watch;
};

Cache& TheCache() {
  static auto* cache = new Cache;  // outlives static destructors
  return *cache;
}

std::atomic<unsigned long> g_listings{0};
std::atomic<bool> g_forked{false};

void Drop(Cache& c, const Key& folder) {
  auto it = c.folders.find(folder);
  if (it == c.folders.end()) return;
  if (it->second.watch >= 0) {
    if (c.inotify.valid()) ::inotify_rm_watch(c.inotify.get(), it->second.watch);
    c.by_watch.erase(it->second.watch);
  }
  c.folders.erase(it);
}

void DropAll(Cache& c) {
  c.folders.clear();
  c.by_watch.clear();
  c.inotify.reset();
  c.tried = false;
}

// Brings every kept listing up to date with what inotify reported since the last time.
void Catch(Cache& c) {
  if (!c.inotify.valid()) return;
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(c.inotify.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof *e + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Changes were lost: nothing kept can be trusted.
        DropAll(c);
        return;
      }
      auto w = c.by_watch.find(e->wd);
      if (w == c.by_watch.end()) continue;
      Key folder = w->second;
      // A folder that moved is still the folder, but the paths that led to it may not be.
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        Drop(c, folder);
        continue;
      }
      if (e->len == 0) continue;
      std::string_view name(e->name);
      std::vector<std::string>& names = c.folders[folder].names;
      auto at_name = std::find(names.begin(), names.end(), name);
      // A name read and then reported as new is there once; one reported gone goes.
      if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && at_name == names.end()) names.emplace_back(name);
      if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && at_name != names.end()) {
        *at_name = std::move(names.back());
        names.pop_back();
      }
    }
  }
}

// Reads the names of the folder open as fd.
bool ReadNames(int fd, std::vector<std::string>& names) {
  std::unique_ptr<char[]> buf(new char[kReadSize]);
  names.clear();
  for (;;) {
    ssize_t n = ::getdents64(fd, buf.get(), kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf.get() + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      names.emplace_back(name);
    }
  }
  ++g_listings;
  return true;
}

// The kept listing of folder, read (and watched, where that is sound) when there is none; null
// when the folder cannot be read. A listing that cannot be kept is read into scratch.
const std::vector<std::string>* Names(Cache& c, const std::string& folder, std::vector<std::string>& scratch) {
  if (g_forked.exchange(false)) DropAll(c);  // the parent's instance: its events are not ours
  const std::string path = folder.empty() ? "/" : folder;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const Key key{st.st_dev, st.st_ino};
  Catch(c);
  auto it = c.folders.find(key);
  if (it != c.folders.end()) return &it->second.names;

  if (!c.tried) {
    c.tried = true;
    c.inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  struct statfs fs;
  int watch = -1;
  if (c.inotify.valid() && ::fstatfs(fd.get(), &fs) == 0 && Local(fs.f_type)) {
    // Watched before it is read: a name that changes meanwhile is reported after the reading.
    watch = ::inotify_add_watch(c.inotify.get(), path.c_str(), kWatchMask);
  }
  struct stat opened;
  bool same = ::fstat(fd.get(), &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
  if (watch < 0 || !same || c.by_watch.count(watch) != 0) {
    // Not kept, read for this use alone: no watch, or the path led elsewhere meanwhile.
    if (watch >= 0 && c.by_watch.count(watch) == 0) ::inotify_rm_watch(c.inotify.get(), watch);
    return ReadNames(fd.get(), scratch) ? &scratch : nullptr;
  }
  Folder& f = c.folders[key];
  f.watch = watch;
  c.by_watch[watch] = key;
  if (!ReadNames(fd.get(), f.names)) {
    Drop(c, key);
    return nullptr;
  }
  Catch(c);  // what changed while the folder was read
  it = c.folders.find(key);
  if (it != c.folders.end()) return &it->second.names;
  // Gone or moved while it was read: read again, for this use alone.
  return ::lseek(fd.get(), 0, SEEK_SET) == 0 && ReadNames(fd.get(), scratch) ? &scratch : nullptr;
}

void AtFork() { g_forked = true; }

Cache& Locked(std::unique_lock<std::mutex>& lock) {
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, AtFork); });
  Cache& c = TheCache();
  lock = std::unique_lock<std::mutex>(c.lock);
  return c;
}

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// ASCII only, whatever the locale: OS/2 folded the letters a..z for these comparisons, and a
// program that set a locale must not see other names match.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool FindIgnoringCase(const std::string& folder, std::string_view component, std::string& match,
                      const std::function<bool(const std::string&)>& skip) {
  std::unique_lock<std::mutex> lock;
  Cache& c = Locked(lock);
  std::vector<std::string> scratch;
  const std::vector<std::string>* names = Names(c, folder, scratch);
  if (names == nullptr) return false;
  // Candidates first, then the skip test (which may ask the disk) only for those.
  std::vector<const std::string*> found;
  for (const std::string& n : *names) {
    if (EqualIgnoringCase(n, component)) found.push_back(&n);
  }
  std::sort(found.begin(), found.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* n : found) {
    if (skip && skip(*n)) continue;
    match = *n;  // std::string orders bytes unsigned: the first in byte order
    return true;
  }
  return false;
}

void ForEachName(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  std::vector<std::string> names;
  {
    std::unique_lock<std::mutex> lock;
    Cache& c = Locked(lock);
    std::vector<std::string> scratch;
    const std::vector<std::string>* kept = Names(c, folder, scratch);
    if (kept == nullptr) return;
    names = kept == &scratch ? std::move(scratch) : *kept;
  }
  for (const std::string& n : names) visit(n);  // visit may change the folder: a copy
}

unsigned long ListingsRead() { return g_listings.load(); }

}  // namespace os2::listing

// Case-blind lookups by listing or by probing the spellings (names_listing.h).
#include "os2/dos/names_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "os2/dos/descriptor.h"

namespace os2::listing {

namespace {

// One read of a large folder's entries: a folder of 100,000 names in a handful of calls
// instead of a hundred. A small folder is read through a small buffer on the stack.
constexpr std::size_t kLargeRead = 1 << 20;
constexpr std::size_t kSmallRead = 32 * 1024;

// The folder size (st_size) that a listing costs about as much as one exact lookup for: the
// spellings are asked for when there are at most st_size / kBytesPerLookup of them. Measured
// on ext4: a listing costs about 11 ns a byte of the folder's size (a folder of 100,000 short
// names: 2.9 MB, 33 ms), an exact lookup of a missing name about 0.5 us; a small folder
// (4 KiB) is listed in 5 us, about as long as 8 lookups take.
constexpr off_t kBytesPerLookup = 512;

// The most letters whose spellings are ever asked for (2^16 lookups, some 30 ms).
constexpr std::size_t kMaxProbedLetters = 16;

std::atomic<unsigned long> g_listings{0};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
char UpperAscii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// ASCII only, whatever the locale: OS/2 folded the letters a..z for these comparisons, and a
// program that set a locale must not see other names match.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t LettersOf(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), IsLetter));
}

// Whether the folder open as fd compares names byte for byte, so that an exact lookup finds a
// spelling only when the folder holds that very spelling: the local file systems that do, and
// only where the folder is not marked case-insensitive (ext4, f2fs and tmpfs can fold case
// folder by folder). Anything else (vfat, a network file system, overlayfs over who knows
// what) is listed.
bool ComparesBytes(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3, ext4
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      break;
    default:
      return false;
  }
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & FS_CASEFOLD_FL) == 0;
}

// Whether asking for the 2^letters spellings of a name costs less than listing the folder
// (its stat st), before the file system is asked whether the spellings can be trusted.
bool ProbingCheaper(const struct stat& st, std::size_t letters) {
  if (letters > kMaxProbedLetters) return false;
  return (static_cast<off_t>(1) << letters) * kBytesPerLookup <= st.st_size;
}

enum class Probe { kFound, kNone, kUnsure };

// The spellings of component in byte order, each asked for in the folder open as fd: the first
// that exists and skip does not refuse. kUnsure when a lookup failed otherwise than by the
// name's absence: the listing then decides.
Probe ProbeSpellings(int fd, std::string_view component, std::string& match,
                     const std::function<bool(const std::string&)>& skip) {
  std::string spelling(component);
  std::vector<std::size_t> at;  // the positions of the letters, the first one first
  for (std::size_t i = 0; i < spelling.size(); ++i) {
    if (IsLetter(spelling[i])) at.push_back(i);
  }
  const std::size_t n = at.size();
  // Spelling k has the letter at[j] in lower case where bit n-1-j of k is set: counting k up
  // goes through the spellings in byte order, as 'A'..'Z' come before 'a'..'z'.
  for (unsigned long k = 0; k < (1UL << n); ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      char& c = spelling[at[j]];
      c = (k >> (n - 1 - j)) & 1 ? LowerAscii(c) : UpperAscii(c);
    }
    struct stat st;
    if (::fstatat(fd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Probe::kUnsure;
    }
    if (skip && skip(spelling)) continue;
    match = spelling;
    return Probe::kFound;
  }
  return Probe::kNone;
}

// Calls visit with each name of the folder open as fd (st its stat), read through one buffer
// of a size that suits the folder. False when the folder cannot be read.
template <typename Visit>
bool ReadNames(int fd, const struct stat& st, Visit&& visit) {
  alignas(struct dirent64) char small[kSmallRead];
  std::unique_ptr<char[]> large;
  char* buf = small;
  std::size_t size = sizeof small;
  if (st.st_size > static_cast<off_t>(kSmallRead)) {
    large.reset(new char[kLargeRead]);
    buf = large.get();
    size = kLargeRead;
  }
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      visit(std::string_view(name));
    }
  }
  ++g_listings;
  return true;
}

// The folder open for reading its entries, with its stat; false when it is no folder or cannot
// be opened.
bool OpenFolder(const std::string& folder, OwnedFd& fd, struct stat& st) {
  const std::string path = folder.empty() ? "/" : folder;
  fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool FindIgnoringCase(const std::string& folder, std::string_view component, std::string& match,
                      const std::function<bool(const std::string&)>& skip) {
  OwnedFd fd;
  struct stat st;
  if (!OpenFolder(folder, fd, st)) return false;
  if (ProbingCheaper(st, LettersOf(component)) && ComparesBytes(fd.get())) {
    switch (ProbeSpellings(fd.get(), component, match, skip)) {
      case Probe::kFound: return true;
      case Probe::kNone: return false;
      case Probe::kUnsure: break;
    }
  }
  // Candidates first, then the skip test (which may ask the disk) only for those.
  std::vector<std::string> found;
  if (!ReadNames(fd.get(), st, [&](std::string_view name) {
        if (EqualIgnoringCase(name, component)) found.emplace_back(name);
      })) {
    return false;
  }
  std::sort(found.begin(), found.end());  // std::string orders bytes unsigned: byte order
  for (std::string& n : found) {
    if (skip && skip(n)) continue;
    match = std::move(n);
    return true;
  }
  return false;
}

void ForEachName(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  OwnedFd fd;
  struct stat st;
  if (!OpenFolder(folder, fd, st)) return;
  std::vector<std::string> names;
  if (!ReadNames(fd.get(), st, [&](std::string_view name) { names.emplace_back(name); })) return;
  fd.reset();
  for (const std::string& n : names) visit(n);  // visit may change the folder: read whole first
}

unsigned long ListingsRead() { return g_listings.load(); }

bool ProbesFor(const std::string& folder, std::size_t letters) {
  OwnedFd fd;
  struct stat st;
  return OpenFolder(folder, fd, st) && ProbingCheaper(st, letters) && ComparesBytes(fd.get());
}

}  // namespace os2::listing

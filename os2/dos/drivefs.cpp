#include "os2/dos/drivefs.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/dos/descriptor.h"

namespace os2 {

namespace {

constexpr long kFuseMagic = 0x65735546;   // FUSE_SUPER_MAGIC
constexpr long kMsdosMagic = 0x4d44;      // MSDOS_SUPER_MAGIC (vfat and msdos)
// Linux's vfat answers a name length of 255 UTF-16 units of up to 6 bytes each; its msdos
// driver 12. No other file system answers either, so through guestmount, whose statfs is the
// appliance's, they tell a FAT partition.
constexpr long kVfatNameMax = 1530, kMsdosNameMax = 12;

bool StatFs(const std::string& path, struct statfs& fs) {
  // The path may be a file still to be made: its folder tells.
  if (::statfs(path.c_str(), &fs) == 0) return true;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  return ::statfs(path.substr(0, slash).c_str(), &fs) == 0;
}

}  // namespace

bool ShortNamesOnly(const std::string& path) {
  struct statfs fs;
  if (!StatFs(path, fs)) return false;
  return static_cast<long>(fs.f_type) == kMsdosMagic || static_cast<long>(fs.f_namelen) == kVfatNameMax ||
         static_cast<long>(fs.f_namelen) == kMsdosNameMax;
}

bool WeakIdentity(const std::string& path) {
  struct statfs fs;
  return StatFs(path, fs) && static_cast<long>(fs.f_type) == kFuseMagic;
}

std::string ContentIdentity(int fd) {
  unsigned long long hash = 0xcbf29ce484222325ULL;
  unsigned long long size = 0;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(buf[i]);
      hash *= 0x100000001b3ULL;
    }
    at += n;
    size += static_cast<unsigned long long>(n);
  }
  char id[64];
  std::snprintf(id, sizeof id, "content %llu %016llx", size, hash);
  return id;
}

std::string ContentIdentityOf(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return ContentIdentity(fd.get());
}

APIRET Os2NameRefusal(const std::string& component, bool short_only) {
  for (char c : component)
    if (c != '\0' && std::strchr("\"*/:<>?\\|", c) != nullptr) return ERROR_INVALID_NAME;
  if (!short_only || component == "." || component == "..") return NO_ERROR;
  std::size_t dot = component.find('.');
  std::string stem = component.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : component.substr(dot + 1);
  // FAT's short names: a stem, one dot at most and an extension, none of the characters
  // only long names may hold.
  if (stem.empty() || (dot != std::string::npos && (ext.empty() || ext.find('.') != std::string::npos)) ||
      component.find_first_of(" +,;=[]") != std::string::npos)
    return ERROR_INVALID_NAME;
  if (stem.size() > 8 || ext.size() > 3) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

std::string ShortTempName(unsigned long long random) {
  char name[16];
  std::snprintf(name, sizeof name, "~K%06llX.TMP", random & 0xffffffULL);
  return name;
}

bool IsShortTempName(const std::string& name) {
  if (name.size() != 12 || name.compare(0, 2, "~K") != 0 || name.compare(8, 4, ".TMP") != 0) return false;
  for (std::size_t i = 2; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace os2

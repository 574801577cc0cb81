// The drives' folders: where OS2_ROOT puts them and what names they can hold.
#include "os2/dos/names_drives.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>

#include "os2/dos/drivefs.h"
#include "os2/dos/names_links.h"
#include "os2/dos/trace.h"
#include "os2/dos/userdirs.h"

namespace os2 {

// Turns drive letters into host folders below one root and tests name parts against what a drive
// can hold. The root is read from the environment on each call, so lookups by letter and the
// search for the drive around a folder both start from its current value. A lookup that ends in a
// folder marks it as checked, which lets later ones in the same thread skip the link check.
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

APIRET DriveEntry(char letter, std::string& dir, int& budget) {
  if (!IsLetter(letter)) return ERROR_INVALID_DRIVE;
  std::string root = RootDir();
  for (char c : {LowerAscii(letter), UpperAscii(letter)}) {
    std::string path = root + "/" + c;
    if (IsChecked(path)) {
      dir = std::move(path);
      return NO_ERROR;
    }
    // A refused link ends the lookup here: the upper-case entry is tried only when the lower-case
    // one is missing or no folder.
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
      // The separator test keeps a drive at /r/c from claiming /r/cat: the first 4 bytes match,
      // but cwd[4] is 'a'.
      bool inside = cwd.compare(0, n, real, n) == 0 && (cwd.size() == n || cwd[n] == '/');
      // Drives may nest, so the longest folder around cwd wins.
      if (inside && n > best) best = n;
    }
  }
  return best;
}

bool FatDrive(const std::string& dir) {
  static std::string last;
  static bool fat = false;
  // Only the latest folder's answer is kept; another folder replaces it.
  if (dir != last) {
    fat = ShortNamesOnly(dir);
    last = dir;
  }
  return fat;
}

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

}  // namespace os2

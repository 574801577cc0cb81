// The list file of kvdel, in one place for kvdel, which deletes what it names, and the host,
// which reads it back to see what kvdel left: both read a list by these rules, or the host
// would report files kvdel was never to delete, or miss some it was.
//
// One file name a line, ended by CR LF, by LF alone or by the end of the file; a line that
// begins with Ctrl-Z ends the list. Header-only: kvdel links the platform layer alone.
#pragma once

#include <cstddef>
#include <cstring>

// Buffer sizes of kvdel: the directory, the list file's path and each joined path hold at most
// 99 characters; one line of the list at most 1023 (its LF included).
inline constexpr int kDelPathBuffer = 100;
inline constexpr int kDelLineBuffer = 1024;

// The first byte of the line that ends the list.
inline constexpr char kDelEndOfList = 26;  // Ctrl-Z

// The length of the name on a line of length bytes (its LF included, if it has one): the text up
// to the first CR inside the line, else up to its LF.
inline std::size_t DelNameLength(const char* line, std::size_t length) {
  if (const void* cr = std::memchr(line, '\r', length))
    return static_cast<std::size_t>(static_cast<const char*>(cr) - line);
  if (length > 0 && line[length - 1] == '\n') return length - 1;
  return length;
}

// Whether a listed name, joined to the directory, would still name something outside it: it is
// absolute, names a drive, or has a ".." component.
inline bool DelNameLeavesDirectory(const char* name) {
  if (name[0] == '\\' || name[0] == '/' || std::strchr(name, ':')) return true;
  for (const char* part = name; *part;) {
    std::size_t n = std::strcspn(part, "\\/");
    if (n == 2 && part[0] == '.' && part[1] == '.') return true;
    part += n;
    if (*part) ++part;
  }
  return false;
}

// Helpers shared by the files of module iureuse; not part of its interface.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/iureuse.h"

namespace iureuse {

// ASCII case folding, independent of the locale (NET.CFG is plain 7-bit text).
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  return *a == *b;
}

// True when text begins with prefix, compared ignoring case.
inline bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || UpperAscii(*text) != UpperAscii(*prefix)) return false;
  }
  return true;
}

// Copies at most size-1 characters of src and terminates dst.
inline void CopyBounded(char* dst, std::size_t size, const char* src) {
  std::size_t n = ::strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// A line inside an adapter section begins with a blank, ';', newline, tab or CR, or is empty.
inline bool ContinuesSection(const IUCFG_LINE* line) {
  const char c = line->text[0];
  return c == '\0' || c == ' ' || c == ';' || c == '\n' || c == '\t' || c == '\r';
}

// A physical line longer than a node is held in consecutive nodes: every piece but the last is
// full (129 characters) and has no newline. True when node is such a piece, so that the next
// node continues the same line.
inline bool ContinuedByNext(const IUCFG_LINE* node) {
  return ::strnlen(node->text, IUCFG_TEXT_SIZE) == IUCFG_TEXT_SIZE - 1 &&
         node->text[IUCFG_TEXT_SIZE - 2] != '\n';
}

// The last node of the physical line that begins at node.
inline IUCFG_LINE* LastPiece(IUCFG_LINE* node) {
  while (ContinuedByNext(node) && node->next != nullptr) node = node->next;
  return node;
}

}  // namespace iureuse

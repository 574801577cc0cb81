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

// ---- Memory of the line list (iureuse_list_memory.cpp) ----
//
// The nodes a file is read into come from chunks of many nodes, one allocation each, instead
// of one heap block a node: at a million lines the heap's work was much of the time of an exit. Any node of a list is released with ReleaseNode, which tells a node of a
// chunk (a chunk goes once all its nodes went) from a std::malloc'ed one (those of InsertLine
// and of callers that link nodes of their own).

// A node from the current chunk; a new chunk of at least `more` nodes when it is full. Null when
// no memory is left. The node's fields are not set.
IUCFG_LINE* TakeNode(std::size_t more);

// Releases a node of a list, whichever way it was allocated.
void ReleaseNode(IUCFG_LINE* node);
// Releases first and every node that follows it.
void ReleaseNodes(IUCFG_LINE* first);

// While a large file is read into a list, helper threads (one; two where the process may run
// on four processors or more) map in the pages of the chunk being filled a little ahead of the
// reader (madvise MADV_POPULATE_WRITE). A fresh page costs the kernel more than the reader
// spends filling it, and a node a line makes a million-line file some 140 MB of them: the
// helpers take a share of that work off the reader. It is a hint only: where no thread can be
// started or the kernel does not know the advice, the reader faults the pages in itself. The
// helpers touch no data and no global of the list; they end, joined, with Stop or when the
// object goes out of scope, before anything of the read is released.
class PagesAhead {
 public:
  // Starts the helpers when wanted is set.
  explicit PagesAhead(bool wanted);
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead() { Stop(); }
  // Ends the helpers (no effect when none runs).
  void Stop();

 private:
  bool running_ = false;
};

// A growing byte buffer, whose bytes are cleared before its memory goes back to the heap.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Room for at least capacity bytes (the contents kept); false when no memory is left.
  bool Reserve(std::size_t capacity);
  void Clear();

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // The bytes in use; every byte ever in use is cleared at the end.
  void set_size(std::size_t size) {
    size_ = size;
    if (size > used_) used_ = size;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // the most bytes ever in use
  std::size_t capacity_ = 0;
};

// A walk over a list waits for each node's link. The nodes of a list read from a file follow
// each other in memory: the ones a walk will reach next are fetched ahead (a hint only, which
// costs nothing where the list goes elsewhere).
inline void FetchAhead(const IUCFG_LINE* node) {
  __builtin_prefetch(reinterpret_cast<const char*>(node) + 16 * sizeof(IUCFG_LINE) + offsetof(IUCFG_LINE, next));
}

// The last node of the physical line that begins at node.
inline IUCFG_LINE* LastPiece(IUCFG_LINE* node) {
  while (ContinuedByNext(node) && node->next != nullptr) node = node->next;
  return node;
}

}  // namespace iureuse

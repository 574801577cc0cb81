// NET.CFG in memory: a singly linked list of its lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/iureuse.h"
#include "common/iureuse_impl.h"
#include "os2/dos/crt.h"

IUCFG_LINE* IUCFG_net = nullptr;

namespace {

// Capacity of a node's text.
constexpr std::size_t kPieceMax = IUCFG_TEXT_SIZE - 1;

enum class Piece { kText, kEnd, kNul };

// Cuts a text stream into the pieces that fgets into a 130-byte buffer would read: up to and
// including the next newline, at most 129 characters. Unlike fgets it tells a NUL byte from the
// end of a piece, since a NUL cannot be kept in a node and would silently be lost from the file.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f) : f_(f) {}

  Piece Next(char* piece) {
    std::size_t n = 0;
    while (n < kPieceMax) {
      if (pos_ == len_) {
        len_ = std::fread(buffer_, 1, sizeof buffer_, f_);
        pos_ = 0;
        if (len_ == 0) break;
      }
      const char* start = buffer_ + pos_;
      std::size_t take = std::min(kPieceMax - n, len_ - pos_);
      const void* newline = std::memchr(start, '\n', take);
      if (newline != nullptr) take = static_cast<const char*>(newline) - start + 1;
      if (std::memchr(start, '\0', take) != nullptr) return Piece::kNul;
      std::memcpy(piece + n, start, take);
      n += take;
      pos_ += take;
      if (newline != nullptr) break;
    }
    piece[n] = '\0';
    return n > 0 ? Piece::kText : Piece::kEnd;
  }

 private:
  std::FILE* f_;
  char buffer_[8192];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

void ReleaseChain(IUCFG_LINE* node) {
  while (node != nullptr) {
    IUCFG_LINE* next = node->next;
    std::free(node);
    node = next;
  }
}

}  // namespace

int IUCFG_ReadFileToList(const char* path, IUCFG_LINE** head) {
  std::FILE* f = os2_fopen(path, "r");
  if (f == nullptr) return -1;

  int result = 0;
  IUCFG_LINE* current = nullptr;
  char piece[IUCFG_TEXT_SIZE];
  PieceReader reader(f);
  for (;;) {
    Piece got = reader.Next(piece);
    if (got == Piece::kEnd) break;
    if (got == Piece::kNul) {
      result = -1;
      break;
    }
    // Reuse the nodes of a list the caller passed; grow it where it ends.
    IUCFG_LINE* node = current == nullptr ? *head : current->next;
    if (node == nullptr) {
      node = static_cast<IUCFG_LINE*>(std::malloc(sizeof(IUCFG_LINE)));
      if (node == nullptr) {
        result = -1;
        break;
      }
      node->next = nullptr;
      (current == nullptr ? *head : current->next) = node;
    }
    std::memcpy(node->text, piece, std::strlen(piece) + 1);
    current = node;
  }
  // A read error would otherwise pass for the end of the file, and the shortened list would
  // then be written over NET.CFG.
  if (std::ferror(f)) result = -1;
  if (current != nullptr) {
    ReleaseChain(current->next);
    current->next = nullptr;
  }
  std::fclose(f);
  return result;
}

int IUCFG_WriteListToFile(IUCFG_LINE* list, const char* path) {
  // A replacing stream: the new content takes the file's name only when fclose has written,
  // synced and renamed all of it.
  std::FILE* f = os2_fopen(path, "w");
  if (f == nullptr) return -1;
  bool ok = true;
  for (IUCFG_LINE* node = list; node != nullptr && ok; node = node->next) {
    ok = fputs_unlocked(node->text, f) != EOF;  // the stream is this function's alone
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : -1;
}

void IUCFG_FreeList(IUCFG_LINE** head) {
  ReleaseChain(*head);
  *head = nullptr;
}

int IUCFG_LocateStringInList(IUCFG_LINE* list, const char* find) {
  // The same as comparing an upper-cased working copy of each line, without the copies.
  for (IUCFG_LINE* node = list; node != nullptr; node = node->next) {
    if (iureuse::StartsWithIgnoringCase(node->text, find)) return 1;
  }
  return 0;
}

void IUCFG_Set_Upper(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = iureuse::UpperAscii(*p);
}

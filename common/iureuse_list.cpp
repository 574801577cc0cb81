// NET.CFG in memory: a singly linked list of its lines.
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

// The buffer the last file was read into, emptied: the list written back takes about as much,
// and memory the process already has costs no page faults.
iureuse::ByteBuffer& Spare() {
  static iureuse::ByteBuffer spare;
  return spare;
}

void ReleaseChain(IUCFG_LINE* node) { iureuse::ReleaseNodes(node); }

// The whole file into buf, its bytes as they are. False when it cannot be read to its end.
bool ReadWhole(std::FILE* f, iureuse::ByteBuffer* buf) {
  // The size as the file has it now, plus one byte to see the end; a file that grows meanwhile
  // is read on.
  std::size_t want = 64 * 1024;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) want = static_cast<std::size_t>(end) + 1;
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  }
  for (;;) {
    if (!buf->Reserve(buf->size() + want)) return false;
    const std::size_t room = buf->capacity() - buf->size();
    const std::size_t got = std::fread(buf->data() + buf->size(), 1, room, f);
    buf->set_size(buf->size() + got);
    if (got < room) return std::ferror(f) == 0;
    want = buf->capacity();
  }
}

// Stores the pieces of the file into the list *head, each into the next node (the nodes the
// list has are reused, new ones come from the chunks of iureuse_memory.cpp).
class PieceWriter {
 public:
  PieceWriter(IUCFG_LINE** head, const char* end) : head_(head), end_(end) {}

  // A piece: n characters of text, then a newline when newline is set. rest is where the file
  // goes on, for the size of a new chunk. False when no node can be had.
  bool Put(const char* text, std::size_t n, bool newline, const char* rest) {
    IUCFG_LINE* node = current_ == nullptr ? *head_ : current_->next;
    if (node == nullptr) {
      // A chunk for about as many lines as the rest of the file holds at 40 bytes a line.
      node = iureuse::TakeNode(static_cast<std::size_t>(end_ - rest) / 40 + 16);
      if (node == nullptr) return false;
      node->next = nullptr;
      (current_ == nullptr ? *head_ : current_->next) = node;
    }
    std::memcpy(node->text, text, n);
    if (newline) node->text[n++] = '\n';
    node->text[n] = '\0';
    current_ = node;
    return true;
  }

  IUCFG_LINE* current() const { return current_; }

 private:
  IUCFG_LINE** head_;
  const char* end_;
  IUCFG_LINE* current_ = nullptr;
};

// Cuts the file's bytes into the pieces that a line read into a 130-byte buffer gives: up to
// and including a newline, at most 129 characters, so a longer line takes several nodes of
// which only the last ends with the newline. Text mode: each CR LF is one newline (a lone CR
// stays, and so does a CR that is the file's last byte). Stops before the line that holds a NUL
// byte, which no node can hold and which would silently be lost from the file. False when it
// stopped there or no node could be had.
bool CutIntoPieces(const char* p, const char* end, PieceWriter* out) {
  const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* next = lf != nullptr ? lf + 1 : end;
    if (nul != nullptr && nul < next) return false;
    // The line's characters before its newline.
    const char* content_end = lf != nullptr ? lf : end;
    if (lf != nullptr && content_end > p && content_end[-1] == '\r') --content_end;
    std::size_t chars = static_cast<std::size_t>(content_end - p);
    const std::size_t newline = lf != nullptr ? 1 : 0;
    while (chars + newline > kPieceMax) {
      if (!out->Put(p, kPieceMax, false, next)) return false;
      p += kPieceMax;
      chars -= kPieceMax;
    }
    if (!out->Put(p, chars, newline != 0, next)) return false;
    p = next;
  }
  return nul == nullptr;
}

}  // namespace

int IUCFG_ReadFileToList(const char* path, IUCFG_LINE** head) {
  // Binary: the whole file in one read, and the text mode's CR LF done while it is cut into
  // lines.
  std::FILE* f = os2_fopen(path, "rb");
  if (f == nullptr) return -1;
  iureuse::ByteBuffer raw;
  // A read error would otherwise pass for the end of the file, and the shortened list would
  // then be written over NET.CFG.
  const bool whole = ReadWhole(f, &raw);
  std::fclose(f);

  PieceWriter out(head, raw.data() + raw.size());
  int result = 0;
  if (!CutIntoPieces(raw.data(), raw.data() + raw.size(), &out) || !whole) result = -1;
  if (out.current() != nullptr) {
    ReleaseChain(out.current()->next);
    out.current()->next = nullptr;
  }
  // The file may hold a security code: its bytes are cleared once the list has them.
  ::explicit_bzero(raw.data(), raw.size());
  raw.set_size(0);
  Spare().Take(raw);
  return result;
}

int IUCFG_WriteListToFile(IUCFG_LINE* list, const char* path) {
  // A replacing stream: the new content takes the file's name only when fclose has written,
  // synced and renamed all of it. Binary: the list is gathered with each newline as CR LF (the
  // text mode's translation) and written in one piece.
  std::FILE* f = os2_fopen(path, "wb");
  if (f == nullptr) return -1;
  iureuse::ByteBuffer out;
  out.Take(Spare());
  bool ok = out.Reserve(4096);
  for (IUCFG_LINE* node = list; node != nullptr && ok; node = node->next) {
    const char* t = node->text;
    std::size_t n = ::strnlen(t, IUCFG_TEXT_SIZE);
    // At most every character a newline: twice the text.
    if (out.capacity() - out.size() < 2 * n && !out.Reserve(out.size() + 2 * n)) {
      ok = false;
      break;
    }
    char* o = out.data() + out.size();
    while (n > 0) {
      const char* lf = static_cast<const char*>(std::memchr(t, '\n', n));
      const std::size_t plain = lf != nullptr ? static_cast<std::size_t>(lf - t) : n;
      std::memcpy(o, t, plain);
      o += plain;
      if (lf == nullptr) break;
      *o++ = '\r';
      *o++ = '\n';
      t += plain + 1;
      n -= plain + 1;
    }
    out.set_size(static_cast<std::size_t>(o - out.data()));
  }
  if (ok && out.size() > 0 && std::fwrite(out.data(), 1, out.size(), f) != out.size()) ok = false;
  if (!ok) {
    os2_fabandon(f);
    return -1;
  }
  return std::fclose(f) == 0 ? 0 : -1;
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

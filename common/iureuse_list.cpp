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

// The file is read and written through one buffer of this size, in one pass: few system calls,
// and little fresh memory, whose page faults cost more than the copying (the nodes already take
// 144 bytes a line).
constexpr std::size_t kBlock = 1u << 20;

// The stream's own buffer for a file larger than it (the default takes 8 KB a read).
constexpr std::size_t kStreamBuffer = 256u << 10;

// Files from this size on are read with a helper mapping in the nodes' pages (PagesAhead).
constexpr std::size_t kAheadFileMin = 1u << 20;

void ReleaseChain(IUCFG_LINE* node) { iureuse::ReleaseNodes(node); }

// Stores the pieces of the file into the list *head, each into the next node (the nodes the
// list has are reused, new ones come from the chunks of iureuse_list_memory.cpp).
class PieceWriter {
 public:
  explicit PieceWriter(IUCFG_LINE** head, std::size_t fileSize) : head_(head), size_(fileSize), left_(fileSize) {}

  // A piece: n characters of text, then a newline when newline is set. False when no node can
  // be had.
  bool Put(const char* text, std::size_t n, bool newline) {
    IUCFG_LINE* node = current_ == nullptr ? *head_ : current_->next;
    if (node == nullptr) {
      // A chunk for about as many lines as the rest of the file holds: at 40 bytes a line for
      // the first, then at the length of the lines read so far (a file of short lines would
      // otherwise take a chunk of half the size after each).
      const std::size_t read = size_ - left_;
      const std::size_t lines = made_ > 0 && read > 0 ? left_ / std::max<std::size_t>(read / made_, 1) : left_ / 40;
      node = iureuse::TakeNode(lines + lines / 16 + 16);
      if (node == nullptr) return false;
      node->next = nullptr;
      (current_ == nullptr ? *head_ : current_->next) = node;
    }
    std::memcpy(node->text, text, n);
    if (newline) node->text[n++] = '\n';
    node->text[n] = '\0';
    left_ = left_ > n ? left_ - n : 0;
    ++made_;
    current_ = node;
    return true;
  }

  IUCFG_LINE* current() const { return current_; }

 private:
  IUCFG_LINE** head_;
  std::size_t size_;      // the file's size
  std::size_t left_;      // about what the file still holds
  std::size_t made_ = 0;  // the pieces put so far
  IUCFG_LINE* current_ = nullptr;
};

enum class Cut { kMore, kNul, kNoMemory };

// Cuts the bytes [p, end) of the file into the pieces that a line read into a 130-byte buffer
// gives: up to and including a newline, at most 129 characters, so that a longer line takes
// several nodes of which only the last ends with the newline. Text mode: each CR LF is one
// newline (a lone CR stays, and so does a CR that is the file's last byte). Without last (more
// of the file follows), the bytes after the last newline are left: *done tells how far it got,
// and full pieces of a long line are taken only while enough of it follows to tell its end.
// Stops before the line that holds a NUL byte, which no node can hold and which would silently
// be lost from the file.
Cut CutIntoPieces(const char* p, const char* end, bool last, PieceWriter* out, const char** done) {
  const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
  Cut result = Cut::kMore;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* next = lf != nullptr ? lf + 1 : end;
    if (nul != nullptr && nul < next) {
      result = Cut::kNul;
      break;
    }
    if (lf == nullptr && !last) {
      // The line goes on in the next block: its full pieces now, as long as more than a piece
      // and a CR of it stay (whether a CR ends it is told by what follows).
      while (static_cast<std::size_t>(end - p) > kPieceMax + 1) {
        if (!out->Put(p, kPieceMax, false)) {
          *done = p;
          return Cut::kNoMemory;
        }
        p += kPieceMax;
      }
      break;
    }
    // The line's characters before its newline.
    const char* content_end = lf != nullptr ? lf : end;
    if (lf != nullptr && content_end > p && content_end[-1] == '\r') --content_end;
    std::size_t chars = static_cast<std::size_t>(content_end - p);
    const std::size_t newline = lf != nullptr ? 1 : 0;
    while (chars + newline > kPieceMax) {
      if (!out->Put(p, kPieceMax, false)) {
        *done = p;
        return Cut::kNoMemory;
      }
      p += kPieceMax;
      chars -= kPieceMax;
    }
    if (!out->Put(p, chars, newline != 0)) {
      *done = p;
      return Cut::kNoMemory;
    }
    p = next;
  }
  *done = p;
  return result;
}

// The size of a stream's file, or 0 when it cannot be told.
std::size_t FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return 0;
  return end > 0 ? static_cast<std::size_t>(end) : 0;
}

}  // namespace

int IUCFG_ReadFileToList(const char* path, IUCFG_LINE** head) {
  // Binary, in blocks, in one pass; the text mode's CR LF is done while the bytes are cut into
  // lines.
  std::FILE* f = os2_fopen(path, "rb");
  if (f == nullptr) return -1;
  iureuse::ByteBuffer block;
  const std::size_t size = FileSize(f);
  PieceWriter out(head, size);
  int result = 0;
  // A small file in one read of a buffer its size.
  if (!block.Reserve(std::min(kBlock, size + 4096))) result = -1;
  // The stream reads the file in pieces of its buffer's size: a large buffer for a large file.
  iureuse::ByteBuffer streamBuffer;  // the file's bytes: cleared like the block's
  if (size > kStreamBuffer && streamBuffer.Reserve(kStreamBuffer)) {
    streamBuffer.set_size(kStreamBuffer);
    std::setvbuf(f, streamBuffer.data(), _IOFBF, kStreamBuffer);
  }
  // Joined before the nodes beyond the file's end are released.
  iureuse::PagesAhead ahead(size >= kAheadFileMin);
  while (result == 0) {
    // What the last block left (the start of a line) stays at the front.
    const std::size_t got = std::fread(block.data() + block.size(), 1, block.capacity() - block.size(), f);
    block.set_size(block.size() + got);  // for the clearing at the end
    if (std::ferror(f)) {
      // A read error would otherwise pass for the end of the file, and the shortened list
      // would then be written over NET.CFG.
      result = -1;
      break;
    }
    const bool last = got == 0 || std::feof(f);
    const char* end = block.data() + block.size();
    const char* done = block.data();
    const Cut cut = CutIntoPieces(block.data(), end, last, &out, &done);
    if (cut != Cut::kMore) {
      result = -1;
      break;
    }
    const std::size_t rest = static_cast<std::size_t>(end - done);
    std::memmove(block.data(), done, rest);
    block.set_size(rest);
    if (last) break;
  }
  std::fclose(f);
  ahead.Stop();
  if (out.current() != nullptr) {
    ReleaseChain(out.current()->next);
    out.current()->next = nullptr;
  }
  return result;
}

namespace {

// How the new file takes its place: with the mode of the file it replaces (os2_fopen), or with
// the permission bits given (os2_fopen_mode).
struct NewMode {
  mode_t perm;
  bool overReadOnly;
};

// A replacing stream: the new content takes the file's name only when fclose has written,
// synced and renamed all of it. Binary, in blocks, in one pass: the list is gathered with each
// newline as CR LF (the text mode's translation).
int WriteList(IUCFG_LINE* list, const char* path, const NewMode* as) {
  std::FILE* f = as != nullptr ? os2_fopen_mode(path, "wb", as->perm, as->overReadOnly) : os2_fopen(path, "wb");
  if (f == nullptr) return -1;
  iureuse::ByteBuffer block;
  bool ok = block.Reserve(kBlock);
  auto flush = [&] {
    if (ok && block.size() > 0 && std::fwrite(block.data(), 1, block.size(), f) != block.size()) ok = false;
    block.set_size(0);
  };
  for (IUCFG_LINE* node = list; node != nullptr && ok; node = node->next) {
    iureuse::FetchAhead(node);
    const char* t = node->text;
    std::size_t n = ::strnlen(t, IUCFG_TEXT_SIZE);
    // A node's text with a CR for every newline takes at most twice its size.
    if (block.capacity() - block.size() < 2 * n) flush();
    char* o = block.data() + block.size();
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
    block.set_size(static_cast<std::size_t>(o - block.data()));
  }
  flush();
  if (!ok) {
    os2_fabandon(f);
    return -1;
  }
  return std::fclose(f) == 0 ? 0 : -1;
}

}  // namespace

int IUCFG_WriteListToFile(IUCFG_LINE* list, const char* path) { return WriteList(list, path, nullptr); }

int IUCFG_WriteListToFileWithMode(IUCFG_LINE* list, const char* path, mode_t perm, bool overReadOnly) {
  const NewMode as{perm, overReadOnly};
  return WriteList(list, path, &as);
}

void IUCFG_FreeList(IUCFG_LINE** head) {
  ReleaseChain(*head);
  *head = nullptr;
}

int IUCFG_LocateStringInList(IUCFG_LINE* list, const char* find) {
  // The same as comparing an upper-cased working copy of each line, without the copies.
  for (IUCFG_LINE* node = list; node != nullptr; node = node->next) {
    iureuse::FetchAhead(node);
    if (iureuse::StartsWithIgnoringCase(node->text, find)) return 1;
  }
  return 0;
}

void IUCFG_Set_Upper(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = iureuse::UpperAscii(*p);
}

// IUCPY_CopyFile: the byte copy with which kvsoft keeps the previous NET.CFG as NET.KVR.
#include <cstdio>

#include "common/iureuse.h"
#include "os2/dos/crt.h"

namespace {

constexpr std::size_t kPiece = 1024;

}  // namespace

int IUCPY_CopyFile(const char* source, const char* destination) {
  std::FILE* in = os2_fopen(source, "rb");
  if (in == nullptr) return -1;

  // The destination is a new file that takes the destination's name at fclose, and only when
  // every write succeeded: what the name held (a file, or a symbolic link planted there) is
  // replaced, never written through. A source that cannot be read to its end abandons it, so
  // that a half copy never replaces the previous destination.
  std::FILE* out = os2_fopen_new(destination, "wb+");
  if (out == nullptr) {
    std::fclose(in);
    return -1;
  }
  char buffer[kPiece];
  std::size_t got;
  bool ok = true;
  do {
    got = std::fread(buffer, 1, kPiece, in);
    if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
      ok = false;
      break;
    }
  } while (got == kPiece);
  if (std::ferror(in)) ok = false;
  if (!ok) {
    os2_fabandon(out);
  } else if (std::fclose(out) != 0) {
    // fclose puts the copy in place; it fails, and keeps the previous destination, when a
    // write, the flush or the sync failed.
    ok = false;
  }
  std::fclose(in);
  return ok ? 0 : -1;
}

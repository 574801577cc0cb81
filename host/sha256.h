// SHA-256 of files and texts, for the manifest of an installation: what a file held before it
// and what it left, so that undo can tell a file changed afterwards from one it may put back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvhost {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t n);
  // The digest as 64 lower-case hex digits; the object is used up.
  std::string HexDigest();

 private:
  void Block(const unsigned char* p);

  std::uint32_t h_[8];
  unsigned char buf_[64];
  std::size_t used_ = 0;
  std::uint64_t bytes_ = 0;
};

// The digest of text.
std::string Sha256Hex(const std::string& text);

// The digest of what the open file fd holds from its current offset to its end; "" with errno
// set when a read fails.
std::string Sha256OfFd(int fd);

}  // namespace kvhost

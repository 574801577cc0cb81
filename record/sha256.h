// SHA-256 of files and texts, for the manifest of an installation: what a file held before it
// and what it left, so that undo can tell a file changed afterwards from one it may put back.
// The digest is the system's libcrypto (OpenSSL), linked shared so that its fixes reach the
// host with the distribution's updates; digests are written as 64 lower-case hex digits, the
// form every manifest has always held.
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace kvhost {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t n);
  // The digest as 64 lower-case hex digits; the object is used up. "" when libcrypto could not
  // compute it (no SHA-256 in it, no memory): a digest is never guessed.
  std::string HexDigest();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
  bool ok_ = false;
};

// The digest of text ("" as HexDigest).
std::string Sha256Hex(const std::string& text);

// The digest of what the open file fd holds from its current offset to its end; "" with errno
// set when a read fails or the digest cannot be computed.
std::string Sha256OfFd(int fd);

}  // namespace kvhost

#include "record/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kvhost {

namespace {

// SHA-256 of libcrypto's default provider, fetched once (null when it has none). The machine's
// OpenSSL configuration is not read, nor every cipher and digest registered: a digest of the
// host's own files needs neither, and they were most of libcrypto's cost at each start.
const EVP_MD* Algorithm() {
  static const EVP_MD* const md = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                        nullptr);
    return static_cast<const EVP_MD*>(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
  }();
  return md;
}

// A file is read in pieces of this size.
constexpr std::size_t kPiece = 1u << 18;

}  // namespace

Sha256::Sha256() {
  const EVP_MD* md = Algorithm();
  ctx_ = md != nullptr ? EVP_MD_CTX_new() : nullptr;
  ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, md, nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* data, std::size_t n) {
  if (ok_ && n > 0) ok_ = EVP_DigestUpdate(ctx_, data, n) == 1;
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool done = ok_ && EVP_DigestFinal_ex(ctx_, digest, &size) == 1 && size == 32;
  ok_ = false;
  if (!done) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out(2 * size, '0');
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return out;
}

std::string Sha256Hex(const std::string& text) {
  Sha256 s;
  s.Update(text.data(), text.size());
  return s.HexDigest();
}

std::string Sha256OfFd(int fd) {
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kPiece]);
  // The bytes may be a NET.CFG's, security code and all: cleared before the memory goes.
  struct Wipe {
    unsigned char* p;
    ~Wipe() { OPENSSL_cleanse(p, kPiece); }
  } wipe{buf.get()};
  Sha256 s;
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    s.Update(buf.get(), static_cast<std::size_t>(n));
  }
  std::string digest = s.HexDigest();
  if (digest.empty()) errno = ENOSYS;
  return digest;
}

}  // namespace kvhost

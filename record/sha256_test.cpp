/*
 * Checks the hex digests against published SHA-256 values, and that feeding a text in pieces gives
 * the same digest as hashing it whole.
 */
#include "record/sha256.h"

#include <gtest/gtest.h>

namespace kvhost {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.in), c.digest) << c.in.size() << " bytes";
}

TEST(Sha256, PiecesMakeTheSameDigest) {
  std::string text(200, 'x');
  // The cast wraps past 255, so the text holds zero bytes and bytes above 127.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  Sha256 s;
  // Pieces of 13 do not divide the 64-byte block, so some straddle two blocks; the last one is 5
  // bytes (200 - 15 * 13).
  for (std::size_t at = 0; at < text.size(); at += 13) s.Update(text.data() + at, std::min<std::size_t>(13, text.size() - at));
  EXPECT_EQ(s.HexDigest(), Sha256Hex(text));
}

}  // namespace
}  // namespace kvhost

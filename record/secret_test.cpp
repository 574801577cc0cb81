// Texts that hold a security code are cleared once used.
#include "record/secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace kvhost {
namespace {

// Eighteen hex digits, so sizeof kCode is 19 with the closing NUL: the appends take one off, and
// the limits of the last test sit around 18.
const char kCode[] = "4B1C3E5A7D2F9E0191";

TEST(Secret, WipeStringClearsTheBufferItKeeps) {
  for (std::string s : {std::string("type 8301 ") + kCode + "\npress 8303\n", std::string("8301")}) {
    // Reserving before data() is taken gives both texts room to spare, so the pointer below is to
    // the very buffer that gets wiped.
    s.reserve(100);
    const char* buffer = s.data();
    std::size_t held = s.size();
    WipeString(s);
    EXPECT_TRUE(s.empty());
    ASSERT_EQ(s.data(), buffer) << "the same buffer, still the string's";
    EXPECT_EQ(std::string(buffer, held), std::string(held, '\0'));
  }
}

TEST(Secret, SecretTextGrowsWipesAndMoves) {
  SecretText t;
  std::string expected;
  for (int i = 0; i < 500; ++i) {  // grows through several buffers
    t.Append(kCode, sizeof kCode - 1);
    expected += kCode;
  }
  EXPECT_EQ(t.str(), expected);
  // 500 times 18 is 9000 bytes, too long to be kept inside the string object: the move hands this
  // buffer over, and the pointer shows what moved.Wipe() did to it.
  const char* buffer = t.str().data();
  SecretText moved = std::move(t);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(moved.str(), expected);
  moved.Wipe();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[expected.size() - 1], '\0');
}

TEST(Secret, ReadSecretTakesAPipeToItsEnd) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string("type 8301 ") + kCode + "\n";
  // A thread writes, so that a pipe holding less than the 29000 bytes cannot block the test; its
  // close is the end ReadSecret waits for.
  std::thread writer([&] {
    EXPECT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(p[1]);
  });
  SecretText t;
  EXPECT_TRUE(ReadSecret(p[0], t));
  writer.join();
  ::close(p[0]);
  EXPECT_EQ(t.str(), text);
  // fstat fails on -1 and is passed over; the error comes from read.
  EXPECT_FALSE(ReadSecret(-1, t));
  EXPECT_EQ(errno, EBADF);
}

TEST(Secret, ReadSecretRefusesMoreThanItsLimit) {
  for (std::size_t limit : {std::size_t{18}, std::size_t{19}}) {
    SCOPED_TRACE(limit);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], kCode, 18), 18);
    ::close(p[1]);
    SecretText t;
    EXPECT_TRUE(ReadSecret(p[0], t, limit));
    EXPECT_EQ(t.str(), kCode);
    ::close(p[0]);
  }
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], kCode, 18), 18);
  ::close(p[1]);
  SecretText t;
  // A pipe tells no size beforehand, so the refusal comes in the read loop: 18 is more than the 17
  // still allowed.
  EXPECT_FALSE(ReadSecret(p[0], t, 17));
  EXPECT_EQ(errno, EFBIG);
  ::close(p[0]);
}

}  // namespace
}  // namespace kvhost

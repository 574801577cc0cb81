#include "os2/dos/textmode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/dos_machine.h"

namespace {

// What text mode must deliver for raw bytes: CR LF as LF, everything else as it is.
std::string Decoded(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

class TextReaderTest : public os2test::MachineTest {};

// Every split of the file into reads (chunk) and of the result into requests (request) gives
// the same text: a CR at the end of one read still pairs with the LF that starts the next.
TEST_F(TextReaderTest, DecodesWhateverTheReadBoundaries) {
  const std::string raws[] = {
      "line one\r\nline two\r\n",
      "\r\n\r\n\r\n",
      "lone\rcr\r\r\nand\r",          // a lone CR, a CR before CR LF, a CR at the very end
      "ctrl-z \x1a stays\r\n\x1a",    // Ctrl-Z is an ordinary byte
      "no final newline",
      "\r",
      "",
      "bare\nlf\n",
  };
  for (const std::string& raw : raws) {
    std::string path = C("t.txt");
    os2test::WriteHostFile(path, raw);
    for (std::size_t chunk : {2u, 3u, 4u, 5u, 64u * 1024u}) {
      for (std::size_t request : {1u, 2u, 3u, 8192u}) {
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        os2::TextReader reader(fd, chunk);
        std::string got;
        char buf[8192];
        for (;;) {
          ssize_t n = reader.Read(buf, request);
          ASSERT_GE(n, 0);
          if (n == 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        EXPECT_EQ(got, Decoded(raw)) << "raw \"" << raw << "\" chunk " << chunk << " request " << request;
      }
    }
  }
}

// A pipe delivers what was written so far: the CR arrives in one read, its LF in a later one.
TEST_F(TextReaderTest, PairsCrLfAcrossSeparateArrivals) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  os2::TextReader reader(p[0]);
  char buf[16];
  ASSERT_EQ(::write(p[1], "ab\r", 3), 3);
  ASSERT_EQ(reader.Read(buf, sizeof buf), 2);  // "ab": the CR waits for its successor
  EXPECT_EQ(std::string(buf, 2), "ab");
  ASSERT_EQ(::write(p[1], "\ncd", 3), 3);
  ::close(p[1]);
  std::string rest;
  for (ssize_t n; (n = reader.Read(buf, sizeof buf)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(rest, "\ncd");
  ::close(p[0]);
}

TEST(EncodeText, WritesEachLfAsCrLfAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"lone\rcr", "lone\rcr"},
      {"cr\r\n", "cr\r\r\n"},   {"\x1a\n", "\x1a\r\n"}, {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    os2::EncodeText(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, c.out) << "in \"" << c.in << "\"";
  }
}

}  // namespace

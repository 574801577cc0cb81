#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

using iutest::Fixture;
using iutest::List;
using iutest::ReadBytes;
using iutest::WriteBytes;

class LineList : public iutest::FolderTest {};

TEST_F(LineList, FixturesRoundTripByteForByte) {
  for (const char* name : {"two_sections.cfg", "long_lines.cfg"}) {
    SCOPED_TRACE(name);
    List list;
    ASSERT_EQ(0, IUCFG_ReadFileToList(Fixture(name).c_str(), &list.head));
    ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("NET.CFG").c_str()));
    EXPECT_EQ(ReadBytes(Fixture(name)), ReadBytes(Path("NET.CFG")));
  }
}

TEST_F(LineList, HoldsLinesAsTextModeDeliversThem) {
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Fixture("two_sections.cfg").c_str(), &list.head));
  const std::vector<std::string> texts = list.Texts();
  ASSERT_EQ(19u, texts.size());
  EXPECT_EQ("Link support\n", texts[0]);
  EXPECT_EQ("\n", texts[2]);
  EXPECT_EQ("  bind KVRADETH", texts.back()) << "the last line has no newline";
}

TEST_F(LineList, LongLinesTakeConsecutiveNodes) {
  const std::string l128(128, 'a'), l129(129, 'b'), l200(200, 'c');
  WriteBytes(Path("in.cfg"), l128 + "\r\n" + l129 + "\r\n" + l200 + "\r\nend");
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &list.head));
  const std::vector<std::string> expected = {
      l128 + "\n",                       // 129 with the newline: one node
      l129, "\n",                        // the newline alone in the next node
      l200.substr(0, 129), std::string(71, 'c') + "\n",
      "end"};
  EXPECT_EQ(expected, list.Texts());
}

// Text mode: each CR LF is one newline; a CR that is not followed by LF stays where it is, also
// the file's last byte, so every file is written back byte for byte.
TEST_F(LineList, CarriageReturnsAsTextModeHasThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"lone CR inside a line", "a\rb\r\n", {"a\rb\n"}},
      {"CR CR LF", "a\r\r\n", {"a\r\n"}},
      {"CR as the last byte", "a\r\nb\r", {"a\n", "b\r"}},
      {"CR alone", "\r", {"\r"}},
      {"two empty lines", "\r\n\r\n", {"\n", "\n"}},
      // 129 characters and CR LF: the CR is no character of the line, the newline needs a node.
      {"CR LF behind 129 characters", std::string(129, 'x') + "\r\n", {std::string(129, 'x'), "\n"}},
      {"CR LF behind 128 characters", std::string(128, 'x') + "\r\n", {std::string(128, 'x') + "\n"}},
      {"a lone CR as the 129th character", std::string(128, 'x') + "\rz\r\n",
       {std::string(128, 'x') + "\r", "z\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("in.cfg"), c.bytes);
    List list;
    ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &list.head));
    EXPECT_EQ(c.texts, list.Texts());
    ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("out.cfg").c_str()));
    EXPECT_EQ(c.bytes, ReadBytes(Path("out.cfg")));
  }
}

// A list read from a file, with lines of the heap linked in and lines taken out, is written and
// released as any list (the sanitizer build sees every node released once).
TEST_F(LineList, ReadNodesAndHeapNodesMixed) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  WriteBytes(Path("in.cfg"), bytes);
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &list.head));
  ASSERT_NE(nullptr, InsertLine("first\n", &list.head, nullptr));
  IUCFG_LINE* middle = list.head;
  for (int i = 0; i < 2500; ++i) middle = middle->next;
  ASSERT_NE(nullptr, InsertLine(std::string(300, 'y').append("\n").c_str(), &list.head, middle));
  // A second read into the same list reuses its nodes and releases those beyond the file.
  WriteBytes(Path("short.cfg"), "a\r\nb\r\n");
  List other;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &other.head));
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("short.cfg").c_str(), &other.head));
  EXPECT_EQ((std::vector<std::string>{"a\n", "b\n"}), other.Texts());
  ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("out.cfg").c_str()));
  const std::string text = ReadBytes(Path("out.cfg"));
  EXPECT_EQ(0u, text.find("first\r\nline 0\r\n"));
  EXPECT_NE(std::string::npos, text.find("line 2499\r\n" + std::string(300, 'y') + "\r\nline 2500\r\n"));
  EXPECT_EQ(bytes.size() + 7 + 302, text.size());
}

// A file larger than the block it is read through: lines of every length cross the blocks'
// boundaries, some with a CR LF split between two blocks. The list is what cutting the whole
// decoded text at once gives, and the file is written back byte for byte.
TEST_F(LineList, LinesAcrossTheBlocksOfTheRead) {
  std::string bytes;
  unsigned seed = 7;
  while (bytes.size() < 3u * 1024 * 1024 + 77) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t len = (seed >> 8) % 420;
    bytes.append(len, static_cast<char>('a' + (seed >> 20) % 26));
    if ((seed >> 16) % 13 == 0) bytes += '\r';  // a lone CR inside a line
    bytes += (seed >> 12) % 5 == 0 ? "\n" : "\r\n";
  }
  bytes += std::string(300, 'z');  // the last line, without a line end
  // The text mode's reading, then the pieces of 129 characters up to and with each newline.
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t n = std::min<std::size_t>(129, (lf == std::string::npos ? text.size() : lf + 1) - at);
    expected.push_back(text.substr(at, n));
    at += n;
  }
  WriteBytes(Path("big.cfg"), bytes);
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("big.cfg").c_str(), &list.head));
  EXPECT_TRUE(expected == list.Texts()) << "the list differs from the pieces of the decoded text";
  ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("out.cfg").c_str()));
  std::string lfOnlyFixed;  // LF-only lines come back with CR LF
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) lfOnlyFixed += '\r';
    lfOnlyFixed += bytes[i];
  }
  EXPECT_TRUE(lfOnlyFixed == ReadBytes(Path("out.cfg"))) << "the file written back differs";
}

// A file of short lines large enough (more than 8 MB) to be read with a helper thread mapping
// in the nodes' pages: every line in its node, the file written back byte for byte, and a second
// read into the same list (its nodes reused, no new chunk) as whole.
TEST_F(LineList, LargeFileOfShortLinesRoundTrips) {
  std::string bytes = "LINK SUPPORT\r\n";
  std::size_t lines = 1;
  for (; bytes.size() < 9u * 1024 * 1024; lines += 2) {
    bytes += "PROTOCOL IPX\r\n\tFRAME Ethernet_802.2 " + std::to_string(lines) + "\r\n";
  }
  WriteBytes(Path("big.cfg"), bytes);
  List list;  // the second pass reads into the list of the first
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(0, IUCFG_ReadFileToList(Path("big.cfg").c_str(), &list.head));
    std::size_t count = 0;
    for (IUCFG_LINE* node = list.head; node != nullptr; node = node->next) ++count;
    EXPECT_EQ(lines, count);
    ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("out.cfg").c_str()));
    EXPECT_TRUE(bytes == ReadBytes(Path("out.cfg"))) << "the file written back differs";
  }
}

TEST_F(LineList, LfOnlyFileIsWrittenBackWithCrLf) {
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Fixture("lf_only.cfg").c_str(), &list.head));
  ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, Path("NET.CFG").c_str()));
  std::string expected;
  for (char c : ReadBytes(Fixture("lf_only.cfg"))) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(expected, ReadBytes(Path("NET.CFG")));
}

TEST_F(LineList, EmptyFileAndEmptyList) {
  WriteBytes(Path("empty.cfg"), "");
  List list;
  EXPECT_EQ(0, IUCFG_ReadFileToList(Path("empty.cfg").c_str(), &list.head));
  EXPECT_EQ(nullptr, list.head);
  WriteBytes(Path("NET.CFG"), "old");
  EXPECT_EQ(0, IUCFG_WriteListToFile(nullptr, Path("NET.CFG").c_str()));
  EXPECT_EQ("", ReadBytes(Path("NET.CFG")));
}

TEST_F(LineList, ReusesTheNodesOfAListAndReleasesTheRest) {
  List list({"one\n", "two\n", "three\n", "four\n"});
  IUCFG_LINE* first = list.head;
  WriteBytes(Path("in.cfg"), "A\r\nB\r\n");
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &list.head));
  EXPECT_EQ(first, list.head);
  EXPECT_EQ((std::vector<std::string>{"A\n", "B\n"}), list.Texts());
}

TEST_F(LineList, ReadFailures) {
  List list({"kept\n"});
  EXPECT_EQ(-1, IUCFG_ReadFileToList(Path("missing.cfg").c_str(), &list.head));
  EXPECT_EQ(std::vector<std::string>{"kept\n"}, list.Texts());

  // A NUL byte cannot be kept in a line: rather than lose it (and what follows it in the line)
  // when the file is written back, the file is refused. The lines before it stay, well formed.
  const char raw[] = "first\r\nsec\0ond\r\nthird\r\n";
  WriteBytes(Path("nul.cfg"), std::string(raw, sizeof raw - 1));
  List other;
  EXPECT_EQ(-1, IUCFG_ReadFileToList(Path("nul.cfg").c_str(), &other.head));
  EXPECT_EQ(std::vector<std::string>{"first\n"}, other.Texts());
}

TEST_F(LineList, ReadsAndWritesOs2Names) {
  WriteBytes(dir_ + "/c/NET.CFG", "Link support\r\n");
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList("c:\\net.cfg", &list.head));
  ASSERT_EQ(0, IUCFG_WriteListToFile(list.head, "C:\\NET.CFG"));
  EXPECT_EQ("Link support\r\n", ReadBytes(dir_ + "/c/NET.CFG"));
}

TEST_F(LineList, FailedWriteKeepsThePreviousFileWhole) {
  const std::string old = ReadBytes(Fixture("two_sections.cfg"));
  List list;
  for (int i = 0; i < 200; ++i) InsertLine("a line of the new NET.CFG\n", &list.head, nullptr);
  const std::string path = Path("NET.CFG");

  WriteBytes(path, old);
  ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
  EXPECT_EQ(-1, IUCFG_WriteListToFile(list.head, path.c_str())) << "read-only target";
  EXPECT_EQ(old, ReadBytes(path));

  ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
  const int status = iutest::WithFileSizeLimit(
      1024, [&] { return IUCFG_WriteListToFile(list.head, path.c_str()) == -1 ? 0 : 1; });
  EXPECT_EQ(0, status) << "a write over the file-size limit did not report -1";
  EXPECT_EQ(old, ReadBytes(path));
  EXPECT_EQ((std::vector<std::string>{"NET.CFG", "c"}), Listing()) << "a temporary file was left";
}

TEST(LocateStringInList, FindsTheTextAtTheBeginningOfALineInAnyCase) {
  struct Case {
    std::vector<std::string> lines;
    const char* find;
    int found;
  };
  const Case cases[] = {
      {{"Link Driver KVRAD\n", "link Support\n"}, "LINK SUPPORT", 1},
      {{"LINK SUPPORT"}, "LINK SUPPORT", 1},
      {{"Link support\n"}, "link support", 1},
      {{" Link Support\n"}, "LINK SUPPORT", 0},
      {{"Link Supp\n"}, "LINK SUPPORT", 0},
      {{"anything\n"}, "", 1},
      {{}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines) + " find \"" + c.find + "\"");
    List list(c.lines);
    EXPECT_EQ(c.found, IUCFG_LocateStringInList(list.head, c.find));
  }
}

TEST(SetUpper, ChangesOnlyLowerCaseLetters) {
  char text[] = "Link Driver kvrad 09 ;,_=\xe9\n";
  IUCFG_Set_Upper(text);
  EXPECT_STREQ("LINK DRIVER KVRAD 09 ;,_=\xe9\n", text);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/iureuse.h"
#include "tests/support/iureuse_sample.h"
#include "tests/support/iureuse_test_support.h"

namespace {

using iutest::List;
using iutest::ReadBytes;

using Lines = std::vector<std::string>;

// The entries come without their newline, because the newline of a node's text appears in the file
// as CR LF.
std::string CrLf(const Lines& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\r\n";
  return all;
}

// The values of the new-section example: Ethernet, SALES01, DESK0042, country 1 with the
// figures 1 1 11 0, the placeholder code, compression yes, data masking none, mobility Off and
// the address 40000000AB01.
class WriteSection : public iutest::CountryOneTest {
 protected:
  // DD_Type is global and chooses the header line, so it is set anew for each test of this
  // fixture.
  void SetUp() override {
    CountryOneTest::SetUp();
    IUCFG_InitParam(&record_);
    std::strcpy(DD_Type, "Ethernet");
    iusample::NewSection(&record_, "1");
    std::strcpy(record_.mobility, "Off");
    std::strcpy(record_.node_address, "40000000AB01");
    // The figures follow the country code on its line in this order, so country 1 with these gives
    // "1 1 1 11 0".
    fq_ = {1, 1, 11, 0};
  }

  // Reads list's section (references into refs_), then writes record_ into it.
  int ReadAndPut(List& list) {
    // begin stays null when the list has no section, and the write then puts a new header at the
    // head. The values read land in scratch and are dropped, so record_ keeps what the test has
    // set; only begin and refs_ pass from the read to the write.
    IUCFG_LINE* begin = nullptr;
    IUCFG_LINE* end = nullptr;
    IUCFG_PARAM_RECORD scratch;
    FqcyInfo fq{};
    refs_ = IUCFG_PARAM_LINES{};
    const std::string type = DD_Type;  // the dialog decides the frame type
    IUCFG_GetParamFromList(list.head, &begin, &end, &scratch, &refs_, &fq);
    std::strcpy(DD_Type, type.c_str());
    return IUCFG_PutParamInList(&record_, &refs_, &fq_, &list.head, begin);
  }

  // What the list writes to a file.
  std::string Written(const List& list) {
    // An ASSERT cannot stand in a function that returns a value, so after a failed write the test
    // still goes on to read the file.
    EXPECT_EQ(0, IUCFG_WriteListToFile(list.head, Path("NET.CFG").c_str()));
    return ReadBytes(Path("NET.CFG"));
  }

  IUCFG_PARAM_RECORD record_;
  IUCFG_PARAM_LINES refs_{};
  FqcyInfo fq_;
};

// The order is the reverse of the one in which the lines are put: each missing line goes directly
// under the header and pushes the earlier ones down. The address is put first and so ends up last.
const Lines kExampleSection = {
    "Link Driver KVRADETH",
    " network_id      SALES01",
    " country_code    1 1 1 11 0",
    " station_name    DESK0042",
    " encoded_name    000000000000000000",
    " compression     yes",
    " data_masking    none",
    " mobility        Off",
    " node address    40000000AB01",
};

// With neither list nor section, an empty line is made first and the header is inserted before it.
// The empty line adds nothing to the file. The references are filled during the write, so they can
// serve a second one.
TEST_F(WriteSection, NewSectionInAnEmptyList) {
  List list;
  ASSERT_EQ(0, IUCFG_PutParamInList(&record_, &refs_, &fq_, &list.head, nullptr));
  EXPECT_EQ(CrLf(kExampleSection), Written(list));
  EXPECT_EQ("", list.Texts().back()) << "the empty line of the new list stays last";
  EXPECT_EQ(list.At(1), refs_.network_id);
  EXPECT_EQ(list.At(8), refs_.node_address);
}

TEST_F(WriteSection, NewSectionGoesAboveTheFirstLine) {
  List list({"Link support\n", "  buffers 15 4210\n", "\n"});
  record_.node_address[0] = '\0';
  ASSERT_EQ(0, ReadAndPut(list));
  // Without an address no address line is written, and that is the last line of the example.
  Lines expected(kExampleSection.begin(), kExampleSection.end() - 1);
  expected.insert(expected.end(), {"Link support", "  buffers 15 4210", ""});
  EXPECT_EQ(CrLf(expected), Written(list));
}

// Replaced lines keep their places, and the blank line and the comment between them stay. The
// second adapter section keeps its values, since the references lead only into the first one.
TEST_F(WriteSection, ExistingSectionKeepsItsLinesInPlace) {
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(iutest::Fixture("two_sections.cfg").c_str(), &list.head));
  std::strcpy(DD_Type, "TokenRing");
  std::strcpy(record_.network_id, "NEWNET1");
  std::strcpy(record_.station_name, "NEWDESK");
  std::strcpy(record_.mobility, "High_Sensitivity");
  std::strcpy(record_.node_address, "4000000000FF");
  fq_ = {2, 1, 13, 0};
  ASSERT_EQ(0, ReadAndPut(list));
  // The last line is added outside CrLf because it has no line end in the file.
  const std::string expected = CrLf({
                                   "Link support",
                                   "  buffers 15 4210",
                                   "",
                                   "Link Driver KVRAD",  // the comment of the header is gone
                                   " network_id      NEWNET1",
                                   "",
                                   "; the security code comes from the security exit",
                                   " country_code    1 2 1 13 0",
                                   " station_name    NEWDESK",
                                   " encoded_name    000000000000000000",
                                   " compression     yes",
                                   " data_masking    none",
                                   " mobility        High_Sensitivity",
                                   " node address    4000000000FF",
                                   "Link Driver KVRAD",
                                   " network_id      OTHER01",
                                   " node address    40000000CD02",
                                   "Protocol IPX",
                               }) +
                               "  bind KVRADETH";
  EXPECT_EQ(expected, Written(list));
}

// Only network_id has a line to replace. The seven others are inserted above it, and the comment
// and the enabler line below are left alone.
TEST_F(WriteSection, MissingLinesGoDirectlyUnderTheHeader) {
  List list({"Link Driver KVRAD ; old\n", " network_id OLD0001\n", " ; keep me\n",
             " enabler 1\n", "Protocol IPX\n"});
  // An empty mobility still gets its line, with nothing behind the keyword column; only an empty
  // address leaves its line out.
  std::strcpy(record_.mobility, "");
  ASSERT_EQ(0, ReadAndPut(list));
  const Lines expected = {"Link Driver KVRADETH\n",
                          " country_code    1 1 1 11 0\n",
                          " station_name    DESK0042\n",
                          " encoded_name    000000000000000000\n",
                          " compression     yes\n",
                          " data_masking    none\n",
                          " mobility        \n",
                          " node address    40000000AB01\n",
                          " network_id      SALES01\n",
                          " ; keep me\n",
                          " enabler 1\n",
                          "Protocol IPX\n"};
  EXPECT_EQ(expected, list.Texts());
}

// Case does not matter for TokenRing, and any other word, even an empty one, gives the Ethernet
// driver.
TEST_F(WriteSection, FrameTypeChoosesTheDriver) {
  struct Case {
    const char* type;
    const char* header;
  };
  const Case cases[] = {
      {"TokenRing", "Link Driver KVRAD\n"},
      {"tokenRING", "Link Driver KVRAD\n"},
      {"Ethernet", "Link Driver KVRADETH\n"},
      {"", "Link Driver KVRADETH\n"},
      {"Others", "Link Driver KVRADETH\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DD_Type \"") + c.type + "\"");
    List list({"LINK DRIVER KVRAD\n", " network_id X\n"});
    std::strcpy(DD_Type, c.type);
    ASSERT_EQ(0, ReadAndPut(list));
    EXPECT_EQ(c.header, list.Texts()[0]);
  }
}

// Removing the line must also clear its reference, or the second write would use a released node.
// That write finds a reference for each remaining parameter and replaces the lines with the same
// text, so the list does not change.
TEST_F(WriteSection, EmptyAddressRemovesTheAddressLineOnce) {
  List list({"Link Driver KVRADETH\n", " node address    40000000AB01\n", " mobility Off\n"});
  record_.node_address[0] = '\0';
  ASSERT_EQ(0, ReadAndPut(list));
  EXPECT_EQ(nullptr, refs_.node_address);
  const std::string once = list.Joined();
  EXPECT_EQ(std::string::npos, once.find("node address"));
  // The header is the first line here, so the head of the list can serve as begin.
  ASSERT_EQ(0, IUCFG_PutParamInList(&record_, &refs_, &fq_, &list.head, list.head));
  EXPECT_EQ(once, list.Joined());
}

// Reading accepts the keyword in capitals, so the line has a reference and a new address replaces
// it. Removal compares the exact lower-case spelling and passes it by, which leaves the reference
// valid.
TEST_F(WriteSection, AddressInCapitalsIsReplacedButNotRemoved) {
  List list({"Link Driver KVRADETH\n", " NODE ADDRESS 40000000AB01\n"});
  std::strcpy(record_.node_address, "4000000000FF");
  ASSERT_EQ(0, ReadAndPut(list));
  // Index 8 follows the header and the seven inserted lines.
  EXPECT_EQ(" node address    4000000000FF\n", list.Texts()[8]);

  List caps({"Link Driver KVRADETH\n", " NODE ADDRESS 40000000AB01\n"});
  record_.node_address[0] = '\0';
  ASSERT_EQ(0, ReadAndPut(caps));
  EXPECT_EQ(" NODE ADDRESS 40000000AB01\n", caps.Texts()[8]);
  EXPECT_EQ(caps.At(8), refs_.node_address);
}

// The walk starts behind the line it is given and never looks at that line's text, so "H" will do
// as a header. After a removal it goes on from the node that took the place of the removed one, so
// several address lines go in one call.
TEST(RemoveNodeAddressLines, WalksTheTopOfTheSectionOnly) {
  struct Case {
    const char* what;
    Lines lines;  // the header first
    Lines after;
  };
  const Case cases[] = {
      {"every address line among parameter lines",
       {"H\n", " node address 1\n", " mobility Off\n", " node address 2\n", "Next\n"},
       {"H\n", " mobility Off\n", "Next\n"}},
      {"a blank line stops the walk",
       {"H\n", " mobility Off\n", "\n", " node address 2\n"},
       {"H\n", " mobility Off\n", "\n", " node address 2\n"}},
      {"a comment stops the walk",
       {"H\n", " node address 1\n", "; c\n", " node address 2\n"},
       {"H\n", "; c\n", " node address 2\n"}},
      {"a REM line stops the walk",
       {"H\n", " REM x\n", " node address 2\n"},
       {"H\n", " REM x\n", " node address 2\n"}},
      {"capitals stay", {"H\n", " NODE ADDRESS 1\n"}, {"H\n", " NODE ADDRESS 1\n"}},
      {"the next adapter's line stays",
       {"H\n", " node address 1\n", "Link Driver KVRAD\n", " node address 2\n"},
       {"H\n", "Link Driver KVRAD\n", " node address 2\n"}},
      {"the last line", {"H\n", " node address 1"}, {"H\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List list(c.lines);
    RemoveNodeAddressLines(list.head);
    EXPECT_EQ(c.after, list.Texts());
  }
}

TEST(InsertLine, LinksAfterTheAnchorOrAtTheHead) {
  List list({"a\n", "c\n"});
  ASSERT_NE(nullptr, InsertLine("b\n", &list.head, list.At(0)));
  // The list is a, b, c by now, so index 2 is the last node and the new line becomes the tail.
  ASSERT_NE(nullptr, InsertLine("d\n", &list.head, list.At(2)));
  IUCFG_LINE* first = InsertLine("0\n", &list.head, nullptr);
  EXPECT_EQ(list.head, first);
  EXPECT_EQ((Lines{"0\n", "a\n", "b\n", "c\n", "d\n"}), list.Texts());
}

// The mobility line has 17 + 129 + 1 = 147 characters and takes nodes of 129 and 18. The country
// line adds four numbers of 12 characters with their blanks, which makes 195, or 129 and 66. In
// the file both must come out unbroken.
TEST_F(WriteSection, LongLinesAreKeptWholeInConsecutiveNodes) {
  const std::string value(129, 'v');  // the longest value a field holds
  std::strcpy(record_.mobility, value.c_str());
  std::strcpy(record_.country_code, std::string(129, '7').c_str());
  // The smallest int is written as a difference because 2147483648 itself does not fit an int.
  fq_ = {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1};
  List list;
  ASSERT_EQ(0, IUCFG_PutParamInList(&record_, &refs_, &fq_, &list.head, nullptr));
  for (const std::string& t : list.Texts()) EXPECT_LE(t.size(), 129u);
  const std::string written = Written(list);
  EXPECT_NE(std::string::npos, written.find("\r\n mobility        " + value + "\r\n"));
  const std::string country = " country_code    " + std::string(129, '7') +
                              " -2147483648 -2147483648 -2147483648 -2147483648\r\n";
  EXPECT_NE(std::string::npos, written.find("\r\n" + country));

  // Written again, the long lines are replaced whole.
  std::strcpy(record_.mobility, "Off");
  // The second node of the old mobility line held 17 of the v's. It has to be released with the
  // old text, or it would remain as a stray line behind the new one.
  ASSERT_EQ(0, IUCFG_PutParamInList(&record_, &refs_, &fq_, &list.head, list.head));
  const std::string again = Written(list);
  EXPECT_NE(std::string::npos, again.find("\r\n mobility        Off\r\n"));
  EXPECT_EQ(std::string::npos, again.find("vvvv"));
}

TEST_F(WriteSection, LineReadInPiecesIsReplacedWhole) {
  // A header with a long comment, and a mobility line of 153 characters whose second piece
  // looks like a station_name line: each is replaced whole, pieces included.
  std::string first = " mobility        ";
  // The padding fills the first node exactly, so that the second one begins with " station_name".
  first += std::string(129 - first.size(), 'x');
  const std::string file = CrLf({"Link Driver KVRADETH ; " + std::string(120, 'c'),
                                 first + " station_name    PIECE01",
                                 " network_id      OLDNET1"});
  iutest::WriteBytes(Path("in.cfg"), file);
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("in.cfg").c_str(), &list.head));
  // The header has 23 + 120 characters and a newline, so it takes two nodes, as the mobility line
  // does; network_id takes one.
  ASSERT_EQ(5u, list.Texts().size());
  ASSERT_EQ(0, ReadAndPut(list));
  const std::string written = Written(list);
  EXPECT_EQ(std::string::npos, written.find("PIECE01"));
  EXPECT_EQ(std::string::npos, written.find("xxx"));
  EXPECT_EQ(std::string::npos, written.find("ccc"));

  List back;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("NET.CFG").c_str(), &back.head));
  IUCFG_LINE* begin = nullptr;
  IUCFG_LINE* end = nullptr;
  IUCFG_PARAM_RECORD got;
  IUCFG_PARAM_LINES refs{};
  FqcyInfo fq{};
  ASSERT_EQ(0, IUCFG_GetParamFromList(back.head, &begin, &end, &got, &refs, &fq));
  // This compares the whole record, including the bytes behind the terminators.
  EXPECT_EQ(0, std::memcmp(&record_, &got, sizeof got));
  // The header and eight parameters, one node each: no piece of the old lines is left over.
  EXPECT_EQ(9u, back.Texts().size()) << written;
}

// Blanks and tabs are dropped before the keyword is compared, so " \tEnAbler = 1" is seen as
// "ENABLER=1". Without such a line the search ends at the first line that is neither indented nor
// exactly "REM ", and the new line goes before it. The header needs single blanks between its
// words, which is why "Link Driver  KVRAD" finds nothing.
TEST(AddEnablerParm, ReplacesInsertsOrAppends) {
  struct Case {
    const char* what;
    Lines lines;
    int result;
    Lines after;
  };
  const char* kLine = " enabler         2\n";
  const Case cases[] = {
      {"an enabler line in any spacing and case",
       {"Link Driver KVRAD\n", " a 1\n", " \tEnAbler = 1\n", " b 1\n"}, 0,
       {"Link Driver KVRAD\n", " a 1\n", kLine, " b 1\n"}},
      {"after the last indented line",
       {"Link Driver KVRADETH\n", " a 1\n", " b 1\n", "Protocol IPX\n"}, 0,
       {"Link Driver KVRADETH\n", " a 1\n", " b 1\n", kLine, "Protocol IPX\n"}},
      {"before a blank line",
       {"link driver kvrad\n", " a 1\n", "\n", " b 1\n"}, 0,
       {"link driver kvrad\n", " a 1\n", kLine, "\n", " b 1\n"}},
      {"REM passed over, appended at the end",
       {"Link Driver KVRAD\n", "rem ", " a 1\n"}, 0,
       {"Link Driver KVRAD\n", "rem ", " a 1\n", kLine}},
      {"only the first adapter section",
       {"Link Driver KVRAD\n", "Link Driver KVRADETH\n", " enabler 1\n"}, 0,
       {"Link Driver KVRAD\n", kLine, "Link Driver KVRADETH\n", " enabler 1\n"}},
      {"no adapter header", {"Link Driver  KVRAD\n", " enabler 1\n"}, -1,
       {"Link Driver  KVRAD\n", " enabler 1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List list(c.lines);
    // The head is passed by value, which is enough because the new line goes somewhere behind the
    // header and so never becomes the first.
    EXPECT_EQ(c.result, IUCFG_AddEnablerParm(list.head, "2\n"));
    EXPECT_EQ(c.after, list.Texts());
  }
}

}  // namespace

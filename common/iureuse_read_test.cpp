/*
 * Checks the way from a list of NET.CFG lines to a parameter record, one stage at a time: finding
 * the header and the last line of the section, splitting a line into keyword and value, then the
 * whole reading with its validation. Tests build a line list from strings, or read one from a file
 * where the splitting of long lines matters, and compare the returned lines by their index in that
 * list. DD_Type and IUCFG_Wireless_Section_Exist are globals the reading writes, so tests that
 * check them for no change or a reset first give them a marker value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

using iutest::List;

TEST(SectionHeader, RecognisesBothDriversWhateverTheSeparators) {
  struct Case {
    const char* line;
    const char* type;  // null: no header
  };
  // The driver name is compared as a whole token, so KVRADX is no header, while text after a blank
  // or tab is ignored. The first character must be L or l, which rules out indented headers.
  // Without a blank after Driver the second token keeps its newline and does not match; with one,
  // no third token is left.
  const Case cases[] = {
      {"Link Driver KVRAD\n", "TokenRing"},
      {"link driver kvradeth\n", "Ethernet"},
      {"LINK DRIVER KVRAD ; the wireless adapter\n", "TokenRing"},
      {"Link\tDriver\tKVRADETH\n", "Ethernet"},
      {"Link   Driver    KVRAD\n", "TokenRing"},
      {"Link Driver KVRAD", "TokenRing"},
      {"Link Driver KVRAD\r", "TokenRing"},
      {"Link Driver KVRAD\r\n", "TokenRing"},
      // A lone CR is no line end: the lines after it are in this one, and no header is.
      {"Link Driver KVRADETH\rLink Support\r", nullptr},
      {"Link Driver KVRADETH\tframe\n", "Ethernet"},
      {" Link Driver KVRAD\n", nullptr},
      {"\tLink Driver KVRAD\n", nullptr},
      {"Link Driver KVRADX\n", nullptr},
      {"Link Driver KVRADETH2\n", nullptr},
      {"Link Driver\n", nullptr},
      {"Link Driver \n", nullptr},
      {"Link\n", nullptr},
      {"LinkDriver KVRAD\n", nullptr},
      {"Link Drivers KVRAD\n", nullptr},
      {"Link Support\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
    // A line that is no header comes first, so a match has to be at index 1 and not merely at the
    // head of the list.
    List list({"Link support\n", c.line});
    // DD_Type is written only once a header is accepted, so this marker must survive the refused
    // lines.
    std::strcpy(DD_Type, "unchanged");
    IUCFG_LINE* begin = nullptr;
    IUCFG_LINE* end = nullptr;
    const int found = IUCFG_GetSectionFromList(list.head, &begin, &end);
    if (c.type == nullptr) {
      EXPECT_EQ(0, found);
      EXPECT_EQ(nullptr, begin);
      EXPECT_STREQ("unchanged", DD_Type);
    } else {
      EXPECT_EQ(1, found);
      EXPECT_EQ(list.At(1), begin);
      // With nothing after the header, the header is also the last line of its section.
      EXPECT_EQ(list.At(1), end);
      EXPECT_STREQ(c.type, DD_Type);
    }
  }
}

TEST(SectionExtent, RunsWhileLinesBeginWithBlankSemicolonNewlineTabOrCr) {
  struct Case {
    std::vector<std::string> lines;  // the header is line 1
    int last;
  };
  const Case cases[] = {
      {{"x\n", "Link Driver KVRAD\n", " a\n", "\n", "; c\n", "\tb\n", "\r\n", "", "Next\n"}, 7},
      {{"x\n", "Link Driver KVRAD\n", "Link Support\n", " buffers\n"}, 1},
      {{"x\n", "Link Driver KVRAD\n"}, 1},
      {{"x\n", "Link Driver KVRAD\n", " a\n", "REM the end\n", " b\n"}, 2},
      {{"x\n", "Link Driver KVRADETH\n", " a\n", "Link Driver KVRAD\n", " b\n"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    List list(c.lines);
    IUCFG_LINE* begin = nullptr;
    IUCFG_LINE* end = nullptr;
    ASSERT_EQ(1, IUCFG_GetSectionFromList(list.head, &begin, &end));
    EXPECT_EQ(list.At(1), begin);
    EXPECT_EQ(list.At(c.last), end);
  }
}

TEST(ParseParamLine, SplitsKeywordAndValue) {
  struct Case {
    std::string line;
    int result;
    std::string keyword, value;
  };
  // Longer than either buffer keeps: the surplus is dropped, and 129 characters remain.
  const std::string longWord(300, 'k');
  // A blank, = or newline ends the keyword; a tab does not, so network_id, tab, ABCDE is one
  // keyword with an empty value. After node a single blank is kept, which lets node address
  // through; with two blanks the keyword is "node " and the second blank ends it. A backslash
  // discards what was collected before it. If the text runs out before the keyword has ended, the
  // result is 0. The value keeps its trailing blanks and its newline, which the reading of words
  // drops later.
  const Case cases[] = {
      {"  network_id      ABCDE\n", 1, "network_id", "ABCDE\n"},
      {"network_id=ABCDE\n", 1, "network_id", "ABCDE\n"},
      {" network_id = ABCDE  \n", 1, "network_id", "ABCDE  \n"},
      {" NETWORK_ID ABCDE", 1, "NETWORK_ID", "ABCDE"},
      {"\n network_id ABCDE\n", 1, "network_id", "ABCDE\n"},
      {" node address    40000000AB01\n", 1, "node address", "40000000AB01\n"},
      {" NODE ADDRESS 40000000AB01\n", 1, "NODE ADDRESS", "40000000AB01\n"},
      {" node  address 40000000AB01\n", 1, "node ", "address 40000000AB01\n"},
      {" node=address\n", 1, "node", "address\n"},
      {"\tnetwork_id ABCDE\n", 1, "\tnetwork_id", "ABCDE\n"},
      {" network_id\tABCDE\n", 1, "network_id\tABCDE", ""},
      {" network_id\tABCDE", 0, "network_id\tABCDE", ""},
      {" mobility\n", 1, "mobility", ""},
      {" mobility", 0, "mobility", ""},
      {" C:\\NET\\network_id ABCDE\n", 1, "network_id", "ABCDE\n"},
      {" country_code    1 1 1 11 0\n", 1, "country_code", "1 1 1 11 0\n"},
      {"Link support\n  buffers 15 4210\n\n", 1, "Link", "support\n"},
      {"REM network_id ABCDE\n", 0, "REM", "network_id ABCDE\n"},
      {" rem x\n", 0, "rem", "x\n"},
      {"REMARK x\n", 1, "REMARK", "x\n"},
      {" ; network_id ABCDE\n", 0, ";", "network_id ABCDE\n"},
      {";network_id ABCDE\n", 0, ";network_id", "ABCDE\n"},
      {"", 0, "", ""},
      {"   \n  ", 0, "", ""},
      {longWord + " v\n", 1, longWord.substr(0, 129), "v\n"},
      {" k " + longWord + "\n", 1, "k", longWord.substr(0, 129)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    char keyword[IUCFG_WORK_SIZE];
    char value[IUCFG_WORK_SIZE];
    EXPECT_EQ(c.result, ParseParamLine(c.line.c_str(), keyword, value));
    // Both buffers are compared for result 0 as well: a REM or comment line is split first and
    // refused afterwards.
    EXPECT_EQ(c.keyword, keyword);
    EXPECT_EQ(c.value, value);
  }
}

// The reading with a countries table that holds code 1.
class ReadSection : public iutest::CountryOneTest {
 protected:
  void SetUp() override {
    CountryOneTest::SetUp();
    IUCFG_InitParam(&record_);
    // Marker values: BEFORE shows whether the record was replaced, the distinct negative figures
    // show which numbers were read, and 7 is a flag value the reading never sets.
    std::strcpy(record_.network_id, "BEFORE");
    fq_ = {-1, -2, -3, -4};
    IUCFG_Wireless_Section_Exist = 7;
  }
  int Read(const List& list) {
    begin_ = end_ = nullptr;
    // The reading sets references but does not clear them, so they start empty here. The record
    // and the figures are left alone, because tests check what they keep from before.
    refs_ = IUCFG_PARAM_LINES{};
    return IUCFG_GetParamFromList(list.head, &begin_, &end_, &record_, &refs_, &fq_);
  }

  IUCFG_PARAM_RECORD record_;
  IUCFG_PARAM_LINES refs_{};
  FqcyInfo fq_;
  IUCFG_LINE* begin_ = nullptr;
  IUCFG_LINE* end_ = nullptr;
};

// Lines of a complete, valid section after the header.
std::vector<std::string> ValidLines() {
  // Put after a header at index 0, these lines take indexes 1 to 8: network_id is 1, country_code
  // 2 and node address 8, and a line added behind them starts at 9.
  return {" network_id      SALES01\n",  " country_code    1 1 1 11 0\n",
          " station_name    DESK0042\n", " encoded_name    000000000000000000\n",
          " compression     yes\n",      " data_masking    none\n",
          " mobility        Off\n",      " node address    40000000AB01\n"};
}

TEST_F(ReadSection, FillsRecordReferencesAndFrequencies) {
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(iutest::Fixture("two_sections.cfg").c_str(), &list.head));
  ASSERT_EQ(0, Read(list));
  EXPECT_EQ(1, IUCFG_Wireless_Section_Exist);
  EXPECT_STREQ("Ethernet", DD_Type);
  EXPECT_EQ(list.At(3), begin_);
  EXPECT_EQ(list.At(13), end_) << "the section ends before the next header";
  EXPECT_STREQ("SALES01", record_.network_id) << "only the first section is read";
  // The first word of the country_code line goes into the record; the numbers that follow it go
  // into the frequency figures checked below.
  EXPECT_STREQ("1", record_.country_code);
  EXPECT_STREQ("DESK0042", record_.station_name);
  EXPECT_STREQ("000000000000000000", record_.encoded_name);
  EXPECT_STREQ("yes", record_.compression);
  EXPECT_STREQ("none", record_.data_masking);
  EXPECT_STREQ("Off", record_.mobility);
  EXPECT_STREQ("40000000AB01", record_.node_address);
  // Both arrays list the fields in the same order, since they are compared by position.
  const IUCFG_LINE* expected[] = {list.At(4), list.At(7),  list.At(8),  list.At(9),
                                  list.At(10), list.At(11), list.At(12), list.At(13)};
  const IUCFG_LINE* got[] = {refs_.network_id,  refs_.country_code, refs_.station_name,
                             refs_.encoded_name, refs_.compression, refs_.data_masking,
                             refs_.mobility,     refs_.node_address};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], got[i]) << "reference " << i;
  EXPECT_EQ(1, fq_.fq_value);
  EXPECT_EQ(1, fq_.fq_first);
  EXPECT_EQ(11, fq_.fq_last);
  EXPECT_EQ(0, fq_.fq_rest);
}

TEST_F(ReadSection, HowLinesAreRead) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;  // lines after the valid ones
    const char* network_id;
    const char* node_address;
    int refNetwork;  // index of the line the network_id reference points at
  };
  // The reference moves to the latest line with a known keyword even if that line has no value:
  // the blank network_id line gives reference 9 while the field keeps SALES01. Keywords spoiled by
  // a tab or a second blank match nothing and leave both alone. An unindented REM ends the
  // section, whereas an indented rem stays inside it and is merely skipped.
  const Case cases[] = {
      {"a later line wins", {" network_id LATER01\n"}, "LATER01", "40000000AB01", 9},
      {"= without blanks, in capitals", {" NETWORK_ID=EQUAL01\n"}, "EQUAL01", "40000000AB01", 9},
      {"= between blanks", {" Network_Id = SPACE01 \n"}, "SPACE01", "40000000AB01", 9},
      {"a value without a word keeps the field", {" network_id   \n"}, "SALES01", "40000000AB01", 9},
      {"node address in capitals", {" NODE ADDRESS 4000000000FF\n"}, "SALES01", "4000000000FF", 1},
      {"two blanks in node address", {" node  address 4000000000FF\n"}, "SALES01", "40000000AB01", 1},
      {"a tab after the keyword", {" network_id\tTAB0001\n"}, "SALES01", "40000000AB01", 1},
      {"a tab before the keyword", {"\tnetwork_id TAB0001\n"}, "SALES01", "40000000AB01", 1},
      {"blank and comment lines stay in the section",
       {"\n", "; comment\n", " network_id AFTER01\n"}, "AFTER01", "40000000AB01", 11},
      {"a REM line ends the section", {"REM x\n", " network_id AFTER01\n"}, "SALES01", "40000000AB01", 1},
      {"REM in any case is no parameter line", {" rem network_id x\n"}, "SALES01", "40000000AB01", 1},
      {"the last line without newline", {" network_id LAST001"}, "LAST001", "40000000AB01", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = {"Link Driver KVRAD\n"};
    for (const std::string& l : ValidLines()) lines.push_back(l);
    for (const std::string& l : c.extra) lines.push_back(l);
    List list(lines);
    ASSERT_EQ(0, Read(list));
    EXPECT_STREQ(c.network_id, record_.network_id);
    EXPECT_STREQ(c.node_address, record_.node_address);
    EXPECT_EQ(list.At(c.refNetwork), refs_.network_id);
  }
}

TEST_F(ReadSection, CountryCodeNumbersStopAtTheFirstMissingOne) {
  struct Case {
    const char* line;
    FqcyInfo fq;
  };
  // The first number is the country code, so 1 2 3 4 5 leaves 2, 3, 4, 5 for the figures. Reading
  // stops at the first failure: after 9 the x stops it, and 7 and 6 are not taken. Signs are
  // accepted, and 99999999999 does not fit 32 bits, so the last figure keeps -4.
  const Case cases[] = {
      {" country_code 1 2 3 4 5\n", {2, 3, 4, 5}},
      {" country_code 1\n", {-1, -2, -3, -4}},
      {" country_code 1 9 8\n", {9, 8, -3, -4}},
      {" country_code 1 9 x 7 6\n", {9, -2, -3, -4}},
      {" country_code 1 -9 +8 0 99999999999\n", {-9, 8, 0, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines = {"Link Driver KVRADETH\n"};
    for (const std::string& l : ValidLines()) lines.push_back(l);
    // Index 2 is the country_code line, behind the header and network_id.
    lines[2] = c.line;
    List list(lines);
    // Set again for each case, because figures that are not read would otherwise carry over from
    // the case before.
    fq_ = {-1, -2, -3, -4};
    ASSERT_EQ(0, Read(list));
    EXPECT_EQ(c.fq.fq_value, fq_.fq_value);
    EXPECT_EQ(c.fq.fq_first, fq_.fq_first);
    EXPECT_EQ(c.fq.fq_last, fq_.fq_last);
    EXPECT_EQ(c.fq.fq_rest, fq_.fq_rest);
  }
}

TEST_F(ReadSection, InvalidSectionKeepsTheRecordButSetsTheReferences) {
  std::vector<std::string> lines = {"Link Driver KVRAD\n"};
  for (const std::string& l : ValidLines()) lines.push_back(l);
  lines[1] = " network_id ABCD\n";  // too short
  List list(lines);
  const IUCFG_PARAM_RECORD before = record_;
  EXPECT_EQ(-1, Read(list));
  // Values are gathered in a working record that is copied out only after it passes the check.
  // References and figures are written directly while the lines are read, so they change although
  // the result is -1.
  EXPECT_EQ(0, std::memcmp(&before, &record_, sizeof before));
  EXPECT_EQ(0, IUCFG_Wireless_Section_Exist);
  EXPECT_STREQ("TokenRing", DD_Type);
  EXPECT_EQ(list.At(0), begin_);
  EXPECT_EQ(list.At(8), end_);
  EXPECT_EQ(list.At(1), refs_.network_id);
  EXPECT_EQ(list.At(8), refs_.node_address);
  EXPECT_EQ(11, fq_.fq_last);
}

TEST_F(ReadSection, WithoutSectionOrParametersNothingIsTaken) {
  const IUCFG_PARAM_RECORD before = record_;
  // No header, an empty list, a header alone, and a section that Protocol ends before its
  // network_id line. The last two do find a section, but its network name stays empty and fails
  // the check.
  for (const auto& lines : std::vector<std::vector<std::string>>{
           {"Link support\n", " buffers 15 4210\n"},
           {},
           {"Link Driver KVRAD\n"},
           {"Link Driver KVRAD\n", "Protocol IPX\n", " network_id SALES01\n"}}) {
    SCOPED_TRACE(::testing::PrintToString(lines));
    std::strcpy(DD_Type, "");
    List list(lines);
    EXPECT_EQ(-1, Read(list));
    EXPECT_EQ(0, IUCFG_Wireless_Section_Exist);
    EXPECT_EQ(0, std::memcmp(&before, &record_, sizeof before));
    EXPECT_EQ(nullptr, refs_.network_id);
    EXPECT_EQ(-1, fq_.fq_value);
  }
}

TEST_F(ReadSection, ALongLineCountsOnce) {
  // The header's comment and a comment line run over a node; their second pieces begin with
  // a letter and with a keyword, and neither ends the section nor counts as a parameter line.
  std::string file = "Link Driver KVRAD ; " + std::string(109, 'c') + "Protocol IPX\r\n";
  // Each line swaps its newline for CR LF, so the values are also read with a CR behind them.
  for (const std::string& l : ValidLines()) file += l.substr(0, l.size() - 1) + "\r\n";
  // The blank, the semicolon and 127 hyphens fill the 129 characters of one node, so the next node
  // begins with the blank before network_id. In the same way the header's 20 characters and 109
  // times c push Protocol into a second node.
  file += " ;" + std::string(127, '-') + " network_id PIECE01\r\n";
  iutest::WriteBytes(Path("NET.CFG"), file);
  List list;
  ASSERT_EQ(0, IUCFG_ReadFileToList(Path("NET.CFG").c_str(), &list.head));
  // Two nodes for the header, eight for the parameter lines and two for the comment.
  ASSERT_EQ(12u, list.Texts().size());
  ASSERT_EQ(0, Read(list));
  EXPECT_EQ(list.At(0), begin_);
  EXPECT_EQ(list.At(11), end_);
  EXPECT_STREQ("SALES01", record_.network_id);
  // Index 1 is the second piece of the header, so the first parameter line is at 2.
  EXPECT_EQ(list.At(2), refs_.network_id);
}

TEST(ScanWLSection, ComparesTheBeginningWithSingleBlanks) {
  struct Case {
    std::vector<std::string> lines;
    int found;
  };
  // Only the beginning of the text counts here, so kvradx is found although
  // IUCFG_GetSectionFromList refuses that name. The blanks are compared literally: a tab, a double
  // blank or an indent does not match. An empty list gives 0.
  const Case cases[] = {
      {{"Link support\n", "Link Driver KVRAD\n"}, 1},
      {{"LINK DRIVER KVRADETH"}, 1},
      {{"link driver kvradx ; another driver\n"}, 1},
      {{"Link\tDriver KVRAD\n"}, 0},
      {{"Link  Driver KVRAD\n"}, 0},
      {{" Link Driver KVRAD\n"}, 0},
      {{"Link Driver KVRA\n"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    List list(c.lines);
    EXPECT_EQ(c.found, IUCFG_ScanWLSection(list.head));
  }
}

}  // namespace

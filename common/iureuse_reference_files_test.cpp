/*
 * Exercises the countries reader and the frequency lookup against small files that the tests write
 * into a folder of their own. The countries tests pass a text through a helper that returns the
 * reader's result together with the entries stored, so a failure can be checked along with what
 * was kept before it. The frequency tests build binary images from records and a separately
 * declared count, then look up one code at a time. Outputs are often preset to values no correct
 * result holds, which shows whether a call wrote to them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/frequency_file_format.h"
#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

using iutest::WriteBytes;

using Entries = std::vector<std::pair<int, std::string>>;

class CountriesFile : public iutest::FolderTest {
 protected:
  // Reads bytes as a countries file; the entries stored are returned through entries.
  int Read(const std::string& bytes, Entries* entries) {
    WriteBytes(Path("KVRADCTY.DAT"), bytes);
    CountryEntry table[IUCFG_MAX_COUNTRIES];
    // A file that cannot be opened leaves count at -7, so the loop below adds nothing and entries
    // comes back empty.
    int count = -7;
    const int result = IUCFG_ReadCountriesFile(Path("KVRADCTY.DAT").c_str(), table, &count);
    entries->clear();
    // Entries are collected whatever the result is: a malformed line makes the reader return -1,
    // but the entries before it stay in the table and are counted.
    for (int i = 0; i < count; ++i) entries->emplace_back(table[i].code, table[i].name);
    return result;
  }
};

TEST_F(CountriesFile, ParsesEntryLinesAndRefusesMalformedOnes) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    Entries entries;
  };
  const std::string longName(127, 'n');  // "1 X," + 127 = 131 characters, the most a line holds
  // The third line of the first case, "3 AB , Third", shows the field rule: the blank after AB
  // ends the second field, the comma is then skipped and the leading blank dropped, leaving
  // "Third". The CR LF cases expect names without a CR, although the reader itself strips one only
  // from an unterminated last line, so they rely on the text stream delivering LF alone. The NUL
  // case passes its length of 20 because a string built from the bare literal would end at the
  // NUL.
  const Case cases[] = {
      {"examples of the format",
       "1 AB,Name One\n007,AB, Second Name,x\n3 AB , Third\n",
       0,
       {{1, "Name One"}, {7, "Second Name"}, {3, "Third"}}},
      {"CR LF line ends, leading separators, trailing blanks kept",
       "  ,44 GB,United Kingdom  \r\n",
       0,
       {{44, "United Kingdom  "}}},
      {"comment lines only", ";; countries\n;\n", 0, {}},
      {"empty lines skipped", "\n1 US,United States\n\n49 DE,Germany\n", 0,
       {{1, "United States"}, {49, "Germany"}}},
      {"empty name after a comma and blanks", "4 AB,   \n", 0, {{4, ""}}},
      // A last line without its line end is an entry like any other.
      {"last line without line end", "1 US,USA\n2 XX,Last", 0, {{1, "USA"}, {2, "Last"}}},
      {"last line ending in CR alone", "1 US,USA\r\n2 XX,Last\r", 0, {{1, "USA"}, {2, "Last"}}},
      {"last line a comment without line end", "1 US,USA\n; the end", 0, {{1, "USA"}}},
      {"last line malformed without line end", "1 US,USA\n2 XX", -1, {{1, "USA"}}},
      {"last line too long without line end", "1 X," + longName + "n", -1, {}},
      {"last line of 131 characters without line end", "1 X," + longName, 0, {{1, longName}}},
      {"a NUL byte", std::string("1 US,USA\n2 XX,Na\0me\n", 20), -1, {{1, "USA"}}},
      {"a line of 131 characters", "1 X," + longName + "\n", 0, {{1, longName}}},
      {"a line of 132 characters", "1 US,USA\n1 X," + longName + "n\n", -1, {{1, "USA"}}},
      {"comment not in the first column", "1 US,USA\n ;note\n", -1, {{1, "USA"}}},
      {"code with a letter", "1 US,USA\n1A AB,Bad\n2 XX,After\n", -1, {{1, "USA"}}},
      {"code alone", "5\n", -1, {}},
      {"line ending after the second field", "4 AB\n", -1, {}},
      {"line ending at the comma after the second field", "4 AB,\n", -1, {}},
      {"blanks only", "   \n", -1, {}},
      {"code beyond 32 bits", "99999999999 AB,Big\n", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entries got;
    EXPECT_EQ(c.result, Read(c.bytes, &got));
    EXPECT_EQ(c.entries, got);
  }
}

// The reader checks the count before it takes the next character, so it stops after entry 90 of
// the 95 and returns 0; reaching the malformed last line would give -1.
TEST_F(CountriesFile, StopsWhenTheTableIsFull) {
  std::string bytes;
  for (int i = 1; i <= 95; ++i) bytes += std::to_string(i) + " ZZ,Country " + std::to_string(i) + "\n";
  bytes += "not an entry\n";  // behind the 90th entry: never looked at
  Entries got;
  EXPECT_EQ(0, Read(bytes, &got));
  // Must be an ASSERT: back() on an empty vector is undefined.
  ASSERT_EQ(90u, got.size());
  EXPECT_EQ(std::make_pair(90, std::string("Country 90")), got.back());
}

// A table of one entry is enough here, because the open fails before the count is reset or an
// entry stored.
TEST_F(CountriesFile, MissingFileChangesNothing) {
  CountryEntry table[1] = {{42, "kept"}};
  int count = 42;
  EXPECT_EQ(-1, IUCFG_ReadCountriesFile(Path("none.dat").c_str(), table, &count));
  EXPECT_EQ(42, count);
  EXPECT_EQ(42, table[0].code);
}

// The file is written in upper case under the folder's c directory and opened in lower case with a
// drive letter, so success depends on os2_fopen resolving both the drive and the case.
TEST_F(CountriesFile, ReadsThroughAnOs2Name) {
  WriteBytes(dir_ + "/c/KVRADCTY.DAT", "33 FR,France\r\n");
  CountryEntry table[IUCFG_MAX_COUNTRIES];
  int count = 0;
  EXPECT_EQ(0, IUCFG_ReadCountriesFile("c:\\kvradcty.dat", table, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(33, table[0].code);
}

using fqcyfile::Record;  // {code, value, first, count, deduct}

// A file whose header declares `declared` records; the bytes no field uses are not zero, since
// the reader must not look at them.
std::string FrequencyFile(int declared, const std::vector<Record>& records) {
  return fqcyfile::Encode("frequency test file.", declared, records, '\x5A');
}

class FrequencyFileTest : public iutest::FolderTest {};

// The expected last value is first + count - 1, and the rest is count - deduct, not below 0. Code
// 2 gives 2 + 79 - 1 = 80 and 79 - 80 = -1, stored as 0; code 81 gives 1 + 14 - 1 = 14 and 14 - 13
// = 1.
TEST_F(FrequencyFileTest, LooksUpTheFirstRecordOfACode) {
  const std::vector<Record> records = {
      {1, 1, 1, 11, 11},   // channels 1-11
      {2, 7, 2, 79, 80},   // fq_rest would be negative
      {1, 9, 1, 13, 0},    // a later record of code 1: never seen
      {-5, 200, 6, 0, 0},  // a count of 0 ends the range before it starts
      {81, 3, 1, 14, 13},
  };
  const std::string path = Path("KVRADFYL.DAT");
  WriteBytes(path, FrequencyFile(5, records));
  struct Case {
    int code;
    FqcyInfo expected;
  };
  const Case cases[] = {
      {1, {1, 1, 11, 0}},
      {2, {7, 2, 80, 0}},
      {-5, {200, 6, 5, 0}},
      {81, {3, 1, 14, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    // No expected figure is -1, so a field the lookup left unwritten fails the comparison.
    FqcyInfo got = {-1, -1, -1, -1};
    ASSERT_EQ(0, IUCFG_GetFqcyInfo(path.c_str(), c.code, &got));
    EXPECT_EQ(c.expected.fq_value, got.fq_value);
    EXPECT_EQ(c.expected.fq_first, got.fq_first);
    EXPECT_EQ(c.expected.fq_last, got.fq_last);
    EXPECT_EQ(c.expected.fq_rest, got.fq_rest);
  }
}

TEST_F(FrequencyFileTest, FailuresAndUnknownCodes) {
  const std::vector<Record> two = {{1, 1, 1, 11, 11}, {33, 4, 10, 4, 4}};
  std::string truncated = FrequencyFile(2, two);
  // An 80-byte header, one whole record of 22 bytes and 10 bytes of the next: fread counts
  // complete records only, so code 1 is found and code 33 is not.
  truncated.resize(80 + 22 + 10);  // the second record is cut
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    int result;
  };
  // The result tells two kinds of failure apart: -1 when the file cannot be opened or its header
  // read in full, -2 when the count is not positive or no record read has the code.
  const Case cases[] = {
      {"a code no record carries", FrequencyFile(2, two), 49, -2},
      {"records beyond the header's count are not read", FrequencyFile(1, two), 33, -2},
      {"a count of 0", FrequencyFile(0, two), 1, -2},
      {"a negative count", FrequencyFile(-1, two), 1, -2},
      {"a header of 79 bytes", std::string(79, '\0'), 1, -1},
      {"an empty file", "", 1, -1},
      {"a file that ends early keeps its complete records", truncated, 1, 0},
      {"an incomplete record is not searched", truncated, 33, -2},
      {"a count larger than the file", FrequencyFile(32767, two), 33, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, so the write has to replace the old content entirely;
    // otherwise the empty file would still show the header of the case before.
    WriteBytes(Path("f.dat"), c.bytes);
    FqcyInfo got = {7, 7, 7, 7};
    EXPECT_EQ(c.result, IUCFG_GetFqcyInfo(Path("f.dat").c_str(), c.code, &got));
    // The record is assigned only when a code matches, so both kinds of failure must leave the
    // preset 7s.
    if (c.result != 0) {
      EXPECT_EQ(7, got.fq_value);
      EXPECT_EQ(7, got.fq_rest);
    }
  }
}

TEST_F(FrequencyFileTest, MissingOrReadOnlyFileFails) {
  FqcyInfo got = {7, 7, 7, 7};
  EXPECT_EQ(-1, IUCFG_GetFqcyInfo(Path("missing.dat").c_str(), 1, &got));
  const std::string path = Path("KVRADFYL.DAT");
  // The file does hold code 1, so the -1 below comes from the refused open for update and not from
  // the search.
  WriteBytes(path, FrequencyFile(1, {{1, 1, 1, 11, 11}}));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
  EXPECT_EQ(-1, IUCFG_GetFqcyInfo(path.c_str(), 1, &got));
  EXPECT_EQ(7, got.fq_value);
}

}  // namespace

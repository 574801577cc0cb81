/*
 * Checks the text class tests, the packing of hex digits into bytes and back, and the CRC-8 check
 * value of an 18-digit code. The CRC is tested from the bottom up: first the table against entries
 * computed here from its polynomial, then the calculation that steps through the table, then the
 * acceptance of a whole code. Output buffers are filled beforehand or sized exactly, so that a
 * write of the wrong length shows.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

struct ClassCase {
  const char* text;
  int num, alpha, hexa, alnum;
};

TEST(TextClasses, EachTestAcceptsExactlyItsClass) {
  // The empty text passes all four tests, since it has no character that could fail. One foreign
  // character fails the whole text, as the blank in "12 3" does.
  const ClassCase cases[] = {
      {"", 1, 1, 1, 1},
      {"0123456789", 1, 0, 1, 1},
      {"12a", 0, 0, 1, 1},
      {"AbCdEf", 0, 1, 1, 1},
      {"abcdefg", 0, 1, 0, 1},
      {"Zz09", 0, 0, 0, 1},
      {"12 3", 0, 0, 0, 0},
      {"a b", 0, 0, 0, 0},
      {"AB_1", 0, 0, 0, 0},
      {"\xE9t\xE9", 0, 0, 0, 0},  // accented letters of a code page
      {"12\xB2", 0, 0, 0, 0},     // superscript two
      {"@[`{/:", 0, 0, 0, 0},     // the neighbours of the class ranges
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(c.num, IUUTI_StrIsNum(c.text));
    EXPECT_EQ(c.alpha, IUUTI_StrIsAlpha(c.text));
    EXPECT_EQ(c.hexa, IUUTI_StrIsHexa(c.text));
    EXPECT_EQ(c.alnum, IUUTI_StrIsAlphanum(c.text));
  }
}

// Two characters fill a byte, high half first, and a character that is no hex digit counts as
// zero, so "1G" gives 0x10. An odd last digit leaves the low half zero: "0aF" ends in 0xF0. After
// an even count one more byte is cleared, and the buffer must have room for it.
TEST(StringToHex, PacksTwoDigitsAByteAndClearsTheByteBehindAnEvenRun) {
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;  // what the call writes, cleared byte included
  };
  const Case cases[] = {
      {"0aF", {0x0A, 0xF0}},
      {"1G", {0x10, 0x00}},
      {"", {0x00}},
      {"f", {0xF0}},
      {"00FF7e", {0x00, 0xFF, 0x7E, 0x00}},
      {"x-", {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    unsigned char out[16];
    // The filler differs from each expected byte, so the byte right behind the result shows
    // whether the call went too far.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(static_cast<int>(std::strlen(c.text)), IUUTI_StringToHex(out, c.text));
    EXPECT_EQ(c.bytes, std::vector<unsigned char>(out, out + c.bytes.size()));
    EXPECT_EQ(0xEE, out[c.bytes.size()]) << "wrote past the bytes it owes";
  }
}

TEST(HexToString, WritesUpperCaseDigitsAndTheInverseRoundTrips) {
  const unsigned char bytes[] = {0x0A, 0xF0};
  char out[8];
  EXPECT_EQ(2, IUUTI_HexToString(out, bytes, 2));
  EXPECT_STREQ("0AF0", out);

  const char* code = "0123456789ABCDEF00";
  // 18 digits pack into 9 bytes, and the cleared byte behind them makes ten.
  unsigned char packed[10];
  IUUTI_StringToHex(packed, code);
  char back[19];
  EXPECT_EQ(9, IUUTI_HexToString(back, packed, 9));
  EXPECT_STREQ(code, back);
}

// The table of the polynomial 0x07, computed bit by bit.
unsigned char PolynomialEntry(unsigned i) {
  unsigned c = i;
  // The polynomial is folded in whenever the bit shifted out was set. For i = 1, seven shifts give
  // 0x80 and the eighth gives 0x07.
  for (int bit = 0; bit < 8; ++bit) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
  return static_cast<unsigned char>(c);
}

TEST(CrcTable, FollowsThePolynomialExceptEntry2F) {
  std::vector<unsigned> differing;
  for (unsigned i = 0; i < 256; ++i) {
    if (IUUTI_crcArray[i] != PolynomialEntry(i)) differing.push_back(i);
  }
  EXPECT_EQ(std::vector<unsigned>{0x2F}, differing);
  EXPECT_EQ(0xCD, PolynomialEntry(0x2F));
  EXPECT_EQ(0xCB, IUUTI_crcArray[0x2F]);
}

// The table is applied before each further byte is mixed in, but not after the last. For 61 62 63:
// entry 0x61 is 0x20, with 0x62 that is 0x42, whose entry 0xC9 with 0x63 gives AA. A single byte
// is therefore its own check value.
TEST(ComputeCRC8, StepsTheTableBetweenBytes) {
  struct Case {
    std::vector<unsigned char> data;
    const char* check;
  };
  const Case cases[] = {
      {{0x61, 0x62, 0x63}, "AA"},
      {{0x2F, 0x00}, "CB"},  // the departing entry; the polynomial alone gives CD
      {{0x61}, "61"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "00"},
      {{0x01, 0x00}, "07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    char out[3] = {'?', '?', '?'};
    IUUTI_ComputeCRC8(c.data.data(), static_cast<int>(c.data.size()), out);
    EXPECT_STREQ(c.check, out);
  }
}

TEST(CheckCodeCRC, AcceptsOnlyEighteenDigitsWithTheirCheckValue) {
  const std::string good = iutest::CodeWithCheck("0123456789ABCDEF");
  ASSERT_EQ(18u, good.size());
  std::string lower = good;
  lower[16] = static_cast<char>(std::tolower(lower[16]));
  lower[17] = static_cast<char>(std::tolower(lower[17]));
  std::string wrong = good;
  // The changed character is still a hex digit, so this code can fail only on its check value.
  wrong[17] = wrong[17] == '0' ? '1' : '0';
  std::string badDigit = good;
  badDigit[3] = 'G';

  struct Case {
    std::string code;
    int ok;
  };
  const Case cases[] = {
      {good, 1},
      {lower, 1},
      {"000000000000000000", 1},  // the placeholder of a new section
      {wrong, 0},
      {good.substr(0, 17), 0},
      {good + "0", 0},
      {badDigit, 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + c.code);
    EXPECT_EQ(c.ok, IUUTI_CheckCodeCRC(c.code.c_str()));
  }
}

}  // namespace

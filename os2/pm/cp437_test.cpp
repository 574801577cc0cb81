// Code page 437: every byte and back.
#include "os2/pm/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, CharactersOfTheCodePage) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  } cases[] = {
      {'A', U'A'},   {' ', U' '},   {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9C, U'\u00A3'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDA, U'\u250C'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
      {0x00, 0}, {0x0A, 0}, {0x1B, 0}, {0x7F, 0},  // control characters have no glyph here
  };
  for (const Case& c : cases) EXPECT_EQ(os2::pm::Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
}

TEST(Cp437, EveryPrintableByteComesBack) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(os2::pm::UnicodeToCp437(os2::pm::Cp437ToUnicode(static_cast<unsigned char>(b))), b) << b;
  }
  EXPECT_EQ(os2::pm::UnicodeToCp437(U'\u20AC'), 0);  // the euro sign is not in code page 437
  EXPECT_EQ(os2::pm::UnicodeToCp437(U'\n'), 0);
}

}  // namespace

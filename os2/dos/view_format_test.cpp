// The names of the view's journal lines, which the programs write and the host reads back.
#include "os2/dos/view_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ViewFormatTest, EscapesWhatWouldSplitALine) {
  auto round_trip = [](const std::string& name, const std::string& line) {
    EXPECT_EQ(os2::view::EscapeInLine(name), line);
    std::string back;
    EXPECT_TRUE(os2::view::UnescapeInLine(line, back) && back == name) << line;
  };
  round_trip("NETWARE/NET.CFG", "NETWARE/NET.CFG");
  round_trip("100%", "100%25");
  round_trip("A\tB\nC\rD", "A%09B%0AC%0DD");
  round_trip(std::string("\x7f\x01 ~", 4), "%7F%01 ~");
  round_trip("\xc3\xa9", "\xc3\xa9");  // bytes above DEL are a name's own
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  std::string back;
  ASSERT_TRUE(os2::view::UnescapeInLine(os2::view::EscapeInLine(every), back));
  EXPECT_EQ(back, every);
  ASSERT_TRUE(os2::view::UnescapeInLine("%0a%7f", back));  // either case of the hex digits
  EXPECT_EQ(back, "\n\x7f");
}

TEST(ViewFormatTest, AMalformedEscapeIsRefused) {
  // Only two hex digits make an escape: no sign, blank or a third of a byte.
  for (const char* line : {"%", "A%", "A%4", "%zz", "%4g", "% 1", "%+1", "%-1", "%\t1"}) {
    std::string out;
    EXPECT_FALSE(os2::view::UnescapeInLine(line, out)) << line;
  }
}

TEST(ViewFormatTest, MarkersAreTheNameBehindThePrefix) {
  EXPECT_EQ(os2::view::MarkerName("NET.CFG"), ":deleted:NET.CFG");
  EXPECT_TRUE(os2::view::IsMarker(":deleted:NET.CFG"));
  EXPECT_FALSE(os2::view::IsMarker("NET.CFG"));
  EXPECT_FALSE(os2::view::IsMarker(":deleted"));
}

}  // namespace

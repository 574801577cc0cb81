#include "host/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvhost {
namespace {

TEST(MaskCodes, HidesEveryCodeAndNothingElse) {
  EXPECT_EQ(MaskCodes("Link Driver KVRAD\r\n encoded_name    0123456789ABCDEFB1\r\n station_name    DESK0042\r\n"),
            "Link Driver KVRAD\r\n encoded_name    ******************\r\n station_name    DESK0042\r\n");
  // In a diff, with '=' between keyword and value, in capitals, and as the last line.
  EXPECT_EQ(MaskCodes("-  ENCODED_NAME = abc\n+ encoded_name\tdef"), "-  ENCODED_NAME = ***\n+ encoded_name\t***");
  EXPECT_EQ(MaskCodes(" encoded_namex 123\n"), " encoded_namex 123\n");
  EXPECT_EQ(MaskCodes(" encoded_nam\n encoded_name\n encoded_name =  \r\n"), " encoded_nam\n encoded_name\n encoded_name =  \r\n");
  // What the exits read as the code line: a backslash restarts the keyword.
  EXPECT_EQ(MaskCodes("- x\\encoded_name 4B1C3E5A7D2F9E0191\r\n"), "- x\\encoded_name ******************\r\n");
}

TEST(MaskCodes, HoldsCodesTellsWhetherMaskingChangesTheText) {
  for (const std::string& text : {std::string(" encoded_name    0123456789ABCDEFB1\r\n"), std::string("+ENCODED_NAME=1"),
                                 std::string(" encoded_name *1*\r\n"), std::string(" encoded_name ***\r\n"),
                                 std::string(" encoded_name\r\n"), std::string(" encoded_namex 1\r\n"), std::string("")})
    EXPECT_EQ(HoldsCodes(text), MaskCodes(text) != text) << text;
  // With runs of hex digits as long as a code, and the exits' spellings of the code line.
  for (const std::string& text : {std::string("; 4B1C3E5A7D2F9E0191\r\n"), std::string("- x\\encoded_name 1\r\n"),
                                 std::string(" node_address 4000000000AB\r\n"), std::string("\tencoded_name\t12\n")})
    EXPECT_EQ(HoldsCodes(text), MaskCodes(text) != text) << text;
}

// Every answers line that names the code field, whatever its verb, and every run of hex digits
// as long as a code in any line: what the summary and the JSON document quote of the answers.
TEST(MaskedAnswerLines, NoQuotedLineShowsACode) {
  const std::string code = "4B1C3E5A7D2F9E0191";
  const std::vector<std::string> lines = MaskedAnswerLines(
      "# the code\ntype 8301 " + code + "\nselect 8301 " + code + "\ntype 8306 " + code + "\ntype 830 " + code +
      "\ntype  8301 " + code + "\ntype 8301 4B1C\ncheck 8302 on\ntype 7107 DESK0042\r\n");
  const std::vector<std::string> expected = {
      "# the code", "type 8301 ******************", "select 8301 ******************", "type 8306 ******************",
      "type 830 ******************", "type  8301 ******************", "type 8301 ****", "check 8302 on", "type 7107 DESK0042"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace kvhost

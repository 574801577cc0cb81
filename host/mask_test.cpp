#include "host/mask.h"

#include <gtest/gtest.h>

namespace kvhost {
namespace {

TEST(MaskCodes, HidesEveryCodeAndNothingElse) {
  EXPECT_EQ(MaskCodes("Link Driver KVRAD\r\n encoded_name    0123456789ABCDEFB1\r\n station_name    DESK0042\r\n"),
            "Link Driver KVRAD\r\n encoded_name    ******************\r\n station_name    DESK0042\r\n");
  // In a diff, with '=' between keyword and value, in capitals, and as the last line.
  EXPECT_EQ(MaskCodes("-  ENCODED_NAME = abc\n+ encoded_name\tdef"), "-  ENCODED_NAME = ***\n+ encoded_name\t***");
  EXPECT_EQ(MaskCodes(" encoded_namex 123\n"), " encoded_namex 123\n");
  EXPECT_EQ(MaskCodes(" encoded_nam\n encoded_name\n encoded_name =  \r\n"), " encoded_nam\n encoded_name\n encoded_name =  \r\n");
}

TEST(MaskCodes, HoldsCodesTellsWhetherMaskingChangesTheText) {
  for (const std::string& text : {std::string(" encoded_name    0123456789ABCDEFB1\r\n"), std::string("+ENCODED_NAME=1"),
                                 std::string(" encoded_name *1*\r\n"), std::string(" encoded_name ***\r\n"),
                                 std::string(" encoded_name\r\n"), std::string(" encoded_namex 1\r\n"), std::string("")})
    EXPECT_EQ(HoldsCodes(text), MaskCodes(text) != text) << text;
}

}  // namespace
}  // namespace kvhost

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
}

}  // namespace
}  // namespace kvhost

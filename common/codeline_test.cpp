#include "common/codeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/iureuse.h"

namespace {

constexpr char kCode[] = "4B1C3E5A7D2F9E0191";

// Every spelling of the code line the exits' parser reads as one, and a few near ones: what it
// reads as the code line, the mask hides, in NET.CFG and in a diff of it, whatever the mark.
TEST(CodeLine, WhatTheExitsReadAsTheCodeLineIsMasked) {
  struct Case {
    std::string line;
    bool exits_read_it;  // ParseParamLine gives the keyword encoded_name
  };
  const std::string c = kCode;
  const Case cases[] = {
      {" encoded_name    " + c + "\r\n", true},
      {"encoded_name " + c + "\n", true},
      {"   ENCODED_NAME=" + c + "\n", true},
      {" Encoded_Name = = " + c + "\n", true},
      {" x\\encoded_name " + c + "\n", true},  // a backslash restarts the keyword
      {" a\\b c\\encoded_name " + c + "\n", false},  // the blank ends the keyword "b" before it
      {"\\encoded_name\\encoded_name " + c + "\n", true},
      {"\n encoded_name " + c + "\n", true},
      {" encoded_name " + c + " ; the operator's\n", true},
      // Tabs, which the exits' reader takes into the keyword: no code line of theirs, a code all
      // the same.
      {"\tencoded_name\t" + c + "\n", false},
      {" encoded_name\t" + c + "\n", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.line));
    char keyword[IUCFG_WORK_SIZE], value[IUCFG_WORK_SIZE];
    const bool read = ParseParamLine(k.line.c_str(), keyword, value) == 1 && ::strcasecmp(keyword, KV_CODE_KEYWORD) == 0;
    EXPECT_EQ(read, k.exits_read_it);
    if (read) {
      EXPECT_TRUE(KV_IsCodeLine(k.line));
      EXPECT_NE(std::string(value).find(c), std::string::npos) << value;
    }
    for (const std::string mark : {"", "-", "+", " "}) {
      const std::string shown = KV_MaskCodes("Link Driver KVRAD\r\n" + mark + k.line + " station_name DESK0042\r\n");
      EXPECT_EQ(shown.find(c), std::string::npos) << shown;
      EXPECT_EQ(shown.find("4B1C"), std::string::npos) << shown;
      EXPECT_NE(shown.find("DESK0042"), std::string::npos) << shown;
      EXPECT_NE(shown.find("Link Driver KVRAD"), std::string::npos) << shown;
    }
  }
}

// A code line with a short value, which is no run of hex digits as long as a code: masked as the
// code line it is. A line that only looks like one is shown as it is.
TEST(CodeLine, TheCodeLineIsMaskedWhateverItsValueAndNothingElseIs) {
  EXPECT_EQ(KV_MaskCodes(" x\\encoded_name ABC\r\n"), " x\\encoded_name ***\r\n");
  EXPECT_EQ(KV_MaskCodes("- encoded_name = zz 9\n"), "- encoded_name = ** *\n");
  EXPECT_EQ(KV_MaskCodes(" encoded_namex 123\n station_name DESK0042\n node address 40000000AB01\n"),
            " encoded_namex 123\n station_name DESK0042\n node address 40000000AB01\n");
  EXPECT_EQ(KV_MaskCodes("REM encoded_name 4B1C3E5A7D2F9E0191\n"), "REM encoded_name ******************\n");
}

TEST(CodeLine, RunsOfHexDigitsAsLongAsACodeAreMasked) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"type 8306 4B1C3E5A7D2F9E0191", "type 8306 ******************"},
      {"select 8301 4B1C3E5A7D2F9E0191FF", "select 8301 ********************"},
      {"a 4B1C3E5A7D2F9E019 b", "a 4B1C3E5A7D2F9E019 b"},  // 17 digits: no code
      {"type 7117 40000000ab01", "type 7117 40000000ab01"},
      {"x4B1C3E5A7D2F9E0191y", "x******************y"},
      {"", ""},
  };
  for (Case& c : cases) {
    std::string s = c.in;
    KV_MaskCodeRuns(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace

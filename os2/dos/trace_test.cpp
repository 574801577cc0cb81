/*
 * Checks the trace text exactly, both as lines on standard error and as quoted strings. One helper
 * sets OS2_TRACE, captures what two direct traces and one real call print, and hands the text back
 * for comparison. The variable is read at every call, so one test can switch settings.
 */
#include "os2/dos/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

class TraceTest : public os2test::MachineTest {
 protected:
  std::string Traced(const char* setting) {
    os2test::SetEnv("OS2_TRACE", setting);
    // Trace writes straight to the descriptor, which this capture redirects.
    testing::internal::CaptureStderr();
    os2::Trace("WinPostMsg(%u) = %d", 7u, 1);
    os2::Trace("os2: already prefixed");
    FILESTATUS3 info;
    DosQueryPathInfo("C:\\MISSING", FIL_STANDARD, &info, sizeof info);
    ::unsetenv("OS2_TRACE");
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(TraceTest, LinesOnlyWhenSwitchedOn) {
  EXPECT_EQ(Traced(nullptr), "");
  EXPECT_EQ(Traced("0"), "");
  std::string expected =
      "os2: WinPostMsg(7) = 1\n"
      "os2: already prefixed\n"
      "os2: DosQueryPathInfo(\"C:\\\\MISSING\", 1) = 2 (size 0, attributes 0x0)\n";
  EXPECT_EQ(Traced("1"), expected);
  EXPECT_EQ(Traced("yes"), expected);
}

TEST(TraceText, KeepsALineOneLine) {
  EXPECT_EQ(os2::TraceText("C:\\NET.CFG"), "\"C:\\\\NET.CFG\"");
  // Control bytes become two hex digits, so in \x0ab the b is the text's own letter.
  EXPECT_EQ(os2::TraceText("a\nb\r\"c\"\x1a"), "\"a\\x0ab\\x0d\\\"c\\\"\\x1a\"");
  EXPECT_EQ(os2::TraceText(nullptr), "null");
}

}  // namespace

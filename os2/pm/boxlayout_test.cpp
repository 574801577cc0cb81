// Message boxes on terminals of different sizes: the exits' longest messages fit, a small screen
// scrolls.
#include "os2/pm/boxlayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The longest messages of the exits are readable whole in an 80 x 25 terminal: no scrolling.
TEST(LayoutMessageBox, LongestMessagesOfTheExitsFitEightyByTwentyFive) {
  const std::string directory = "C:\\" + std::string(1021, 'D');  // 1024 characters, no blank
  const std::string texts[] = {
      "The installation program can not find a full Wireless section in the NET.CFG. Install "
      "Workstation Software for NetWare Base before installing Workstation Security For NetWare Base.",
      "Incorrect Universally Administered Address (UAA) in C:\\KVRADVPD.DAT. It must be 12 "
      "hexadecimal characters (0 through 9 and A through F)",
      "WARNING :   The directory path of LSL.SYS Device Driver could not be located.\nThis file is "
      "copied in the Kovrad Wireless LAN installation directory " + directory + "\\",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    os2::pm::MessageBoxRequest box{"Installation Warning", text, MB_OK | MB_WARNING | MB_MOVEABLE, nullptr};
    os2::pm::BoxLayout l = os2::pm::LayoutMessageBox(box, 80, 25);
    EXPECT_LE(l.cols, 80);
    EXPECT_LE(l.rows, 25);
    EXPECT_EQ(l.textRows, static_cast<int>(l.lines.size()));
    std::size_t chars = 0;
    for (const std::string& line : l.lines) {
      EXPECT_LE(static_cast<int>(line.size()), l.cols - l.textCol - 2);
      chars += line.size();
    }
    EXPECT_GE(chars + l.lines.size(), text.size() - 4);  // only blanks at the breaks are gone
  }
}

TEST(LayoutMessageBox, SmallScreenScrollsInsteadOfOverflowing) {
  os2::pm::MessageBoxRequest box{"Title", std::string(600, 'x'), MB_OK | MB_ERROR, nullptr};
  os2::pm::BoxLayout l = os2::pm::LayoutMessageBox(box, 30, 10);
  EXPECT_LE(l.cols, 30);
  EXPECT_EQ(l.rows, 10);
  EXPECT_EQ(l.textRows, 5);
  EXPECT_GT(static_cast<int>(l.lines.size()), l.textRows);
}

}  // namespace

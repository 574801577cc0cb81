// Word wrapping of message and help texts.
#include "os2/pm/textwrap.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// The table pins the wrapping of texts at a given width: where lines break, how long words are
// cut, and what becomes of blanks, tabs and carriage returns.
TEST(WrapText, BreaksAtBlanksAndCutsLongWords) {
  struct Case {
    const char* text;
    int width;
    // An empty string stands for an empty line inside the text, so "a\n\nb" gives three lines,
    // while an empty text gives no line at all. Width 0 is handled as 1.
    Lines lines;
  } cases[] = {
      {"", 10, {}},
      {"short", 10, {"short"}},
      {"one two three", 7, {"one two", "three"}},
      {"FATAL ERROR:   Current process is cancelled.", 40, {"FATAL ERROR:   Current process is", "cancelled."}},
      {"FATAL ERROR:   Current process is cancelled.", 20, {"FATAL ERROR:", "Current process is", "cancelled."}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"dir C:\\NETWARE\\DRIVERS\\", 8, {"dir", "C:\\NETWA", "RE\\DRIVE", "RS\\"}},
      {"first line\nsecond", 20, {"first line", "second"}},
      {"a\n\nb", 20, {"a", "", "b"}},
      {"will be created.\n", 40, {"will be created."}},
      {"Fatal Error: NET.CFG cannot be created. ", 40, {"Fatal Error: NET.CFG cannot be created."}},
      {"tab\there", 20, {"tab here"}},
      {"cr\r\nlf", 20, {"cr", "lf"}},
      {"  indented", 20, {"  indented"}},
      {"x", 0, {"x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os2::pm::WrapText(c.text, c.width), c.lines) << '"' << c.text << "\" in " << c.width;
  }
}

}  // namespace

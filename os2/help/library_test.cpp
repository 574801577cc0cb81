// Help libraries: what parses, what does not and why, and reading one by its OS/2 name.
#include "os2/help/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os2/help/help.h"
#include "tests/support/pmtest.h"

namespace {

using os2::help::HelpLibrary;
using Lines = std::vector<std::string>;

// The text mixes CR LF ends, a comment, blank lines and panel ids out of order, so one parse
// covers the joining, separating and unescaping rules together.
TEST(ParseHelpLibrary, PanelsAndParagraphs) {
  const std::string text =
      "KVHLP 1\r\n"
      ":* comment\r\n"
      ":title The library\r\n"
      "\r\n"
      ":panel 7106 Network name\r\n"
      "First line\r\n"
      "joined to it.\r\n"
      "\r\n"
      "\r\n"
      "Second paragraph.\r\n"
      "- an item\r\n"
      "- another\r\n"
      "  indented\r\n"
      "::colon at the start\r\n"
      "\r\n"
      ":panel 65535\r\n"
      ":panel 1 Empty panel\r\n"
      "\r\n";
  HelpLibrary lib;
  std::string error;
  ASSERT_TRUE(os2::help::ParseHelpLibrary(text, lib, error)) << error;
  EXPECT_EQ(lib.title, "The library");
  // Must come before the lookups below: operator[] on a map adds a missing panel, which would
  // change the count.
  ASSERT_EQ(lib.panels.size(), 3u);
  EXPECT_EQ(lib.panels[7106].title, "Network name");
  // Two empty lines in a row give a single "", and the one before the next :panel gives none. The
  // "::" line follows the indented line directly, so it joins that entry with one blank and loses
  // one colon.
  EXPECT_EQ(lib.panels[7106].paragraphs, (Lines{"First line joined to it.", "", "Second paragraph.", "- an item",
                                                "- another", "  indented :colon at the start"}));
  EXPECT_EQ(lib.panels[65535].title, "");
  // An empty line with no text before it leaves no entry.
  EXPECT_TRUE(lib.panels[1].paragraphs.empty());
}

// The NUL case passes a length because a plain C string would stop at the NUL. The last case is 8
// + 1048576 bytes, 8 over the limit, and its error has no line number.
TEST(ParseHelpLibrary, MalformedLibrariesNameTheLine) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "line 1: not a help library (the first line must be \"KVHLP 1\")"},
      {"KVHLP 2\n", "line 1: not a help library (the first line must be \"KVHLP 1\")"},
      {"KVHLP 1\n:panel 1 A\n:bold x\n", "line 3: unknown command \":bold\""},
      {"KVHLP 1\n:panel 0 A\n", "line 2: panel id \"0\" is not a number from 1 to 65535"},
      {"KVHLP 1\n:panel 65536 A\n", "line 2: panel id \"65536\" is not a number from 1 to 65535"},
      {"KVHLP 1\n:panel x A\n", "line 2: panel id \"x\" is not a number from 1 to 65535"},
      {"KVHLP 1\n:panel 5 A\n:panel 5 B\n", "line 3: panel 5 is defined twice"},
      {"KVHLP 1\ntext\n", "line 2: text before the first :panel"},
      {"KVHLP 1\n:panel 5 A\n:title T\n", "line 3: :title after the first panel"},
      {std::string("KVHLP 1\n:panel 5 A\nab\0c\n", 22), "line 3: a NUL byte"},
      {"KVHLP 1\n" + std::string(1u << 20, 'x'), "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    HelpLibrary lib;
    std::string error;
    EXPECT_FALSE(os2::help::ParseHelpLibrary(c.text, lib, error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(lib.panels.empty());
  }
}

TEST(LoadHelpLibrary, OpenAndReadErrorsAreTold) {
  pmtest::Session s;
  // Also creates the parent HELP, where the next two files go; DIR.HLP itself is a folder.
  std::filesystem::create_directories(s.dir() + "/root/c/HELP/DIR.HLP");
  pmtest::WriteFile(s.dir() + "/root/c/HELP/GOOD.HLP", "KVHLP 1\n:panel 1 One\nText.\n");
  pmtest::WriteFile(s.dir() + "/root/c/HELP/BAD.HLP", "not a library\n");
  struct Case {
    const char* name;
    ULONG rc;
  } cases[] = {
      {"C:\\HELP\\GOOD.HLP", NO_ERROR},
      {"c:\\help\\good.hlp", NO_ERROR},  // OS/2 names match without regard to case
      {"C:\\HELP\\MISSING.HLP", HMERR_OPEN_LIB_FILE},
      {"Z:\\HELP\\GOOD.HLP", HMERR_OPEN_LIB_FILE},
      {"", HMERR_OPEN_LIB_FILE},
      {"C:\\HELP\\BAD.HLP", HMERR_READ_LIB_FILE},
      {"C:\\HELP\\DIR.HLP", HMERR_OPEN_LIB_FILE},  // a folder cannot be opened as a file
  };
  for (const Case& c : cases) {
    HelpLibrary lib;
    std::string error;
    ULONG rc = os2::help::LoadHelpLibrary(c.name, lib, error);
    EXPECT_EQ(rc, c.rc) << c.name << ": " << error;
    if (rc == NO_ERROR) {
      // Unlike operator[], at() throws if panel 1 is missing instead of adding an empty one.
      EXPECT_EQ(lib.panels.at(1).paragraphs, Lines{"Text."});
    } else {
      // Only the presence of a reason is checked, not its wording.
      EXPECT_NE(error, "") << c.name;
    }
  }
}

}  // namespace

// The script's lines: each verb with its arguments, and the lines that cannot be played.
#include "os2/pm/script.h"

#include <gtest/gtest.h>

namespace {

using os2::pm::Key;
using os2::pm::ScriptAction;

TEST(ParseScriptLine, VerbsAndTheirArguments) {
  struct Case {
    const char* line;
    ScriptAction::Verb verb;
    USHORT id;
    const char* text;
    bool on;
    Key key;
  } cases[] = {
      {"type 7106 SALES01", ScriptAction::Type, 7106, "SALES01", false, Key::Enter},
      {"type 7106  two  blanks ", ScriptAction::Type, 7106, " two  blanks ", false, Key::Enter},
      {"type 7106", ScriptAction::Type, 7106, "", false, Key::Enter},
      {"type 7106\r", ScriptAction::Type, 7106, "", false, Key::Enter},
      {"select 7108 United States", ScriptAction::Select, 7108, "United States", false, Key::Enter},
      {"check 7101 on", ScriptAction::Check, 7101, "", true, Key::Enter},
      {"check 7101 off", ScriptAction::Check, 7101, "", false, Key::Enter},
      {"press 0", ScriptAction::Press, 0, "", false, Key::Enter},
      {"press 65535", ScriptAction::Press, 65535, "", false, Key::Enter},
      {"key backtab", ScriptAction::KeyPress, 0, "", false, Key::BackTab},
      {"key f1", ScriptAction::KeyPress, 0, "", false, Key::F1},
      {"close", ScriptAction::Close, 0, "", false, Key::Enter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptAction a;
    ASSERT_TRUE(os2::pm::ParseScriptLine(c.line, 5, a));
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.line, 5);
    EXPECT_EQ(a.verb, c.verb);
    EXPECT_EQ(a.id, c.id);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.on, c.on);
    EXPECT_EQ(a.key, c.key);
  }
}

TEST(ParseScriptLine, LinesThatCannotBePlayed) {
  struct Case {
    std::string line, error;
  } cases[] = {
      {"Type 7106 x", "unknown action \"Type\""},
      {" type 7106 x", "unknown action \"\""},
      {"type", "type needs a control id"},
      {"type x12 a", "control id \"x12\" is not a decimal number from 0 to 65535"},
      {"press 65536", "control id \"65536\" is not a decimal number from 0 to 65535"},
      {"press -1", "control id \"-1\" is not a decimal number from 0 to 65535"},
      {"press 7102 now", "control id \"7102 now\" is not a decimal number from 0 to 65535"},
      {"check 7101 yes", "check takes on or off, not \"yes\""},
      {"check 7101", "check takes on or off, not \"\""},
      {"key enter ", "unknown key \"enter \" (enter, esc, tab, backtab, f1)"},
      {"key", "unknown key \"\" (enter, esc, tab, backtab, f1)"},
      {"close now", "close takes no arguments"},
      {std::string("type 7106 a\0b", 13), "the line holds a NUL byte"},
  };
  for (const Case& c : cases) {
    ScriptAction a;
    ASSERT_TRUE(os2::pm::ParseScriptLine(c.line, 1, a)) << c.line;
    EXPECT_EQ(a.error, c.error) << c.line;
  }
}

TEST(ParseScript, CommentsAndEmptyLinesArePassedOverButCounted) {
  auto actions = os2::pm::ParseScript("# comment\n\ntype 7106 A\r\n#\npress 7102\n  \t \n");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].line, 3);
  EXPECT_EQ(actions[0].text, "A");
  EXPECT_EQ(actions[1].line, 5);
  EXPECT_EQ(actions[1].verb, ScriptAction::Press);
  EXPECT_TRUE(os2::pm::ParseScript("").empty());
}

}  // namespace

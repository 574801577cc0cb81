// The script's lines: each verb with its arguments, and the lines that cannot be played.
#include "os2/pm/script.h"

#include <gtest/gtest.h>

namespace {

using os2::pm::Key;
using os2::pm::ScriptAction;

// These tests pin how a script's text becomes actions. ParseScriptLine takes one line and its
// number, and fills a ScriptAction with either the verb and its arguments or an error text. The
// first three tests feed it tables of good lines, faulty lines and lines that carry a code which
// no error may repeat. The last test runs ParseScript over a whole text and checks which lines
// yield actions and how they are numbered.
TEST(ParseScriptLine, VerbsAndTheirArguments) {
  // A row also states the fields its verb does not use: id 0, empty text, off and Key::Enter, so a
  // parser that disturbs them fails. Just one blank separates the id from the text, so "type 7106
  // two  blanks " keeps its second blank and its trailing one.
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
    // A fresh action for each row, so no field can pass on a value left by the row before.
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
  // The line is a std::string because one row holds a NUL: the explicit length 13 keeps the "\0b"
  // that a plain C string would lose.
  struct Case {
    std::string line, error;
  } cases[] = {
      {"Type 7106 x", "unknown action \"Type\" (type, select, check, press, key, close)"},
      {" type 7106 x", "unknown action (type, select, check, press, key, close)"},
      {"type", "type needs a control id"},
      {"type x12 a", "the control id is not a decimal number from 0 to 65535"},
      {"press 65536", "the control id is not a decimal number from 0 to 65535"},
      {"press -1", "the control id is not a decimal number from 0 to 65535"},
      {"press 7102 now", "press takes a control id and nothing after it"},
      {"press 7102\t",
       "the control id is not a decimal number from 0 to 65535 (one blank separates the action and its arguments, "
       "not a tab)"},
      {"check 7101 yes", "check takes on or off, not \"yes\""},
      {"check 7101", "check takes on or off"},
      {"key enter ", "unknown key (enter, esc, tab, backtab, f1)"},
      {"key entr", "unknown key \"entr\" (enter, esc, tab, backtab, f1)"},
      {"key", "unknown key (enter, esc, tab, backtab, f1)"},
      {"close now", "close takes no arguments"},
      {std::string("type 7106 a\0b", 13), "the line holds a NUL byte"},
  };
  for (const Case& c : cases) {
    ScriptAction a;
    // The call returns true for a faulty line too; the fault is told by the error text alone.
    ASSERT_TRUE(os2::pm::ParseScriptLine(c.line, 1, a)) << c.line;
    EXPECT_EQ(a.error, c.error) << c.line;
  }
}

// A tab where a blank belongs, or a text on the wrong line, must not put a typed value (the
// security code above all) into the error, which the transcript, kvhost's standard error and
// its JSON document carry.
TEST(ParseScriptLine, ErrorsNeverQuoteTheTextOfTheLine) {
  const std::string code = "4B1C3E5A7D2F9E0191";
  const std::string lines[] = {
      "type 8301\t" + code,     "type\t8301\t" + code, "type\t8301 " + code, "press 8301 " + code,
      "press 8301\t" + code,    "press " + code,        "select\t8302 " + code, "check 8301 " + code,
      "check 8301\t" + code,    "key " + code,          "key\t" + code,         code,
      "type " + code + " 8301", "Type 8301 " + code,    "close\t" + code,       "4B1C " + code,
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ScriptAction a;
    ASSERT_TRUE(os2::pm::ParseScriptLine(line, 1, a));
    // Each line must be refused, or the search below would pass on an empty error.
    EXPECT_NE(a.error, "");
    // Slides a window of four characters over the code, offsets 0 to 14 for its 18 characters, so
    // an error that quotes just a part of it is caught as well.
    for (std::size_t at = 0; at + 4 <= code.size(); ++at)
      EXPECT_EQ(a.error.find(code.substr(at, 4)), std::string::npos) << a.error;
  }
}

TEST(ParseScript, CommentsAndEmptyLinesArePassedOverButCounted) {
  auto actions = os2::pm::ParseScript("# comment\n\ntype 7106 A\r\n#\npress 7102\n  \t \n");
  // Stops the test here on a wrong count, since the lines below index both actions.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].line, 3);
  EXPECT_EQ(actions[0].text, "A");
  EXPECT_EQ(actions[1].line, 5);
  EXPECT_EQ(actions[1].verb, ScriptAction::Press);
  EXPECT_TRUE(os2::pm::ParseScript("").empty());
}

}  // namespace

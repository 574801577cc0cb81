// The headless script: the actions a person would take at the dialogs, one a line.
//
//   type ID TEXT      focus entry field ID, clear it and type TEXT (its text limit applies)
//   select ID TEXT    drop list ID down and pick the item whose text is exactly TEXT
//   check ID on|off   click check box ID if its state differs
//   press ID          press push button ID (a help button asks for help)
//   key NAME          a key on the focused control: enter, esc, tab, backtab, f1
//   close             close the dialog from its system menu
//
// A line that begins with '#' and a blank line (empty, or blanks and tabs only) are passed
// over. Verb and arguments are separated by one blank; the last argument is the rest of the line, blanks included (a
// carriage return before the line feed is not part of it). A missing TEXT is the empty text.
// Control identifiers are decimal, 0 to 65535.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os2/pm/keys.h"
#include "os2/pm/pmdef.h"

namespace os2::pm {

struct ScriptAction {
  enum Verb { Type, Select, Check, Press, KeyPress, Close } verb = Close;
  int line = 0;      // 1-based line number in the script
  USHORT id = 0;     // type, select, check, press
  std::string text;  // type, select
  bool on = false;   // check
  Key key = Key::Enter;  // key
  std::string error;     // not empty: the line cannot be played, and why
};

// Parses one line (without its line end). False for a comment or an empty line.
bool ParseScriptLine(std::string_view line, int number, ScriptAction& action);

// Splits a script into its actions, comments and empty lines left out.
std::vector<ScriptAction> ParseScript(std::string_view text);

}  // namespace os2::pm

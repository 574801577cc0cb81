// What became of one exit of an installation, read from its return code, the command it
// posted to the owner window and the structure of its transcript.
#pragma once

#include <string>
#include <vector>

#include "host/json.h"

namespace kvhost {

struct Outcome {
  enum Kind { Completed, Cancelled, Failed, Unusable } kind = Completed;
  std::string why;  // for a person: the exit's message, the answers line at fault, ...
  int line = 0;     // the answers line that led to it (1-based), 0 when none did
};

// A message box an exit showed, as its transcript tells it.
struct ShownMessage {
  std::string title, text;
  unsigned long style = 0;
};

// Every message box of a transcript, in the order they were shown.
std::vector<ShownMessage> MessagesOf(const std::string& transcript);

struct ExitRun {
  std::string name;
  int status = 0;               // the process's exit status (127: could not start)
  bool failure_posted = false;  // WM_COMMAND KV_CMD_EXIT_FAILED reached the owner window
  std::string transcript;       // its transcript, JSON Lines
  std::string answers;          // the answers file played, "" when interactive
  std::vector<std::string> answer_lines;  // the answers file's lines (for naming the one at fault)
};

// Classifies a finished exit. The wording of the exits' messages never decides: only the
// return code, the posted command, which events came in what order, the `line` of the events
// a script line caused, whether the dialog was shown, and the icon of a message box's style.
// The rules, in order:
//  1. Not started (127): failed.
//  2. A `script-error`: the answers are unusable (their line at fault is named).
//  3. Return code 0 and no failure posted: completed.
//  4. The box that ended the dialog: the `msgbox` just before the `dismiss`, with no user
//     action between them, of the same script line (or neither names one). With the error
//     icon the exit failed with that message; otherwise it failed after it (its text quoted).
//     A box the dialog went on after (the help boxes, a validation warning, which a `focus` on
//     the field follows) is never the one that ended it.
//  5. A `dismiss` without a `dialog`: stopped in its initialisation, without a message.
//  6. A `script-end`: the answers ran out. After a validation warning (a box of a script line
//     followed by a `focus` of the same line) that warning and its line are named.
//  7. A `dismiss`: cancelled, by the script line it names, or by the user.
//  8. No dialog at all (search): its last box with the error icon, else no message.
// The texts quote the exit's messages as they stand.
Outcome Classify(const ExitRun& run);

}  // namespace kvhost

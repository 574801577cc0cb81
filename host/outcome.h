// What became of one exit of an installation, read from its return code, the command it
// posted to the owner window and the structure of its transcript.
#pragma once

#include <string>
#include <vector>

#include "host/json.h"

namespace kvhost {

struct Outcome {
  // Interrupted is a cancel by the user (Ctrl-C), or the host being asked to end: it counts
  // as Cancelled (status 1, "cancelled" where only the four results are told) and says
  // "interrupted" where the verdict of the exit is shown.
  enum Kind { Completed, Cancelled, Failed, Unusable, Interrupted } kind = Completed;
  std::string why;  // for a person: the exit's message, the answers line at fault, ...
  int line = 0;     // the answers line that led to it (1-based), 0 when none did
  int control = 0;  // after a validation warning: the id of the field at fault, 0 otherwise
};

// A message box an exit showed, as its transcript tells it.
struct ShownMessage {
  std::string title, text;
  unsigned long style = 0;
};

// Every message box of a transcript, in the order they were shown.
std::vector<ShownMessage> MessagesOf(const std::string& transcript);

// The kind an Outcome counts as where only Completed, Cancelled, Failed and Unusable are told
// (exit statuses, --json "status"): Interrupted counts as Cancelled.
inline Outcome::Kind CountsAs(Outcome::Kind k) { return k == Outcome::Interrupted ? Outcome::Cancelled : k; }

struct ExitRun {
  std::string name;
  int status = 0;               // the process's exit status (127: could not start)
  bool failure_posted = false;  // WM_COMMAND KV_CMD_EXIT_FAILED reached the owner window
  std::string transcript;       // its transcript, JSON Lines
  std::string answers;          // the answers file played, "" when interactive
  std::vector<std::string> answer_lines;  // the answers file's lines (for naming the one at fault)
  int interrupt = 0;            // the signal that reached the host while the exit ran (SIGINT:
                                // Ctrl-C; SIGTERM, SIGHUP: the host was asked to end), 0 none
};

// Classifies a finished exit. The wording of the exits' messages never decides: only the
// return code, the posted command, which events came in what order, the `line` of the events
// a script line caused, whether the dialog was shown, and the icon of a message box's style.
// The rules, in order:
//  1. Not started (127): failed.
//  2. An interrupt reached the host while it ran, and it did not complete (a return code
//     other than 0, or a failure posted): interrupted, the signal named.
//  3. A `script-error`: the answers are unusable (their line at fault is named).
//  4. Return code 0 and no failure posted: completed.
//  5. The box that ended the dialog: the `msgbox` just before the `dismiss`, with no user
//     action between them, of the same script line (or neither names one). With the error
//     icon the exit failed with that message; otherwise it failed after it (its text quoted).
//     A box the dialog went on after (the help boxes, a validation warning, which a `focus` on
//     the field follows) is never the one that ended it.
//  6. A `dismiss` without a `dialog`: stopped in its initialisation, without a message.
//  7. A `script-end`: the answers ran out. After a validation warning (a box of a script line
//     followed by a `focus` of the same line) that warning and its line are named, and the
//     field the `focus` went back to is the control at fault.
//  8. A `dismiss`: cancelled, by the script line it names, or by the user.
//  9. No dialog at all (search): its last box with the error icon, else no message.
// The texts quote the exit's messages as they stand.
Outcome Classify(const ExitRun& run);

}  // namespace kvhost

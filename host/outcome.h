// What became of one exit of an installation, read from its return code, what it posted to
// the owner window and its transcript.
#pragma once

#include <string>
#include <vector>

#include "host/json.h"

namespace kvhost {

struct Outcome {
  enum Kind { Completed, Cancelled, Failed, Unusable } kind = Completed;
  std::string why;  // for a person: the fatal message, the warning and the answers line, ...
};

struct ExitRun {
  std::string name;
  int status = 0;          // the process's exit status (127: could not start)
  bool posted602 = false;  // WM_COMMAND 602 reached the owner window
  std::string transcript;  // its transcript, JSON Lines
  std::string answers;     // the answers file played, "" when interactive
  std::vector<std::string> answer_lines;  // the answers file's lines (for naming the one at fault)
};

// Classifies a finished exit. An exit that ended with 0 and posted nothing completed. Otherwise
// the transcript tells: a line of the answers that could not be played makes the answers
// unusable; a fatal or error message ends a failed exit; answers that ran out after a
// validation warning failed at the line that led to it; a Cancel, Esc or Close is a cancel.
Outcome Classify(const ExitRun& run);

}  // namespace kvhost

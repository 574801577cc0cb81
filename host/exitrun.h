// Running one exit of an installation as a process of its own, and what became of it.
#pragma once

#include <string>
#include <vector>

#include "host/install_plan.h"
#include "host/outcome.h"
#include "os2/pm/endpoint.h"

namespace kvhost {

// One line of the summary: an exit, what became of it and how long it took.
struct Row {
  std::string name;
  Outcome outcome;
  double seconds = 0;
  bool ran = false;
  std::vector<ShownMessage> messages;  // every message box it showed, in order
  std::string answers;                 // where its answers came from, "" when it asked at the terminal
  std::vector<std::string> notes;      // what the host found after it (kvdel: the files it left)
};

// Runs one exit to its end, in the log folder, with its answers (or the terminal), and tells
// what became of it from its return code, what it posted to owner and its transcript. The
// answers reach the exit through a sealed anonymous memory file (OS2_PM_SCRIPT names the
// exit's inherited descriptor of it), never through a file on disk; an exit without answers
// in an unattended installation plays the empty script. The answers' text in plan is cleared
// once the memory file holds it.
Row RunExit(const ExitStep& step, Plan& plan, os2::pm::Endpoint& owner);

}  // namespace kvhost

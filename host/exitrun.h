// Running one exit of an installation as a process of its own, and what became of it.
#pragma once

#include <string>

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
};

// Runs one exit to its end, in the log folder, with its answers (or the terminal), and tells
// what became of it from its return code, what it posted to owner and its transcript.
Row RunExit(const ExitStep& step, const Plan& plan, os2::pm::Endpoint& owner);

}  // namespace kvhost

// Test builds only (the tests' kvhost-cuttable and the unit tests of the apply): the host ends
// itself with SIGKILL at the Nth point where its apply or undo can be cut short, N given by
// KVHOST_TEST_KILL_AT, so that a test can stop it anywhere on the way. The shipped kvhost is
// linked without this file and holds no such hook.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/apply_file.h"

namespace {

void KillAtTheChosenPoint() {
  // Counted from the first point after the variable took its value, so that a process that
  // sets it (a test's child) counts from there.
  static long count = 0;
  static std::string seen;
  const char* v = std::getenv("KVHOST_TEST_KILL_AT");
  std::string now = v ? v : "";
  if (now != seen) {
    seen = now;
    count = 0;
  }
  long kill_at = now.empty() ? 0 : std::atol(now.c_str());
  if (kill_at > 0 && ++count == kill_at) ::kill(::getpid(), SIGKILL);
}

const bool installed = (kvhost::CutPointHook = KillAtTheChosenPoint, true);

}  // namespace

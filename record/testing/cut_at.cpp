// Test builds only (the tests' kvhost-cuttable and the unit tests of the apply): at the Nth point
// where its apply or undo can be cut short the host ends itself with SIGKILL, N given by
// KVHOST_TEST_KILL_AT, or stops itself with SIGSTOP, N given by KVHOST_TEST_STOP_AT (for a test
// that changes the world under it, a connection lost, and then lets it go on), so that a test
// can cut it short anywhere on the way. The shipped kvhost is linked without this file and holds
// no such hook.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "record/apply_file.h"

namespace {

// Whether this is the Nth point since variable took its value (counted from there, so that a
// process that sets it, a test's child, counts from there).
struct Countdown {
  explicit Countdown(const char* v) : variable(v) {}
  const char* variable;
  long count = 0;
  std::string seen;

  bool Due() {
    const char* v = std::getenv(variable);
    std::string now = v ? v : "";
    if (now != seen) {
      seen = now;
      count = 0;
    }
    long at = now.empty() ? 0 : std::atol(now.c_str());
    return at > 0 && ++count == at;
  }
};

void CutAtTheChosenPoint() {
  static Countdown kill_at("KVHOST_TEST_KILL_AT"), stop_at("KVHOST_TEST_STOP_AT");
  if (kill_at.Due()) ::kill(::getpid(), SIGKILL);
  if (stop_at.Due()) ::raise(SIGSTOP);
}

const bool installed = (kvhost::CutPointHook = CutAtTheChosenPoint, true);

}  // namespace

// kvsecu's machine for the tests that drive it on a terminal: tmux found (the test skips
// without it) and the terminal's environment set on the machine.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"
#include "tests/support/terminal.h"

namespace kvsecu_test {

class SecuTerminalMachine : public SecuTest {
 protected:
  void SetUp() override {
    SecuTest::SetUp();
    tmux_ = kvtest::TmuxPath();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    kvtest::TerminalEnvironment(m);
  }
  std::string tmux_;
};

}  // namespace kvsecu_test

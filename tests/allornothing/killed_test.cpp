// The host killed (SIGKILL) at a point of its apply: every file of the tree is old or new and
// whole, never missing, and the next installation on the tree completes. CI runs a fixed
// sample of the points; scripts/sweep-apply.sh runs every one (KV_SWEEP_ALL=1).
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"

namespace {

using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Workstation;

bool IsTempName(const std::string& rel) {
  std::string base = rel.substr(rel.rfind('/') + 1);
  return base.rfind('.', 0) == 0 && base.find(".tmp-") != std::string::npos;
}

TEST(KilledDuringTheApply, EveryFileOldOrNewAndTheNextInstallationCompletes) {
  std::map<std::string, std::string> after;
  {
    Machine r;
    Workstation w(r);
    ASSERT_EQ(w.Install().status, 0);
    after = kvtest::Contents(w.Tree());
  }
  bool all = std::getenv("KV_SWEEP_ALL") != nullptr;
  std::vector<int> points = {1, 2, 4, 6, 8, 10, 11, 12, 13, 14, 16};
  if (all) {
    points.clear();
    for (int n = 1; n <= 500; ++n) points.push_back(n);
  }
  bool completed = false;
  for (int n : points) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    Machine m;
    Workstation w(m);
    w.Program("kvhost-cuttable");
    std::map<std::string, std::string> before = kvtest::Contents(w.Tree());
    m.Env("KVHOST_TEST_KILL_AT", std::to_string(n));
    RunResult killed = w.Install();
    m.Env("KVHOST_TEST_KILL_AT", "");
    if (killed.status == 0) {  // past the last point: the apply ran through
      EXPECT_EQ(kvtest::Contents(w.Tree()), after);
      completed = true;
      break;
    }
    ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
    std::map<std::string, std::string> now = kvtest::Contents(w.Tree());
    for (const auto& [rel, bytes] : now) {
      // A new file is named in the log folder (which shares the drive's file system here) until
      // it takes its name: a kill leaves none of the apply's temporary files in the tree.
      if (IsTempName(rel)) {
        ADD_FAILURE() << rel << ": a temporary file of the apply left in the tree";
        continue;
      }
      bool old_one = before.count(rel) && before.at(rel) == bytes;
      bool new_one = after.count(rel) && after.at(rel) == bytes;
      EXPECT_TRUE(old_one || new_one) << rel << " is neither as it was nor as the installation leaves it";
    }
    for (const auto& [rel, bytes] : before)
      if (after.count(rel)) {
        EXPECT_TRUE(now.count(rel)) << rel << " is missing";
      }

    RunResult next = w.Install();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(kvtest::Contents(w.Tree()), after) << next.out;
  }
  EXPECT_TRUE(completed || !all) << "the sweep never reached the end of the apply";
}

}  // namespace

// The host killed (SIGKILL) at a point of its apply: every file of the tree is old or new and
// whole, never missing, and the next installation on the tree completes. CI runs a fixed
// sample of the points; scripts/sweep-apply.sh runs every one (KV_SWEEP_ALL=1).
#include <cstdlib>
#include <filesystem>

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
  int cut = 0, completed_cut_short = 0;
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
    ++cut;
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

    // Under way: its registry entry made and its manifest not yet saying it stands.
    const std::string cut_log = w.last_log();
    std::error_code ec;
    const bool under_way = !std::filesystem::is_empty(m.root() + "/state/kvhost/applying", ec) && !ec &&
                           kvtest::ReadHostFile(cut_log + "/manifest").find("\nstate\tpending\n") != std::string::npos;
    RunResult next = w.Install({"--json"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(kvtest::Contents(w.Tree()), after) << next.out;
    // Its document names the apply it completed, and that the drives changed, though its own
    // exits found the work done.
    if (under_way) {
      EXPECT_NE(next.out.find("\"cut_short\": [{\"log_dir\": \"" + cut_log + "\", \"result\": \"completed\"}]"),
                std::string::npos) << next.out;
      EXPECT_NE(next.out.find("\"changed\": true"), std::string::npos) << next.out;
      ++completed_cut_short;
    } else {
      EXPECT_NE(next.out.find("\"cut_short\": []"), std::string::npos) << next.out;
    }
  }
  EXPECT_GT(completed_cut_short, 0) << "no point left the apply under way";
  EXPECT_TRUE(completed || !all) << "the sweep never reached the end of the apply";
  std::printf("the apply killed at %d points, each completed by the next installation\n", cut);
}

// The host killed (SIGKILL) at a point of its undo: every file is as the installation left it
// or as it was before, whole, never missing, and a second undo completes. CI runs a sample of
// the points; scripts/sweep-apply.sh every one.
TEST(KilledDuringTheUndo, EveryFileOldOrNewAndASecondUndoCompletes) {
  bool all = std::getenv("KV_SWEEP_ALL") != nullptr;
  std::vector<int> points = {1, 2, 3, 5, 8};
  if (all) {
    points.clear();
    for (int n = 1; n <= 200; ++n) points.push_back(n);
  }
  bool completed = false;
  int killed = 0;
  for (int n : points) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    Machine m;
    Workstation w(m);
    const std::map<std::string, std::string> before = kvtest::Contents(w.Tree());
    ASSERT_EQ(w.Install().status, 0);
    const std::map<std::string, std::string> installed = kvtest::Contents(w.Tree());
    const std::string log = w.last_log();
    w.Program("kvhost-cuttable");
    m.Env("KVHOST_TEST_KILL_AT", std::to_string(n));
    RunResult cut = w.Undo(log);
    m.Env("KVHOST_TEST_KILL_AT", "");
    w.Program("kvhost");
    if (cut.status == 0) {  // past the last point: the undo ran through
      EXPECT_EQ(kvtest::Contents(w.Tree()), before);
      completed = true;
      break;
    }
    ASSERT_EQ(cut.status, 128 + 9) << cut.out << cut.err;
    ++killed;
    const std::map<std::string, std::string> now = kvtest::Contents(w.Tree());
    for (const auto& [rel, bytes] : now) {
      if (IsTempName(rel)) continue;  // a replacement's own, cleared with the next one
      bool old_one = before.count(rel) && before.at(rel) == bytes;
      bool new_one = installed.count(rel) && installed.at(rel) == bytes;
      EXPECT_TRUE(old_one || new_one) << rel << " is neither as it was nor as the installation left it";
    }
    for (const auto& [rel, bytes] : installed)
      if (before.count(rel)) {
        EXPECT_TRUE(now.count(rel)) << rel << " is missing";
      }
    RunResult again = w.Undo(log);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    std::map<std::string, std::string> undone = kvtest::Contents(w.Tree());
    std::erase_if(undone, [](const auto& e) { return IsTempName(e.first); });
    EXPECT_EQ(undone, before) << again.out;
  }
  EXPECT_GT(killed, 0) << "the undo was never cut short";
  EXPECT_TRUE(completed || !all) << "the sweep never reached the end of the undo";
  std::printf("the undo killed at %d points, each completed by a second undo\n", killed);
}

}  // namespace

// The record an installation leaves in its log folder is the user's alone: undo, and the next
// installation that completes an apply cut short, act on it only while nobody else could have
// changed any part of it; a log folder others can change is refused from the start. Nothing of
// the tree or of the record changes when it is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Workstation;

constexpr uid_t kNobody = 65534;

// What another user, or a careless mode, made of a log folder L.
struct Tampering {
  const char* what;
  bool needs_root;  // giving a file away is root's
  std::function<void(const std::string& log)> apply;
};

const Tampering kTamperings[] = {
    {"the log folder another user's", true, [](const std::string& l) { ASSERT_EQ(::chown(l.c_str(), kNobody, kNobody), 0); }},
    {"the manifest another user's", true,
     [](const std::string& l) { ASSERT_EQ(::chown((l + "/manifest").c_str(), kNobody, kNobody), 0); }},
    {"the log folder open to all (0777)", false, [](const std::string& l) { ASSERT_EQ(::chmod(l.c_str(), 0777), 0); }},
    {"before/ open to all (0777)", false,
     [](const std::string& l) { ASSERT_EQ(::chmod((l + "/before").c_str(), 0777), 0); }},
};

bool Root() { return ::geteuid() == 0; }

// The point of the apply at which kvhost-cuttable, killed there, leaves its apply under way (the
// registry's entry made): the one a later installation completes.
int PointUnderWay() {
  for (int n = 1; n < 100; ++n) {
    Machine m;
    Workstation w(m);
    w.Program("kvhost-cuttable");
    m.Env("KVHOST_TEST_KILL_AT", std::to_string(n));
    RunResult r = w.Install();
    if (r.status != 128 + 9) break;
    std::error_code ec;
    if (!fs::is_empty(m.root() + "/state/kvhost/applying", ec) && !ec) return n;
  }
  return 0;
}

TEST(TheRecordIsTheUsersAlone, WhatOthersCouldChangeIsNeverActedOn) {
  const int under_way = PointUnderWay();
  ASSERT_GT(under_way, 0) << "no point of the apply left it under way";
  for (const Tampering& t : kTamperings) {
    if (t.needs_root && !Root()) {
      std::printf("skipped (not root, cannot give a file to another user): %s\n", t.what);
      continue;
    }
    for (const char* step : {"install", "undo", "completion"}) {
      SCOPED_TRACE(std::string(t.what) + ", then " + step);
      Machine m;
      Workstation w(m);
      const std::string step_name = step;
      if (step_name == "completion") {
        w.Program("kvhost-cuttable");
        m.Env("KVHOST_TEST_KILL_AT", std::to_string(under_way));
        ASSERT_EQ(w.Install().status, 128 + 9);
        m.Env("KVHOST_TEST_KILL_AT", "");
        w.Program("kvhost");
      } else {
        RunResult first = w.Install();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
      }
      const std::string log = w.last_log();
      t.apply(log);
      const kvtest::Snapshot tree = w.Tree(), record = kvtest::Snap(log);

      RunResult r = step_name == "undo" ? w.Undo(log) : step_name == "install" ? w.Install({"--log", log}) : w.Install();
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_EQ(kvtest::Differences(tree, w.Tree()), "") << r.out << r.err;
      EXPECT_EQ(kvtest::Differences(record, kvtest::Snap(log)), "") << r.out << r.err;
      // The part at fault is named.
      EXPECT_NE(r.err.find(log), std::string::npos) << r.err;
      if (std::string(t.what).find("0777") != std::string::npos) {
        EXPECT_NE(r.err.find("mode 0777"), std::string::npos) << r.err;
      }
    }
  }
}

// The log folder a person names with --log is refused, status 3 and the folder and its mode
// named, when it is not theirs or others may write it; one of their own (or a new one) is made
// private whatever the umask, and so is everything the host and its exits write there.
TEST(TheRecordIsTheUsersAlone, TheLogFolderIsPrivateWhateverTheUmask) {
  Machine m;
  Workstation w(m);
  const mode_t old = ::umask(0);
  RunResult r = w.Install();
  ::umask(old);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (auto it = fs::recursive_directory_iterator(w.last_log()); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
    const bool linked = S_ISREG(st.st_mode) && st.st_nlink > 1;  // an original that shares its file
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0700u) << it->path();
    } else if (!linked) {
      EXPECT_EQ(st.st_mode & 077, 0u) << it->path();
    }
  }
  struct stat st;
  ASSERT_EQ(::stat(w.last_log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const std::string loose = m.root() + "/loose";
  fs::create_directories(loose);
  ASSERT_EQ(::chmod(loose.c_str(), 0775), 0);
  const kvtest::Snapshot tree = w.Tree();
  RunResult refused = w.Install({"--log", loose});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("the log folder " + loose + " may be changed by other users (mode 0775)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(kvtest::Differences(tree, w.Tree()), "");
  EXPECT_TRUE(fs::is_empty(loose));
}

}  // namespace

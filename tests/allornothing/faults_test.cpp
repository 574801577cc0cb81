// kvhost install with one of its own calls failing (strace's fault injection; the calls found
// by what they work on, strace's -P, never by counting the calls around them): an installation
// that says it completed leaves the tree that a complete one leaves, to every name's bytes and
// mode; one that says it failed leaves the tree as it was. The example installation
// (examples/workstation.profile) runs, as the fault sweeps run it: its profile lays the
// temporary files in the view before the first exit.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"
#include "tests/support/strace.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Machine;
using kvtest::RunResult;

using Shape = std::map<std::string, std::string>;

// What a tree holds: each name's mode and bytes (not its times).
Shape ShapeOf(const std::string& folder) {
  Shape out;
  for (const auto& [rel, e] : kvtest::Snap(folder)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o ", e.mode);
    out[rel] = mode + e.bytes;
  }
  return out;
}

// The names two shapes differ in, one a line.
std::string Unlike(const Shape& want, const Shape& got) {
  std::string out;
  for (const auto& [rel, v] : want) {
    auto it = got.find(rel);
    if (it == got.end()) out += "missing: " + rel + "\n";
    else if (it->second != v) out += "differs: " + rel + " (" + v.substr(0, v.find(' ')) + " wanted, " +
                                     it->second.substr(0, it->second.find(' ')) + " found)\n";
  }
  for (const auto& [rel, v] : got)
    if (!want.count(rel)) out += "more: " + rel + "\n";
  return out;
}

// The example installation copied into a machine's folder (site/): its profile, its drive tree
// (site/workstation) and its answers; the log folder is m.root()/log.
class Example {
 public:
  explicit Example(Machine& m) : m_(m), site_(m.root() + "/site") {
    fs::copy(kvtest::SourceDir() + "/examples", site_, fs::copy_options::recursive);
    m.Env("XDG_STATE_HOME", m.root() + "/state");
    // A sanitizer build's kvhost: the leak checker cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    m.Env("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
  std::string tree() const { return site_ + "/workstation"; }
  std::string log() const { return m_.root() + "/log"; }

  // kvhost install after the command prefix under (strace and its options; none: as it is).
  RunResult Install(const std::vector<std::string>& under = {}) {
    std::vector<std::string> argv = under;
    argv.insert(argv.end(), {kvtest::BinDir() + "/kvhost", "install", site_ + "/workstation.profile", "--log",
                             m_.root() + "/log"});
    return m_.Run(argv, "", 60);
  }

 private:
  Machine& m_;
  std::string site_;
};

TEST(FaultsInTheHost, AFailedCallChangesNothingOrTheInstallationIsWhole) {
  if (kvtest::StracePath().empty()) GTEST_SKIP() << kvtest::kNoStrace;
  Shape whole;
  {
    Machine r;
    Example clean(r);
    RunResult ok = clean.Install();
    ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
    whole = ShapeOf(clean.tree());
  }
  struct Case {
    const char* what;
    std::vector<std::string> paths;  // below the machine's folder: the calls that see the fault
    const char* call;
    const char* error;
  };
  const Case cases[] = {
      // The lay's folder in the view (a look that fails is no missing folder, whose mode would
      // be set anew), and the view read back after the exits.
      {"a look into the view's upper folders", {"log/view/c", "log/view/c/INSTTEMP.KVR"}, "newfstatat", "EIO"},
      {"a listing of the view's upper folders", {"log/view/c", "log/view/c/NETWARE"}, "getdents64", "EIO"},
      // The sync of NET.CFG's folder after its rename, or the opening of the folder for it: the
      // file is in place, and goes back with the rest.
      {"a sync of NET.CFG's folder", {"site/workstation/c/NETWARE"}, "fsync", "EIO"},
      {"the opening of NET.CFG's folder", {"site/workstation/c/NETWARE"}, "openat", "EACCES"},
  };
  for (const Case& c : cases) {
    int injected = 0;
    for (int n = 1; n < 100; ++n) {
      SCOPED_TRACE(std::string(c.what) + ": " + c.call + " number " + std::to_string(n) + " fails with " + c.error);
      Machine m;
      Example e(m);
      const Shape before = ShapeOf(e.tree());
      const std::string log = m.root() + "/strace.log";
      std::vector<std::string> paths;
      for (const std::string& p : c.paths) paths.push_back(m.root() + "/" + p);
      RunResult r = e.Install(kvtest::UnderStraceOn(
          log, paths,
          {std::string("trace=") + c.call,
           std::string("inject=") + c.call + ":error=" + c.error + ":when=" + std::to_string(n)},
          {}));
      ASSERT_FALSE(r.timed_out);
      if (kvtest::ReadHostFile(log).find("(INJECTED)") == std::string::npos) {
        // The call is made fewer than n times: each one has failed once.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        break;
      }
      ++injected;
      const Shape after = ShapeOf(e.tree());
      if (r.status == 0) {
        EXPECT_EQ(Unlike(whole, after), "") << "reported as complete:\n" << r.out;
      } else {
        // 2: an exit or the apply failed; 3: the profile's files could not be laid.
        EXPECT_TRUE(r.status == 2 || r.status == 3) << r.status << r.out << r.err;
        EXPECT_EQ(Unlike(before, after), "") << "reported as failed:\n" << r.out;
        // A kept original that is no longer a name of the live file is the log folder's alone.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(e.log() + "/before", ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
          struct stat st;
          if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) continue;
          EXPECT_EQ(st.st_mode & 077, 0u) << it->path() << " is readable by others";
        }
      }
    }
    EXPECT_GT(injected, 0) << c.what << ": no call was made";
  }
}

// An undo whose step fails half-way says how far it got, and a second undo completes it; one
// that fails before its first step says that nothing was put back, and nothing was.
TEST(FaultsInTheHost, AnUndoCutShortSaysHowFarItGotAndASecondOneCompletesIt) {
  if (kvtest::StracePath().empty()) GTEST_SKIP() << kvtest::kNoStrace;
  Machine m;
  Example e(m);
  const Shape before = ShapeOf(e.tree());
  RunResult ok = e.Install();
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  const Shape installed = ShapeOf(e.tree());
  const std::string trace = m.root() + "/strace.log";
  // The removal of the NET.KVR the installation made fails.
  RunResult cut = m.Run(kvtest::UnderStraceOn(trace, {e.tree() + "/c/NETWARE/NET.KVR"},
                                              {"trace=unlink,unlinkat", "inject=unlink,unlinkat:error=EIO:when=1"},
                                              {kvtest::BinDir() + "/kvhost", "undo", e.log()}),
                        "", 60);
  ASSERT_NE(kvtest::ReadHostFile(trace).find("(INJECTED)"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.status, 2) << cut.err;
  if (cut.err.find("nothing was put back") != std::string::npos) {
    EXPECT_EQ(Unlike(installed, ShapeOf(e.tree())), "") << cut.err;
  } else {
    EXPECT_NE(cut.err.find("were put back before it: kvhost undo " + e.log() + " again completes it"), std::string::npos)
        << cut.err;
  }
  RunResult again = m.Run({kvtest::BinDir() + "/kvhost", "undo", e.log()}, "", 60);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Unlike(before, ShapeOf(e.tree())), "");
}

}  // namespace

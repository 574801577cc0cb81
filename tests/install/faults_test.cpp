// Faults of the host's own files, injected with strace: a profile or answers file that cannot
// be read, a folder that cannot be made, a root folder that cannot be listed. Each message
// names the real cause, and nothing runs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/install/install_fixture.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

std::string Strace() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

class InstallFaultTest : public InstallTest {
 protected:
  void SetUp() override {
    if (Strace().empty()) GTEST_SKIP() << "strace is not installed (scripts/deps.sh installs it)";
    // LeakSanitizer cannot run under ptrace; the other sanitizers can.
    const char* asan = std::getenv("ASAN_OPTIONS");
    m.Env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  }

  // kvhost install args, with the system calls named in inject failing on path (strace -P;
  // on any path when it is "").
  RunResult Injected(const std::string& path, const std::string& inject, std::vector<std::string> args) {
    std::vector<std::string> argv = {Strace(), "-f", "-qq", "-o", "/dev/null"};
    if (!path.empty()) argv.insert(argv.end(), {"-P", path});
    argv.insert(argv.end(), {"-e", "inject=" + inject, BinDir() + "/kvhost", "install"});
    argv.insert(argv.end(), args.begin(), args.end());
    return m.Run(argv, "", 120);
  }
};

TEST_F(InstallFaultTest, EachFaultNamesItsCause) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());
  std::string log = m.root() + "/newlog";
  struct Case {
    const char* what;
    std::string path, inject;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"I/O error reading the profile", profile, "read:error=EIO", {profile},
       "cannot read the profile " + profile + ": Input/output error"},
      {"answers file not permitted", answers + "/kvsecu.answers", "openat:error=EACCES", {profile},
       "cannot read the answers of kvsecu " + answers + "/kvsecu.answers: Permission denied"},
      {"no room for the log folder", log, "mkdir,mkdirat:error=ENOSPC", {profile, "--log", log},
       "cannot make the log folder " + log + ": No space left on device"},
      {"no room for the exits' drives folder", log + "/drives", "mkdir,mkdirat:error=ENOSPC", {profile, "--log", log},
       "cannot make the drives' folder " + log + "/drives: No space left on device"},
      {"I/O error listing the root", m.os2_root(), "getdents64:error=EIO", {profile},
       "cannot read the folder of the drives " + m.os2_root() + ": Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(log);
    RunResult r = Injected(c.path, c.inject, c.args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("kvhost install: " + c.error + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("started"), std::string::npos) << r.out;
    EXPECT_EQ(Files(m.os2_root()), before);
  }
}

// The log folder's file system full while the view notes what the installation reads (its
// journal cannot take a line, and the name is refused): the full disk is named, never taken for
// a fault of the profile (the source of a lay line "cannot be found"); failed, nothing changed.
TEST_F(InstallFaultTest, AFullLogFolderIsNamedAsSuch) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());
  const std::string log = m.root() + "/fulllog";
  RunResult r = Injected(log + "/view/journal", "write:error=ENOSPC", {profile, "--log", log});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("no room is left in the log folder " + log + " (its file system is full)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("cannot be found"), std::string::npos) << r.err;
  EXPECT_EQ(Files(m.os2_root()), before);
}

TEST_F(InstallFaultTest, NoRoomForTheDemoIsSaid) {
  // The first folder the demo makes is its own, in TMPDIR.
  RunResult r = Injected("", "mkdir,mkdirat:error=ENOSPC:when=1", {"--answers", answers});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("kvhost install: cannot make a folder for the demo drives: in " + m.root() +
                       ": No space left on device\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kvtest

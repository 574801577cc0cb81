// kvhost's command line as Debian's tools have it: --help on every command to standard output,
// --version, and an unknown command or option named on standard error in one line, with a pointer to --help.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

using kvtest::Machine;
using kvtest::RunResult;

// Every line of a usage fits a terminal of 80 columns.
void FitsEightyColumns(const std::string& text) {
  // Lengths are counted in bytes, which equal columns as long as the usage is plain ASCII.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // On a last line without a newline, nl is npos and the count is huge; substr cuts it at the
    // end of the text, and start then moves to text.size(), which ends the loop.
    std::string line = text.substr(start, nl - start);
    EXPECT_LE(line.size(), 80u) << line;
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
}

TEST(HostCommandLine, HelpGoesToStandardOutputWithOneLinePerOption) {
  Machine m;
  struct Case {
    std::vector<std::string> argv;
    std::string first;                  // the first line
    std::vector<std::string> options;   // each on a line of its own
  } cases[] = {
      {{"kvhost", "--help"}, "usage: kvhost COMMAND [OPTION]...", {"  install [PROFILE]", "  -h, --help", "      --version"}},
      {{"kvhost", "-h"}, "usage: kvhost COMMAND [OPTION]...", {"  run -- PROGRAM [ARG...]"}},
      {{"kvhost", "install", "--help"},
       "usage: kvhost install [PROFILE] [OPTION]...",
       {"  --answers DIR ", "  --answers-file NAME=FILE ", "  --check ", "  --direct ", "  --no-wait ", "  --ui gui|tui ", "  --json ",
        "  --log DIR ", "  -h, --help "}},
      {{"kvhost", "undo", "--help"}, "usage: kvhost undo LOGDIR [--force]", {"  --force ", "  -h, --help "}},
      {{"kvhost", "-h"}, "usage: kvhost COMMAND [OPTION]...", {"  undo LOGDIR "}},
      {{"kvhost", "install", "profile", "-h", "--bogus"}, "usage: kvhost install [PROFILE] [OPTION]...", {}},
      {{"kvhost", "run", "--help"},
       "usage: kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]",
       {"  --set NAME=VALUE ", "  --pool-dump ", "  -h, --help "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1] + " " + c.argv.back());
    RunResult r = m.Run(c.argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(c.first + "\n", 0), 0u) << r.out;
    for (const std::string& o : c.options) EXPECT_NE(r.out.find("\n" + o), std::string::npos) << o << "\n" << r.out;
    FitsEightyColumns(r.out);
  }
}

TEST(HostCommandLine, VersionIsTheProjects) {
  Machine m;
  RunResult r = m.Run({"kvhost", "--version"});
  EXPECT_EQ(r.status, 0);
  // The whole output is compared, so anything printed before or after the one line fails.
  EXPECT_EQ(r.out, std::string("kvhost ") + KV_VERSION + "\n");
}

TEST(HostCommandLine, UnknownCommandsAndOptionsAreNamedWithAPointerToTheUsage) {
  Machine m;
  // Where the demo's folder would go: a bad command line leaves nothing there.
  const std::string tmp = m.root() + "/tmp";
  std::filesystem::create_directories(tmp);
  m.Env("TMPDIR", tmp);
  const std::string kLogNotStdin = "--log takes a folder, not '-' (standard input gives only the profile or answers)";
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string said;     // the first line on standard error
    std::string command;  // the command whose --help the second line points to
  } cases[] = {
      {{"kvhost", "bogus"}, 2, "kvhost: unknown command 'bogus'", "kvhost"},
      {{"kvhost"}, 2, "kvhost: no command given", "kvhost"},
      {{"kvhost", "--bogus"}, 2, "kvhost: unknown option '--bogus'", "kvhost"},
      {{"kvhost", "run", "--bogus", "--", "/bin/true"}, 2, "kvhost run: unknown option '--bogus'", "kvhost run"},
      {{"kvhost", "install", "--bogus"}, 3, "kvhost install: unknown option '--bogus'", "kvhost install"},
      {{"kvhost", "install", "--log"}, 3, "kvhost install: --log needs DIR", "kvhost install"},
      {{"kvhost", "install", "--log", "-"}, 3, "kvhost install: " + kLogNotStdin, "kvhost install"},
      {{"kvhost", "install", "--log=-"}, 3, "kvhost install: " + kLogNotStdin, "kvhost install"},
      {{"kvhost", "install", "--check=yes"}, 3, "kvhost install: --check takes no value", "kvhost install"},
      {{"kvhost", "install", "--check", "--direct"}, 3,
       "kvhost install: --check runs on a private view of the drives and --direct on the drives themselves: give one "
       "of them",
       "kvhost install"},
      {{"kvhost", "undo", "--bogus"}, 3, "kvhost undo: unknown option '--bogus'", "kvhost undo"},
      {{"kvhost", "undo"}, 3, "kvhost undo: no log folder given", "kvhost undo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    RunResult r = m.Run(c.argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.said + "\nTry '" + c.command + " --help' for more information.\n");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

// A parent that ignores SIGCHLD hands that on through exec; kvhost still gets the status of the
// program it runs: a failure or a crash is never a success.
TEST(HostCommandLine, AParentIgnoringChildSignalsHidesNoFailure) {
  Machine m;
  std::vector<std::string> env = m.Environment();
  struct Case {
    std::vector<std::string> program;
    // A program killed by a signal is expected as 128 plus the signal's number: SIGSEGV is 11 on
    // Linux, so 139. /bin/true shows that success still comes through as 0.
    int status;
  } cases[] = {{{"/bin/false"}, 1}, {{"/bin/sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV}, {{"/bin/true"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.back());
    // A full path, because execve does not search PATH.
    std::vector<std::string> argv = {kvtest::BinDir() + "/kvhost", "run", "--"};
    argv.insert(argv.end(), c.program.begin(), c.program.end());
    // Forked by hand so that SIGCHLD is ignored in the child alone. Were it ignored in the test
    // process, the kernel would reap the child itself and the waitpid below would fail with
    // ECHILD.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // execve wants arrays of pointers ended by a null. These point into argv and env, which must
      // stay unchanged until the call.
      std::vector<char*> a, e;
      for (std::string& s : argv) a.push_back(s.data());
      for (std::string& s : env) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      // The child's standard streams go to /dev/null, which keeps its output out of the test's
      // own.
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::signal(SIGCHLD, SIG_IGN);
      ::chdir(m.root().c_str());
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // kvhost itself must exit normally even when its program crashed; WEXITSTATUS has a meaning
    // only then.
    ASSERT_TRUE(WIFEXITED(status));
    // A failed exec ends the child with 127, which matches none of the expected 1, 139 and 0, so
    // it cannot pass for a result.
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

// A usage or version that standard output cannot take (a full disk, a closed pipe) is no
// success: every command says so with its exit status.
TEST(HostCommandLine, AnAnswerStandardOutputCannotTakeIsNoSuccess) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  Machine m;
  const std::vector<std::string> cases = {"--help", "--version", "run --help", "install --help", "undo --help"};
  for (const std::string& words : cases) {
    SCOPED_TRACE(words);
    RunResult r = m.Run({"/bin/sh", "-c", "exec \"$0\" " + words + " >/dev/full", kvtest::BinDir() + "/kvhost"});
    EXPECT_EQ(r.status, 1) << r.err;
  }
}

}  // namespace

// Starting an exit: what it inherits (the descriptors asked for, default signal dispositions),
// and the reason it could not be started.
#include "host/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace kvhost {
namespace {

// Gives the exit status, or -1 when nothing was started, a value no ended child yields. The wait
// follows the start at once because StartChild leaves signals held back until then. With fd -1
// there is nothing to watch, so the empty callback is never called.
int RunToEnd(const std::vector<std::string>& argv, const ChildOptions& options, std::string& error) {
  pid_t pid = StartChild(argv, options, error);
  if (pid < 0) return -1;
  return WaitChild(pid, -1, [] {}).status;
}

TEST(Child, GetsTheDescriptorsAskedForAndNoOthers) {
  int p[2];
  // O_CLOEXEC makes the second run below meaningful: a plain descriptor would reach the shell
  // without being asked for.
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  std::string fd = std::to_string(p[1]), error;
  ChildOptions with;
  with.inherit_fds = {p[1]};
  EXPECT_EQ(RunToEnd({"/bin/sh", "-c", "echo given >&" + fd}, with, error), 0) << error;
  EXPECT_NE(RunToEnd({"/bin/sh", "-c", "echo kept >&" + fd}, ChildOptions{}, error), 0) << "a close-on-exec descriptor";
  ::close(p[1]);
  char buf[64] = {};
  // The write end is closed by now, so that if neither shell wrote anything the read returns 0
  // instead of blocking.
  ssize_t n = ::read(p[0], buf, sizeof buf - 1);
  ::close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "given\n");
}

TEST(Child, GetsTheDefaultDispositionsWhateverTheHostIgnores) {
  struct sigaction ign {}, old {};
  // An ignored signal stays ignored across exec. Without the reset in StartChild the shell would
  // survive its own SIGINT and exit with 0 rather than 130 (128 + 2).
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ign, &old);
  std::string error;
  int status = RunToEnd({"/bin/sh", "-c", "kill -INT $$; exit 0"}, ChildOptions{}, error);
  ::sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(status, 128 + SIGINT) << error;
}

TEST(Child, AProgramThatCannotStartSaysWhy) {
  std::string error;
  ChildOptions nowhere;
  nowhere.cwd = "/nonexistent/folder";
  // The program exists here; the reason comes from the folder it was to start in.
  EXPECT_EQ(StartChild({"/bin/true"}, nowhere, error), -1);
  EXPECT_EQ(error, "cannot start /bin/true: No such file or directory");
  EXPECT_EQ(StartChild({"/etc/passwd"}, ChildOptions{}, error), -1);
  EXPECT_NE(error.find("no such program"), std::string::npos) << error;
  EXPECT_EQ(StartChild({"no-such-program-anywhere"}, ChildOptions{}, error), -1);
  EXPECT_NE(error.find("no such program"), std::string::npos) << error;
}

}  // namespace
}  // namespace kvhost

// kvhost run: what it publishes, what it passes on, and that its pool and window go with it.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

using kvtest::Machine;
using kvtest::RunResult;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

TEST(HostRun, PublishesOwnerAndVariablesNewestFirst) {
  Machine m;
  RunResult r = m.Host({"QIPISESSION=D", "qipifiledir=C:\\KOVRAD"}, {"/bin/true"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "QIPIFILEDIR=C:\\KOVRAD");
  EXPECT_EQ(lines[1], "QIPISESSION=D");
  ASSERT_EQ(lines[2].rfind("QIPIOWNER=", 0), 0u);
  EXPECT_GT(std::stoul(lines[2].substr(10)), 2u);
}

TEST(HostRun, ExitStatusIsTheProgramsAndUnstartableIs127) {
  Machine m;
  EXPECT_EQ(m.Host({}, {"/bin/sh", "-c", "exit 5"}).status, 5);
  RunResult r = m.Host({}, {"no-such-exit"});
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("no-such-exit"), std::string::npos) << r.err;
}

TEST(HostRun, BadCommandLinesAreRefused) {
  Machine m;
  for (std::vector<std::string> argv : {std::vector<std::string>{"kvhost", "run", "--set", "NOEQUALS", "--", "/bin/true"},
                                        std::vector<std::string>{"kvhost", "run", "--bogus", "--", "/bin/true"},
                                        std::vector<std::string>{"kvhost", "run", "--"}}) {
    RunResult r = m.Run(argv);
    EXPECT_EQ(r.status, 2) << argv[3];
    EXPECT_NE(r.err.find("Try 'kvhost run --help'"), std::string::npos) << r.err;
  }
}

// A pool that cannot take a variable (it holds a million bytes) names the variable, and the
// program is never started without it.
TEST(HostRun, AVariableThePoolCannotTakeIsNamedAndNothingRuns) {
  Machine m;
  std::vector<std::string> sets;
  for (int i = 1; i <= 11; ++i) sets.push_back("V" + std::to_string(i) + "=" + std::string(100000, 'x'));
  RunResult r = m.Host(sets, {"/bin/sh", "-c", "echo started"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kvhost run: cannot publish V10 in the variable pool: the pool is full or damaged\n");
}

TEST(HostRun, UsesThePoolOfTheSessionWhenThereIsOne) {
  Machine m;
  // The inner host runs while the outer one holds the pool: it sees the outer's variables, and
  // its own owner window replaces QIPIOWNER.
  std::string kvhost = kvtest::BinDir() + "/kvhost";
  RunResult r = m.Host({"OUTER=1"}, {kvhost, "run", "--set", "INNER=2", "--pool-dump", "--", "/bin/true"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "INNER=2");
  EXPECT_EQ(lines[1].rfind("QIPIOWNER=", 0), 0u);
  EXPECT_EQ(lines[2], "OUTER=1");
}

TEST(HostRun, PoolAndWindowVanishWithAKilledHost) {
  Machine m;
  std::string kvhost = kvtest::BinDir() + "/kvhost";
  std::string object = "/dev/shm/os2-" + std::to_string(::getuid()) + "-" + m.session() + "-VARSKVR";
  // Kill the host once its pool exists, then look again from a new host. Whatever became of
  // its exit (it ends with its host), the pool must not live on, and posting to the dead
  // owner window must fail.
  std::string script =
      "\"$0\" run --set LEFT=behind -- /bin/sh -c 'echo $$ > exit.pid; exec sleep 20' & host=$!\n"
      "n=0; while { [ ! -e '" + object + "' ] || [ ! -s exit.pid ]; } && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
      "kill -9 $host; wait $host 2>/dev/null\n"
      "\"$0\" run --pool-dump -- /bin/true\n"
      "kill $(cat exit.pid) 2>/dev/null; true\n";
  RunResult r = m.Run({"/bin/sh", "-c", script, kvhost});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("LEFT="), std::string::npos) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind("QIPIOWNER=", 0), 0u);
}

}  // namespace

// Faults injected into a replacing stream, one failing call at a time (strace's fault
// injection): whatever call fails, NET.CFG afterwards holds its old bytes or its new ones,
// whole, with its mode; the new ones only when the stream said so (or when nothing but the
// final sync of the folder failed); and nothing else is left in its folder, no temporary file
// above all. Skipped where strace is missing or may not trace.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

// The host path of a program found on PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t i = 0; i <= dirs.size();) {
    std::size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string candidate = dirs.substr(i, j - i) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    i = j + 1;
  }
  return "";
}

// The calls of a replacement that can fail, by strace's names (%%stat: the whole stat family).
const char* const kCalls[] = {"%%stat", "openat", "flock", "write", "fsync", "fchmod", "fchown",
                              "rename", "link", "linkat", "unlink", "getrandom", "close"};
// More injections than any of these calls is made in one run: the sweep has gone wrong.
constexpr int kMaxInjections = 200;

TEST(ReplaceFaults, EveryFailedCallLeavesTheOldFileOrTheNewOne) {
  const std::string strace = OnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/deps.sh installs it)";
  {
    kvtest::Machine m;
    kvtest::RunResult probe = m.Run({strace, "-o", "/dev/null", "true"});
    if (probe.status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  }
  const std::string program = kvtest::BinDir() + "/hostile_replace_probe";
  for (const char* kind : {"w", "new"}) {
    for (const char* call : kCalls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind) + ": call " + call + " number " + std::to_string(n) + " fails");
        ASSERT_LE(n, kMaxInjections);
        kvtest::Machine m;
        // A sanitizer build's probe: the leak checker cannot work under ptrace.
        m.Env("ASAN_OPTIONS", "detect_leaks=0");
        m.Drive('c');
        m.Write("C:\\NETWARE\\NET.CFG", "old\r\n", 0640);
        const std::string trace = m.root() + "/strace.txt";
        const std::string inject = std::string("inject=") + call + ":error=EIO:when=" + std::to_string(n);
        kvtest::RunResult r = m.Run({strace, "-o", trace, "-e", std::string("trace=") + call, "-e", inject, program,
                                     kind, "C:\\NETWARE\\NET.CFG", "new\n"});
        if (kvtest::ReadHostFile(trace).find("(INJECTED)") == std::string::npos) {
          // The call is made fewer than n times: every one of them has failed once.
          EXPECT_EQ(r.status, 0) << r.err;
          break;
        }
        const std::string now = m.Read("C:\\NETWARE\\NET.CFG");
        EXPECT_TRUE(now == "old\r\n" || now == "new\r\n") << now;
        if (r.status == 0) {
          EXPECT_EQ(now, "new\r\n") << "success reported, new bytes expected";
        } else if (now == "new\r\n") {
          EXPECT_TRUE(std::string(call) == "fsync" || std::string(call) == "openat")
              << "only a failed sync of the folder leaves the new bytes with a failure";
        }
        struct stat st;
        ASSERT_EQ(::lstat(m.HostPath("C:\\NETWARE\\NET.CFG").c_str(), &st), 0);
        // The replaced file keeps its mode; a new file has that of a new file (umask 022).
        EXPECT_EQ(st.st_mode & 07777, std::string(kind) == "w" || now == "old\r\n" ? 0640u : 0644u)
            << std::oct << (st.st_mode & 07777);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m.HostPath("C:\\NETWARE"))) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"NET.CFG"}) << r.err;
      }
    }
  }
}

}  // namespace

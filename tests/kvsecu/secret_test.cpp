// The workstation security code is a secret: it reaches NET.CFG and nothing else. No transcript,
// trace, output or message holds it, and the terminal never shows it.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/background.h"
#include "tests/support/kvsecu_machine.h"
#include "tests/support/strace.h"

namespace kvsecu_test {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Fails naming where a code was found; looks for each code in either case.
void ExpectNoCode(const std::string& where, const std::string& text, const std::vector<std::string>& codes) {
  const std::string hay = Lower(text);
  for (const auto& code : codes) {
    EXPECT_EQ(hay.find(Lower(code)), std::string::npos) << where << " holds " << code;
  }
}

TEST_F(SecuTest, CodeAppearsInNoTranscriptTraceOrOutput) {
  const std::string wrong = "0123456789ABCDEFB2";  // refused: its warning must not repeat it
  NetCfg(Section(kCodeB, "encr"));
  m.Env("OS2_TRACE", "1");
  auto r = Run("type 8301 " + wrong + "\npress 8303\ntype 8301 " + kCodeA + "\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));

  EXPECT_NE(r.err.find("os2: "), std::string::npos) << "the trace was not on";
  const std::vector<std::string> codes = {kCodeA, kCodeB, wrong};
  ExpectNoCode("the transcript", r.transcript, codes);
  ExpectNoCode("standard error", r.err, codes);
  ExpectNoCode("standard output", r.out, codes);
  // The field's text is given as one '*' a character, from the first state on.
  EXPECT_EQ(kvtest::LastState(r.events, "dialog", 8300)["8301"].str, std::string(18, '*'));
  EXPECT_EQ(kvtest::LastState(r.events, "dismiss", 8300)["8301"].str, std::string(18, '*'));
}

// The child of parent once strace (which writes its log to log) saw it stopped by the signal
// injected at its end, waiting up to 30 s for it: 0 when it never came to that stop.
pid_t StoppedChildOf(pid_t parent, const std::string& log) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    if (children >> child && child > 0 && kvtest::ReadHostFile(log).find("stopped by SIGSTOP") != std::string::npos)
      return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// How many times needle is in the memory of process pid (every mapping it may read).
int CopiesInMemory(pid_t pid, const std::string& needle) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  int copies = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream words(line);
    std::string range, perms;
    words >> range >> perms;
    if (perms.empty() || perms[0] != 'r') continue;
    const unsigned long long lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long long hi = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (hi - lo > (1ull << 30)) continue;  // the sanitizers' shadow: no data of the program
    std::string bytes(hi - lo, '\0');
    mem.clear();
    mem.seekg(static_cast<std::streamoff>(lo));
    if (!mem.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) continue;
    for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++copies;
  }
  return copies;
}

// Once kvsecu wrote NET.CFG, no copy of the code typed nor of the one it replaced is left in its
// memory: not the script's text, its parsed action, the field's text, what was read of NET.CFG
// or the buffers NET.CFG was written through. kvsecu is stopped as it ends (strace turns its
// exit into a stop) and its memory read.
TEST_F(SecuTest, NoCopyOfTheCodeIsLeftInMemory) {
  if (kvtest::StracePath().empty()) GTEST_SKIP() << kvtest::kNoStrace;
  if (::geteuid() != 0) GTEST_SKIP() << "reading the memory of kvsecu, which is not dumpable, needs root";
  // LeakSanitizer cannot run under ptrace; the other sanitizers can.
  const char* asan = std::getenv("ASAN_OPTIONS");
  m.Env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  // A valid code of its own (kCodeA is the help panel's example, which the process holds).
  const std::string code = "4B1C3E5A7D2F9E0191";
  NetCfg(Section(kCodeB, "encr"));
  m.Script("type 8301 " + code + "\ncheck 8302 on\npress 8303\n");
  const std::string log = m.root() + "/strace.log";
  kvtest::Background run(m, {"kvhost", "run", "--",
                             kvtest::StracePath(), "-q", "-o", log, "-e", "trace=exit_group", "-e",
                             "inject=exit_group:error=ENOSYS:signal=SIGSTOP:when=1", kvtest::BinDir() + "/kvsecu"});
  ASSERT_GT(run.pid(), 0) << run.start_error();
  pid_t strace = 0;
  for (int i = 0; i < 3000 && strace == 0; ++i) {
    std::ifstream children("/proc/" + std::to_string(run.pid()) + "/task/" + std::to_string(run.pid()) + "/children");
    if (!(children >> strace)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(strace, 0) << "strace did not start";
  const pid_t secu = StoppedChildOf(strace, log);
  ASSERT_GT(secu, 0) << "kvsecu never reached its end";
  const int typed = CopiesInMemory(secu, code), replaced = CopiesInMemory(secu, kCodeB);
  ::kill(secu, SIGKILL);
  EXPECT_EQ(typed, 0) << "copies of the code typed";
  EXPECT_EQ(replaced, 0) << "copies of the code it replaced";
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(code, "encr"))) << "it did write NET.CFG";
}

}  // namespace
}  // namespace kvsecu_test

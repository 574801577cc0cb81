// kvsecu on a terminal: the installation host runs it in a pane of a private tmux server (its
// own socket), and the screen is read back with capture-pane. The security code must never be
// on the screen, neither a stored one nor one being typed.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kvsecu/secu_fixture.h"

namespace secutest {
namespace {

using kvtest::Crlf;

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// A run of n equal characters other than blanks and frame lines: an entry field whose n
// characters are all shown masked.
bool HasMaskRun(const std::string& screen, int n) {
  std::vector<std::string> cs = Characters(screen);
  int run = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const std::string& c = cs[i];
    bool candidate = c != " " && c != "\n" && c != "-" && c != "_" && c != "=" && c != "\xE2\x94\x80" &&
                     c != "\xE2\x95\x90";  // ─ ═
    run = candidate && i > 0 && cs[i - 1] == c ? run + 1 : (candidate ? 1 : 0);
    if (run == n && (i + 1 == cs.size() || cs[i + 1] != c)) return true;
  }
  return false;
}

class Terminal {
 public:
  Terminal(kvtest::Machine& m, std::string tmux) : m_(m), tmux_(std::move(tmux)), socket_(m.root() + "/tmux.sock") {}
  ~Terminal() { Tmux({"kill-server"}); }

  // Starts the pane with command; the pane stays after the command ends.
  bool Start(const std::string& command) {
    return Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "/bin/sh", "-c", command})
               .status == 0;
  }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}).out; }
  void Keys(const std::vector<std::string>& keys, bool literal = false) {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    if (literal) args.push_back("-l");
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  // Polls the screen until pred holds, for at most 20 seconds; every screen seen is kept.
  bool WaitFor(const std::function<bool(const std::string&)>& pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::string s = Screen();
      seen_.push_back(s);
      if (pred(s)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  const std::vector<std::string>& seen() const { return seen_; }
  const std::string& last() const { return seen_.back(); }

 private:
  kvtest::RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-S", socket_});
    return m_.Run(args, "", 20);
  }

  kvtest::Machine& m_;
  std::string tmux_, socket_;
  std::vector<std::string> seen_;
};

class SecuTerminalTest : public SecuTest {
 protected:
  void SetUp() override {
    SecuTest::SetUp();
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    m.Env("OS2_PM", "tui");
    m.Env("TERM", "xterm-256color");
    m.Env("LANG", "C.UTF-8");
    m.Env("ESCDELAY", "25");
  }
  // kvhost run -- kvsecu in the pane; the exit status is printed when it ends.
  std::string Command() const {
    return "'" + kvtest::BinDir() + "/kvhost' run -- kvsecu; echo \"EXIT=$?\"; sleep 60";
  }

  std::string tmux_;
};

void ExpectNoCodeOnScreen(const std::vector<std::string>& screens, const std::vector<std::string>& codes) {
  for (const std::string& s : screens) {
    for (const std::string& code : codes) {
      // Half of the code is already too much.
      for (std::size_t at = 0; at + 9 <= code.size(); at += 9) {
        ASSERT_EQ(s.find(code.substr(at, 9)), std::string::npos) << "the screen shows the code:\n" << s;
      }
    }
  }
}

TEST_F(SecuTerminalTest, StoredCodeIsShownMaskedAndEscChangesNothing) {
  NetCfg(Section(kCodeB, "encr"));
  const auto before = Snapshot(m);
  Terminal t(m, tmux_);
  ASSERT_TRUE(t.Start(Command()));
  ASSERT_TRUE(t.WaitForText("Security Installation Parameters")) << t.last();
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return HasMaskRun(s, 18); })) << t.last();
  EXPECT_NE(t.last().find("10005AABCDEF"), std::string::npos) << t.last();
  EXPECT_NE(t.last().find("DESK0042"), std::string::npos) << t.last();

  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitForText("EXIT=1")) << t.last();
  ExpectNoCodeOnScreen(t.seen(), {kCodeB});
  EXPECT_EQ(Snapshot(m), before);
}

TEST_F(SecuTerminalTest, TypedCodeIsMaskedAndWritten) {
  NetCfg(Section(kPlaceholder, "none"));
  Terminal t(m, tmux_);
  ASSERT_TRUE(t.Start(Command()));
  ASSERT_TRUE(t.WaitForText("Security Installation Parameters")) << t.last();

  // The field has the focus from the start; what does not fit the 18 characters is not typed.
  t.Keys({kCodeA + "FFFF"}, true);
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return HasMaskRun(s, 18); })) << t.last();
  EXPECT_FALSE(HasMaskRun(t.last(), 19)) << t.last();

  t.Keys({"Enter"});  // OK, the default button
  ASSERT_TRUE(t.WaitForText("Installation Information")) << t.last();
  t.Keys({"Enter"});  // the information message's OK
  ASSERT_TRUE(t.WaitForText("EXIT=0")) << t.last();
  ExpectNoCodeOnScreen(t.seen(), {kCodeA});
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));
}

}  // namespace
}  // namespace secutest

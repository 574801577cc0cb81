// kvsecu on a terminal: the installation host runs it in a pane of a private tmux server (its
// own socket), and the screen is read back with capture-pane. The security code must never be
// on the screen, neither a stored one nor one being typed.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_terminal.h"

namespace kvsecu_test {
namespace {

// A run of exactly n equal characters other than blanks and frame lines on one row: an entry
// field whose n characters are all shown masked.
bool HasMaskRun(const std::string& screen, int n) {
  for (const auto& row : kvtest::ScreenCells(screen)) {
    int run = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string& c = row[i];
      bool candidate = c != " " && c != "-" && c != "_" && c != "=" && c != "\xE2\x94\x80" &&
                       c != "\xE2\x95\x90";  // ─ ═
      run = !candidate ? 0 : (i > 0 && row[i - 1] == c ? run + 1 : 1);
      if (run == n && (i + 1 == row.size() || row[i + 1] != c)) return true;
    }
  }
  return false;
}

class SecuTerminalTest : public SecuTerminalMachine {
 protected:
  // kvhost run -- kvsecu in the pane; the exit status is printed when it ends.
  std::string Command() const {
    return "'" + kvtest::BinDir() + "/kvhost' run -- kvsecu; echo \"EXIT=$?\"; sleep 60";
  }
  // Waits for pred, keeping every screen read for the final check.
  bool WaitFor(kvtest::Terminal& t, const std::function<bool(const std::string&)>& pred) {
    return t.WaitFor([&](const std::string& s) {
      screens_.push_back(s);
      return pred(s);
    });
  }
  bool WaitForText(kvtest::Terminal& t, const std::string& text) {
    return WaitFor(t, [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  std::vector<std::string> screens_;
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
  const auto before = Snapshot();
  kvtest::Terminal t(m, tmux_);
  ASSERT_TRUE(t.Start(Command()));
  ASSERT_TRUE(WaitForText(t, "Security Installation Parameters")) << t.last();
  ASSERT_TRUE(WaitFor(t, [](const std::string& s) { return HasMaskRun(s, 18); })) << t.last();
  EXPECT_NE(t.last().find("10005AABCDEF"), std::string::npos) << t.last();
  EXPECT_NE(t.last().find("DESK0042"), std::string::npos) << t.last();

  t.Keys({"Escape"});
  ASSERT_TRUE(WaitForText(t, "EXIT=1")) << t.last();
  // What the host received is printed once the exit gave the terminal back, not on the
  // exit's screen, where the restored screen would wipe it out.
  EXPECT_NE(t.last().find("posted: msg=32 mp1=602 mp2=0\nEXIT=1"), std::string::npos) << t.last();
  ExpectNoCodeOnScreen(screens_, {kCodeB});
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SecuTerminalTest, TypedCodeIsMaskedAndWritten) {
  NetCfg(Section(kPlaceholder, "none"));
  kvtest::Terminal t(m, tmux_);
  ASSERT_TRUE(t.Start(Command()));
  ASSERT_TRUE(WaitForText(t, "Security Installation Parameters")) << t.last();

  // The field has the focus from the start; what does not fit the 18 characters is not typed.
  t.Type(kCodeA + "FFFF");
  ASSERT_TRUE(WaitFor(t, [](const std::string& s) { return HasMaskRun(s, 18); })) << t.last();

  t.Keys({"Enter"});  // OK, the default button
  ASSERT_TRUE(WaitForText(t, "Installation Information")) << t.last();
  t.Keys({"Enter"});  // the information message's OK
  ASSERT_TRUE(WaitForText(t, "EXIT=0")) << t.last();
  ExpectNoCodeOnScreen(screens_, {kCodeA});
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));
}

}  // namespace
}  // namespace kvsecu_test

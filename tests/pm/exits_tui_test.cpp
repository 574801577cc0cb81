// The terminal back end with the installation's own dialogs: kvsoft and kvsecu run by
// `kvhost run` in a pane of a private tmux server, on terminals of the usual 80 x 24 and of
// 80 x 20, and Ctrl-C in them. Screens are polled with a deadline; no test sleeps for a fixed
// time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/kvsecu_terminal.h"
#include "tests/support/kvsoft_machine.h"
#include "tests/support/terminal.h"

namespace {

using kvtest::CellText;
using kvtest::ScreenCells;
using Cells = std::vector<std::vector<std::string>>;

// Row and column of the first place where text stands, (-1, -1) when nowhere.
std::pair<int, int> Find(const Cells& cells, const std::string& text, int fromRow = 0) {
  for (int r = fromRow; r < static_cast<int>(cells.size()); ++r) {
    std::string row;
    std::vector<int> colOf;  // the column of each byte of row
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      row += cells[r][c];
      colOf.resize(row.size(), static_cast<int>(c));
    }
    std::size_t at = row.find(text);
    if (at != std::string::npos) return {r, colOf[at]};
  }
  return {-1, -1};
}

// The command of the pane: the host runs the exit; then the shell says how it ended and how
// the terminal was left. The shell takes no part in Ctrl-C (its trap), which reaches every
// process of the pane.
std::string HostCommand(const std::string& exit) {
  return "trap : INT; '" + kvtest::BinDir() + "/kvhost' run -- " + exit +
         "; echo \"EXIT=$?\"; echo \"TERMINAL:$(stty -a | tr ' ' '\\n' | grep -x -e echo -e -echo -e icanon -e -icanon | "
         "tr '\\n' ' ')END\"; sleep 60";
}

// The Summary lines of the transcript the machine's runs wrote.
std::vector<std::string> TranscriptSummary(const kvtest::Machine& m) {
  std::vector<kvtest::Json> events;
  std::istringstream lines(kvtest::ReadHostFile(m.transcript_path()));
  for (std::string line; std::getline(lines, line);) {
    kvtest::Json ev;
    std::string error;
    if (!line.empty() && kvtest::ParseJson(line, ev, error)) events.push_back(std::move(ev));
  }
  return kvtest::Summary(events);
}

// A dialog on the screen: every text in its place and order, the frame whole inside the screen,
// no notice.
void ExpectWholeDialog(const std::string& screen, const std::string& title, const std::vector<std::string>& texts,
                       int screenRows) {
  SCOPED_TRACE(title);
  Cells cells = ScreenCells(screen);
  EXPECT_EQ(screen.find("too small"), std::string::npos) << screen;
  auto top = Find(cells, title);
  ASSERT_GE(top.first, 0) << screen;
  auto bottom = Find(cells, "\xE2\x94\x94", top.first);  // └
  ASSERT_GT(bottom.first, top.first) << screen;
  EXPECT_LT(bottom.first, screenRows);
  int row = top.first;
  for (const std::string& t : texts) {
    auto at = Find(cells, t, row + 1);
    EXPECT_GT(at.first, row) << t << " below the one before it\n" << screen;
    EXPECT_LT(at.first, bottom.first) << t << "\n" << screen;
    if (at.first > row) row = at.first;
  }
}

const std::vector<std::string> kSoftTexts = {
    "Network name", "Workstation name", "Country", "Compression", "Base type",
    "Mobility (optional)", "LAA (optional)", "< OK >",
};
const std::vector<std::string> kSecuTexts = {
    "Universally Administered Address (UAA):", "10005AABCDEF", "Workstation name:", "DESK0042",
    "Workstation Security Code:", "(provided by the base station operator)", "Enable Data Masking", "< OK >",
};

class ExitsTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = kvtest::TmuxPath();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string tmux_;
};

// kvsoft's dialog, after the message that NET.CFG will be created.
bool ShowSoftDialog(kvtest::Terminal& t) {
  if (!t.WaitForText("will be created.")) return false;
  t.Keys({"Enter"});
  return t.WaitFor([](const std::string& s) {
    return s.find("Software Installation Parameters") != std::string::npos &&
           s.find("Installation Information") == std::string::npos && s.find("United States") != std::string::npos;
  });
}

TEST_F(ExitsTerminalTest, SoftwareDialogShowsEveryControlOn80x24And80x20) {
  for (int rows : {24, 20}) {
    SCOPED_TRACE(rows);
    kvsoft_test::SoftMachine m;
    kvtest::TerminalEnvironment(m);
    kvtest::Terminal t(m, tmux_);
    ASSERT_TRUE(t.Start(HostCommand("kvsoft"), 80, rows));
    ASSERT_TRUE(ShowSoftDialog(t)) << t.last();
    std::string screen = t.last();
    ExpectWholeDialog(screen, "Software Installation Parameters", kSoftTexts, rows);
    Cells cells = ScreenCells(screen);
    // The entry fields and the lists start in one column, their labels in another.
    auto network = Find(cells, "Network name");
    auto country = Find(cells, "Country");
    auto field = Find(cells, "[", network.first);
    auto list = Find(cells, "[United States", country.first);
    EXPECT_EQ(field.first, network.first) << screen;
    EXPECT_EQ(list.first, country.first) << screen;
    EXPECT_EQ(field.second, list.second) << screen;
    EXPECT_EQ(Find(cells, "LAA (optional)").second, network.second);
    // The key line names what the focused control takes (the network name's field: nothing of
    // its own), and F1 since there is help.
    EXPECT_NE(screen.find("Enter=OK Esc=Cancel F1=Help Tab=Next"), std::string::npos) << screen;
    t.Keys({"Escape"});
    ASSERT_TRUE(t.WaitForText("EXIT=1")) << t.last();
  }
}

TEST_F(ExitsTerminalTest, KeyLineListsSpaceOnTheCheckBoxAndF1OnlyWithHelp) {
  kvsoft_test::SoftMachine m;
  kvtest::TerminalEnvironment(m);
  kvtest::Terminal t(m, tmux_);
  ASSERT_TRUE(t.Start(HostCommand("kvsoft"), 80, 24));
  ASSERT_TRUE(ShowSoftDialog(t)) << t.last();
  t.Keys({"Tab", "Tab"});  // the country's list
  ASSERT_TRUE(t.WaitForText("Enter=OK Space=List Esc=Cancel F1=Help")) << t.last();
  t.Keys({"Tab"});  // Compression
  ASSERT_TRUE(t.WaitForText("Enter=OK Space=Check Esc=Cancel F1=Help")) << t.last();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitForText("EXIT=1")) << t.last();

  // Without the help library: the help facility's message, then a key line without F1.
  kvsoft_test::SoftMachine bare;
  bare.RemoveHelpLibrary();
  kvtest::TerminalEnvironment(bare);
  kvtest::Terminal t2(bare, tmux_);
  ASSERT_TRUE(t2.Start(HostCommand("kvsoft"), 80, 24));
  ASSERT_TRUE(t2.WaitForText("will be created.")) << t2.last();
  t2.Keys({"Enter"});
  ASSERT_TRUE(t2.WaitForText("Help facility creation failed!")) << t2.last();
  t2.Keys({"Enter"});
  ASSERT_TRUE(t2.WaitFor([](const std::string& s) {
    return s.find("Help facility") == std::string::npos && s.find("Enter=OK Esc=Cancel Tab=Next") != std::string::npos;
  })) << t2.last();
  EXPECT_EQ(t2.last().find("F1="), std::string::npos) << t2.last();
  t2.Keys({"Tab", "Tab", "Tab"});
  ASSERT_TRUE(t2.WaitForText("Enter=OK Space=Check Esc=Cancel Tab=Next")) << t2.last();
  t2.Keys({"Escape"});
  ASSERT_TRUE(t2.WaitForText("EXIT=1")) << t2.last();
}

using SecuTerminalTest = kvsecu_test::SecuTerminalMachine;

TEST_F(SecuTerminalTest, SecurityDialogShowsEveryControlOn80x24And80x20AlignedAndCentred) {
  NetCfg(kvsecu_test::Section(kvsecu_test::kPlaceholder, "none"));
  for (int rows : {24, 20}) {
    SCOPED_TRACE(rows);
    kvtest::Terminal t(m, tmux_);
    ASSERT_TRUE(t.Start(HostCommand("kvsecu"), 80, rows));
    ASSERT_TRUE(t.WaitForText("Enable Data Masking")) << t.last();
    std::string screen = t.last();
    ExpectWholeDialog(screen, "Security Installation Parameters", kSecuTexts, rows);
    Cells cells = ScreenCells(screen);
    // Every label, the code field's bracket and the check box in one column.
    auto uaa = Find(cells, "Universally Administered Address");
    for (const char* text : {"10005AABCDEF", "Workstation name:", "DESK0042", "Workstation Security Code:",
                             "(provided by the base", "[x] Enable Data Masking"}) {
      EXPECT_EQ(Find(cells, text).second, uaa.second) << text << "\n" << screen;
    }
    auto code = Find(cells, "[", Find(cells, "(provided by the base").first + 1);
    EXPECT_EQ(code.second, uaa.second) << screen;
    // The buttons centred between the frame's sides, as a row.
    auto left = Find(cells, "\xE2\x94\x8C");  // ┌
    auto right = Find(cells, "\xE2\x94\x90");  // ┐
    auto ok = Find(cells, "< OK >");
    auto help = Find(cells, "< Help >");
    int before = ok.second - left.second, after = right.second - (help.second + 7);
    EXPECT_LE(std::abs(before - after), 3) << screen;
    t.Keys({"Escape"});
    ASSERT_TRUE(t.WaitForText("EXIT=1")) << t.last();
  }
}

// Ctrl-C in kvsoft's dialog, or on a message it shows, is a cancel: the NET.CFG it created goes
// again, the host hears 602, the exit returns 1 and the terminal is as it was.
TEST_F(ExitsTerminalTest, CtrlCCancelsTheSoftwareDialogAndGivesTheTerminalBack) {
  struct Case {
    const char* name;
    bool onTheMessage;  // Ctrl-C on the first message box rather than in the dialog
  } cases[] = {{"in the dialog", false}, {"on a message before the dialog waits", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvsoft_test::SoftMachine m;
    kvtest::TerminalEnvironment(m);
    kvtest::Terminal t(m, tmux_);
    ASSERT_TRUE(t.Start(HostCommand("kvsoft"), 80, 24));
    if (c.onTheMessage) {
      ASSERT_TRUE(t.WaitForText("will be created.")) << t.last();  // NET.CFG is made once it is answered
    } else {
      ASSERT_TRUE(ShowSoftDialog(t)) << t.last();
      t.Type("SALES");
      ASSERT_TRUE(t.WaitForText("[SALES")) << t.last();
      EXPECT_TRUE(m.HasNetCfg());
    }
    t.Keys({"C-c"});
    ASSERT_TRUE(t.WaitForText("END")) << t.last();
    const std::string& screen = t.last();
    // The host's line about the 602 may come while the exit still gives the terminal back, and
    // so stand anywhere: the transcript tells of it.
    EXPECT_NE(screen.find("EXIT=1\nTERMINAL:icanon echo END"), std::string::npos) << screen;
    EXPECT_EQ(TranscriptSummary(m), (std::vector<std::string>{kvsoft_test::InfoBox(kvsoft_test::kWillCreate),
                                                              "dialog 7100", "dismiss 7100 1", "post 602 delivered"}));
    EXPECT_EQ(screen.find("Software Installation Parameters"), std::string::npos) << screen;
    EXPECT_FALSE(m.HasNetCfg());
  }
}

}  // namespace

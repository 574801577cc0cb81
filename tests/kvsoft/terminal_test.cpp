// kvsoft on an 80 x 25 terminal, run by the host in a pane of a private tmux server and used
// as a person would: read the messages, Tab through the fields, type, pick from the lists, OK.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsoft_machine.h"
#include "tests/support/terminal.h"

namespace kvsoft_test {
namespace {

using kvtest::CellText;
using kvtest::Crlf;
using kvtest::ScreenCells;

// Controls of template 7100 whose text must stand where the template puts them: the lower-left
// corner and the size in dialog units, of a frame of 227 x 194 units.
struct Placed {
  const char* text;
  int x, y, cx, cy;
};
const Placed kPlaced[] = {
    {"Network name", 10, 175, 95, 8},
    {"Workstation name", 10, 158, 95, 8},
    {"Country", 10, 141, 95, 8},
    {"Base type", 10, 105, 95, 8},
    {"Mobility (optional)", 10, 73, 95, 8},
    {"LAA (optional)", 10, 40, 95, 8},
    {"[", 110, 175, 105, 8},  // the network name's entry field (112, 175), with its margin
    {"[", 110, 40, 105, 8},   // the LAA's entry field (112, 40), with its margin
};
const int kFrameRows = (194 + 7) / 8;

// Row and column of the frame's top-left corner: the corner on the row of the dialog's title.
bool FindFrame(const std::vector<std::vector<std::string>>& cells, int& top, int& left) {
  for (std::size_t r = 0; r < cells.size(); ++r) {
    std::string row;
    for (const auto& c : cells[r]) row += c;
    if (row.find("Software Installation Parameters") == std::string::npos) continue;
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c] == "\xE2\x94\x8C") {  // ┌
        top = static_cast<int>(r);
        left = static_cast<int>(c);
        return true;
      }
    }
  }
  return false;
}

TEST(KvsoftTerminal, PersonFillsTheDialogAndNetCfgIsWritten) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  SoftMachine m;  // LSL.SYS without NET.CFG: kvsoft creates it
  kvtest::TerminalEnvironment(m);
  kvtest::Terminal t(m, tmux);
  ASSERT_TRUE(t.Start("'" + kvtest::BinDir() + "/kvhost' run -- kvsoft; echo \"EXIT=$?\"; sleep 60"));

  // The first message, whole on the screen.
  ASSERT_TRUE(t.WaitForText("Installation Information")) << t.last();
  EXPECT_NE(t.last().find("did not find the NET.CFG file"), std::string::npos) << t.last();
  EXPECT_NE(t.last().find("will be created."), std::string::npos) << t.last();
  t.Keys({"Enter"});

  ASSERT_TRUE(t.WaitFor([](const std::string& s) {
    return s.find("Software Installation Parameters") != std::string::npos &&
           s.find("Installation Information") == std::string::npos && s.find("United States") != std::string::npos;
  })) << t.last();
  auto cells = ScreenCells(t.last());
  int top = 0, left = 0;
  ASSERT_TRUE(FindFrame(cells, top, left)) << t.last();
  EXPECT_LE(top + kFrameRows, 25) << t.last();
  for (const Placed& p : kPlaced) {
    // 4 units a column, 8 units a row, from the frame's lower-left corner; a text stands on the
    // row of its control's top edge.
    int row = top + kFrameRows - 1 - (p.y + p.cy - 1) / 8;
    int col = left + p.x / 4;
    std::string text = p.text;
    EXPECT_EQ(CellText(cells, row, col, static_cast<int>(text.size())), text)
        << p.text << " at row " << row << ", column " << col << "\n" << t.last();
  }

  // OK with the workstation name only: the warning, then the network name field has the
  // focus again, where the name typed next goes.
  t.Keys({"Tab"});
  t.Type("DESK0042");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("Network Name must be 5 to 8 alphanumeric characters without space.")) << t.last();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return s.find("Installation Warning") == std::string::npos; }))
      << t.last();
  t.Type("SALES01");
  ASSERT_TRUE(t.WaitFor([&](const std::string& s) {
    auto c = ScreenCells(s);
    return CellText(c, top + 2, left + 110 / 4, 8) == "[SALES01";
  })) << t.last();

  // Tab over the workstation name to the country list: Germany follows United States.
  t.Keys({"Tab", "Tab", "Space"});
  ASSERT_TRUE(t.WaitForText("Germany")) << t.last();
  t.Keys({"Down", "Enter"});
  t.Keys({"Tab", "Space"});                  // Compression off
  t.Keys({"Tab", "Space"});                  // the base type's list
  ASSERT_TRUE(t.WaitForText("OS/2 Ethernet bridged")) << t.last();
  t.Keys({"Down", "Enter"});                 // Others: the mobility becomes Disabled
  ASSERT_TRUE(t.WaitForText("Disabled")) << t.last();
  t.Keys({"Tab", "Tab"});                    // over the mobility to the LAA
  t.Type("40000000ab01");
  t.Keys({"Enter"});                         // OK, the default button
  ASSERT_TRUE(t.WaitForText("EXIT=0")) << t.last();

  EXPECT_EQ(m.NetCfg(), Crlf("Link support\n"
                             "  buffers 15 4210\n"
                             "\n"
                             "Link Driver KVRAD\n"
                             " network_id      SALES01\n"
                             " country_code    49 3 1 13 3\n"
                             " station_name    DESK0042\n"
                             " encoded_name    000000000000000000\n"
                             " compression     no\n"
                             " data_masking    none\n"
                             " mobility        Off\n"
                             " node address    40000000AB01\n"));
}

// On a terminal it cannot use (TERM=dumb cannot move its cursor, a type the terminal database
// does not know) kvsoft fails, naming TERM, and the terminal's modes are as they were: echo,
// canonical input and output newlines, which the terminal library had taken on its way.
TEST(KvsoftTerminal, ATerminalItCannotUseIsGivenBackAsItWas) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"dumb", "kv-no-such-terminal"}) {
    SCOPED_TRACE(term);
    SoftMachine m;
    kvtest::TerminalEnvironment(m);
    kvtest::Terminal t(m, tmux);
    ASSERT_TRUE(t.Start("stty -g > before; TERM=" + std::string(term) + " '" + kvtest::BinDir() +
                        "/kvhost' run -- kvsoft > out 2>&1; echo \"EXIT=$?\"; stty -g > after; sleep 60"));
    ASSERT_TRUE(t.WaitForText("EXIT=")) << t.last();
    EXPECT_NE(t.last().find("EXIT=1"), std::string::npos) << t.last();
    EXPECT_NE(kvtest::ReadHostFile(m.root() + "/out").find(std::string("TERM=") + term), std::string::npos)
        << kvtest::ReadHostFile(m.root() + "/out");
    EXPECT_EQ(kvtest::ReadHostFile(m.root() + "/after"), kvtest::ReadHostFile(m.root() + "/before"))
        << "the terminal's modes changed";
  }
}

}  // namespace
}  // namespace kvsoft_test

// The demo installation in a terminal, as a person does it: both dialogs filled with the
// keyboard, the help of one field read, the summary read from the screen.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/terminal.h"

namespace {

const char kCode[] = "4B1C3E5A7D2F9E0191";

TEST(InstallTerminal, PersonInstallsTheDemo) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  kvtest::Machine m;
  kvtest::TerminalEnvironment(m);
  m.Env("TMPDIR", m.root());
  kvtest::Terminal t(m, tmux);
  // Rows enough for the NET.CFG shown and the summary below it.
  ASSERT_TRUE(t.Start("'" + kvtest::BinDir() + "/kvhost' install; echo \"EXIT=$?\"; sleep 60", 100, 60));

  // kvsoft: the help of the network name, then the fields one after the other.
  ASSERT_TRUE(t.WaitForText("Software Installation Parameters")) << t.last();
  t.Keys({"F1"});
  ASSERT_TRUE(t.WaitForText("Help - Skyrell")) << t.last();
  EXPECT_NE(t.last().find("Network name"), std::string::npos) << t.last();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return s.find("Help - Skyrell") == std::string::npos; }))
      << t.last();
  t.Type("SALES01");
  t.Keys({"Tab"});
  t.Type("DESK0042");
  t.Keys({"Tab", "Space"});  // the country list drops down
  ASSERT_TRUE(t.WaitForText("United States and Canada")) << t.last();
  t.Keys({"Enter"});          // the first country
  t.Keys({"Tab", "Tab", "Space"});  // over Compression to the base type's list
  ASSERT_TRUE(t.WaitForText("OS/2 Ethernet bridged")) << t.last();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("Low sensitivity")) << t.last();
  t.Keys({"Tab", "Tab"});  // over the mobility to the LAA
  t.Type("40000000ab01");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("will update your NET.CFG file")) << t.last();
  t.Keys({"Enter"});

  // kvsecu: the address and the workstation name are shown; the code is typed and never seen.
  ASSERT_TRUE(t.WaitForText("Security Installation Parameters")) << t.last();
  ASSERT_TRUE(t.WaitForText("0020A64B1C3E")) << t.last();
  EXPECT_NE(t.last().find("DESK0042"), std::string::npos) << t.last();
  t.Type(kCode);
  ASSERT_TRUE(t.WaitForText("******************")) << t.last();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("will update your NET.CFG file")) << t.last();
  t.Keys({"Enter"});

  ASSERT_TRUE(t.WaitForText("EXIT=0", 60)) << t.last();
  const std::string& screen = t.last();
  EXPECT_NE(screen.find("Result: every exit completed (exit status 0)"), std::string::npos) << screen;
  for (const char* row : {"  search   completed", "  kvsoft   completed", "  kvsecu   completed", "  kvdel    completed"})
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  EXPECT_NE(screen.find(" encoded_name    ******************"), std::string::npos) << screen;
}

// A terminal that cannot show the dialogs (TERM=dumb, a type the terminal database does not
// know, none set) is found before the first exit: status 3, TERM named with what would do,
// nothing run, and the terminal's modes as they were (no echo, no canonical input and no
// output newlines was what a failed exit left).
TEST(InstallTerminal, ATerminalThatCannotShowTheDialogsIsRefusedFirst) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;  // nullptr: unset
    const char* said;
  } cases[] = {
      {"dumb", "the terminal TERM=dumb cannot move its cursor; set TERM to the type of your terminal"},
      {"kv-no-such-terminal", "the terminal type TERM=kv-no-such-terminal is not known to the terminal database"},
      {nullptr, "TERM is not set; set TERM to the type of your terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    kvtest::Machine m;
    kvtest::TerminalEnvironment(m);
    m.Env("TMPDIR", m.root());
    kvtest::Terminal t(m, tmux);
    const std::string term = c.term ? std::string("TERM=") + c.term + " " : "-u TERM ";
    ASSERT_TRUE(t.Start("stty -g > before; env " + term + "'" + kvtest::BinDir() + "/kvhost' install 2> said; echo \"EXIT=$?\"; "
                        "stty -g > after; sleep 60",
                        120, 30));
    ASSERT_TRUE(t.WaitForText("EXIT=")) << t.last();
    EXPECT_NE(t.last().find("EXIT=3"), std::string::npos) << t.last();
    const std::string said = kvtest::ReadHostFile(m.root() + "/said");
    EXPECT_NE(said.find("kvhost install: the dialogs cannot be drawn: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(kvtest::ReadHostFile(m.root() + "/after"), kvtest::ReadHostFile(m.root() + "/before"))
        << "the terminal's modes changed";
    // Nothing ran: no demo was laid, no exit started.
    for (const auto& e : std::filesystem::directory_iterator(m.root()))
      EXPECT_EQ(e.path().filename().string().rfind("kvdemo-", 0), std::string::npos) << e.path();
  }
}

// Standard output through a pipe (kvhost install | tee): the dialogs are drawn on the terminal
// the user is at, and the summary goes down the pipe.
TEST(InstallTerminal, ThroughAPipeTheDialogsAreDrawnOnTheTerminal) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  kvtest::Machine m;
  kvtest::TerminalEnvironment(m);
  m.Unenv("OS2_PM");  // as a person starts it
  m.Env("TMPDIR", m.root());
  kvtest::Terminal t(m, tmux);
  ASSERT_TRUE(t.Start("'" + kvtest::BinDir() + "/kvhost' install | tee log; echo \"EXIT=$?\"; sleep 60", 100, 40));
  ASSERT_TRUE(t.WaitForText("Software Installation Parameters")) << t.last();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitForText("EXIT=")) << t.last();
  const std::string log = kvtest::ReadHostFile(m.root() + "/log");
  EXPECT_NE(log.find("[2/4] kvsoft cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("Result: an exit was cancelled (exit status 1)"), std::string::npos) << log;
}

}  // namespace

// The demo installation in a terminal, as a person does it: both dialogs filled with the
// keyboard, the help of one field read, the summary read from the screen.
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
  // Rows enough for the NET.CFG shown and the whole summary below it.
  ASSERT_TRUE(t.Start("'" + kvtest::BinDir() + "/kvhost' install; echo \"EXIT=$?\"; sleep 60", 80, 40));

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

}  // namespace

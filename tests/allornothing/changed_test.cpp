// Changed under our feet: NET.CFG edited on the drive while the security dialog waits for the
// person. Nothing is applied, status 2, the file named.
#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"
#include "tests/support/terminal.h"

namespace {

// Kvsecu runs at a real terminal, so the test can hold the installation at its dialog, edit the
// drive, and then let it go on to its apply.
TEST(ChangedUnderOurFeet, AFileEditedDuringTheDialogIsNotReplaced) {
  std::string tmux = kvtest::TmuxPath();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  kvtest::Machine m;
  kvtest::Workstation w(m);
  // kvsoft plays its answers; kvsecu asks at the terminal.
  std::string profile = kvtest::ReadHostFile(w.profile());
  // Cuts from this entry to the end of the profile, so later lines would go too; without the
  // entry, erase throws.
  profile.erase(profile.find("answers kvsecu"));
  kvtest::WriteHostFile(w.profile(), profile);
  kvtest::TerminalEnvironment(m);
  kvtest::Terminal t(m, tmux);
  std::string log = m.root() + "/log";
  // The echo puts the exit status on the screen, and the sleep keeps the terminal open while it is
  // read.
  ASSERT_TRUE(t.Start("'" + kvtest::BinDir() + "/kvhost' install '" + w.profile() + "' --log '" + log +
                          "'; echo \"EXIT=$?\"; sleep 60",
                      200, 30));
  ASSERT_TRUE(t.WaitForText("Security Installation Parameters")) << t.last();
  // Edited any earlier, the file could pass as the state the installation started from.
  std::string edited = m.Read("C:\\NETWARE\\NET.CFG") + "; edited while the dialog waited\r\n";
  m.Write("C:\\NETWARE\\NET.CFG", edited);
  t.Type("4B1C3E5A7D2F9E0191");
  // One asterisk for each of the 18 characters typed: Enter must not overtake the code.
  ASSERT_TRUE(t.WaitForText("******************")) << t.last();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("will update your NET.CFG file")) << t.last();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForText("EXIT=2", 60)) << t.last();
  EXPECT_NE(t.last().find("Drives: C:\\NETWARE\\NET.CFG changed on the drive while the installation ran; nothing was "
                          "changed"),
            std::string::npos)
      << t.last();
  EXPECT_NE(t.last().find("Result: the changes were not applied: C:\\NETWARE\\NET.CFG changed on the drive while the "
                          "installation ran (exit status 2)"),
            std::string::npos)
      << t.last();
  // Comparing with the edited text catches both a replaced file and a restored original.
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), edited);
  EXPECT_FALSE(m.Exists("C:\\NETWARE\\NET.KVR"));
}

}  // namespace

// kvsoft's frame: the word to the host's owner window, the return code, and the help library.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kvsoft/soft_machine.h"

namespace kvsoft_test {
namespace {

using kvtest::Crlf;
using Lines = std::vector<std::string>;

// Started without a host, kvsoft finds no owner window: the dialog still runs, nothing is
// posted when it ends with 1, and the return code is still 1.
TEST(KvsoftFrame, WithoutOwnerNothingIsPosted) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  m.Script("press 7103\n");
  auto r = m.Run({"kvsoft"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", "dismiss 7100 1"}));
}

// Presentation Manager or the boot drive query failing: nothing is shown, nothing is posted,
// nothing is touched on disk, and the return code is 1.
TEST(KvsoftFrame, NoPresentationManagerOrBootDriveEndsWithOne) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
  } cases[] = {
      {"Presentation Manager unavailable", "OS2_PM", "none"},
      {"boot drive query fails", "OS2_BOOTDRIVE", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;  // no NET.CFG: the prerequisites would create one
    m.Env(c.variable, c.value);
    m.Script("press 7103\n");
    auto r = m.Run({"kvsoft"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Events(r), Lines{});
    EXPECT_FALSE(m.HasNetCfg());
  }
}

// The help library is taken from the first drive from C on that holds it: here D, whose
// library has the panel of the network name, before F, whose library lacks it.
TEST(KvsoftFrame, HelpLibraryOfTheFirstDriveIsUsed) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  m.RemoveHelpLibrary();
  m.Write(std::string("D") + kHelpLibraryPath, HelpLibrary({7100, 7106}));
  m.Write(std::string("F") + kHelpLibraryPath, HelpLibrary({7100}));
  auto r = m.Soft("type 7106 ABCDE\nkey f1\npress 7103\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", "help 7106", "dismiss 7100 1", "post 602 delivered"}));
}

// A help request for a panel the library lacks reaches the dialog as the Help Manager's error:
// a message, and the dialog goes on.
TEST(KvsoftFrame, MissingHelpPanelIsReportedAndTheDialogGoesOn) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  m.Write(std::string("C") + kHelpLibraryPath, HelpLibrary({7100, 7106}));
  auto r = m.Soft("type 7117 40000000AB02\nkey f1\npress 7102\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", ErrorBox("Help error!"), InfoBox(kWillUpdate),
                              "dismiss 7100 0"}));
  EXPECT_NE(m.NetCfg().find(" node address    40000000AB02\r\n"), std::string::npos);
}

// Without a help library on any drive the help instance cannot be made: one message, then
// the dialog works without help.
TEST(KvsoftFrame, NoHelpLibraryStillRunsTheDialog) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  m.RemoveHelpLibrary();
  auto r = m.Soft("key f1\ntype 7106 MKTG0001\npress 7102\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", ErrorBox("Help facility creation failed!"),
                              InfoBox(kWillUpdate), "dismiss 7100 0"}));
  EXPECT_NE(m.NetCfg().find(" network_id      MKTG0001\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kvsoft_test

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

}  // namespace
}  // namespace kvsoft_test

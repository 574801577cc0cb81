// kvsoft on the installation's private view (OS2_VIEW, as kvhost install runs the exits): the
// drives keep every byte, mode, inode, link count and time stamp, and the view's upper folder
// holds what the same run on the drives themselves leaves there. With and without hard links.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exit_view.h"
#include "tests/support/kvsoft_machine.h"
#include "tests/support/strace.h"
#include "tests/support/tree_state.h"

namespace kvsoft_test {
namespace {

using Lines = std::vector<std::string>;

const char kTypeNames[] = "type 7106 SALES01\ntype 7107 DESK0042\n";

TEST(KvsoftView, TheDrivesStayAndTheUpperHoldsWhatADirectRunWrites) {
  struct Case {
    const char* name;
    bool netCfg;     // NET.CFG of an earlier installation (with a code), else none: created
    bool netKvr;     // an older NET.KVR beside it
    bool noLink;     // no hard link can be made (EPERM from link and linkat on NET.CFG)
    const char* script;
    int status;
    Lines upper;     // the names the upper folder of C:\NETWARE holds afterwards
  };
  const std::string update = "press 7102\n";
  const std::string create = std::string(kTypeNames) + "select 7116 OS/2 Ethernet bridged\npress 7102\n";
  const std::string cancel = std::string(kTypeNames) + "press 7103\n";
  const Case cases[] = {
      {"NET.CFG with a code", true, false, false, update.c_str(), 0, {"NET.CFG", "NET.KVR"}},
      {"an older NET.KVR", true, true, false, update.c_str(), 0, {"NET.CFG", "NET.KVR"}},
      {"without hard links", true, true, true, update.c_str(), 0, {"NET.CFG", "NET.KVR"}},
      {"NET.CFG created", false, false, false, create.c_str(), 0, {"NET.CFG"}},
      {"NET.CFG created, cancelled", false, false, false, cancel.c_str(), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.noLink && kvtest::StracePath().empty()) {
      std::printf("%s: %s\n", c.name, kvtest::kNoStrace);
      continue;
    }
    SoftMachine m;
    if (c.netCfg) m.NetCfg(InstalledNetCfg());
    if (c.netKvr) m.Write(kvtest::kNetKvr, "an older backup\r\n");
    const std::string view = kvtest::TurnViewOn(m);
    const std::string upper = view + "/c/NETWARE";
    const auto drives = kvtest::TreeState(m.os2_root());

    kvtest::RunResult r;
    if (c.noLink) {
      const char* asan = std::getenv("ASAN_OPTIONS");  // the leak checker cannot work traced
      m.Env("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
      const std::string log = m.root() + "/strace.log";
      m.Script(c.script);
      r = m.Host({}, kvtest::UnderStraceOn(log, {m.HostPath(kvtest::kNetCfg), upper + "/NET.CFG"},
                                           {"trace=link,linkat", "inject=link,linkat:error=EPERM"},
                                           {kvtest::BinDir() + "/kvsoft"}));
      EXPECT_NE(kvtest::ReadHostFile(log).find("(INJECTED)"), std::string::npos) << kvtest::ReadHostFile(log);
    } else {
      r = m.Soft(c.script);
    }
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(kvtest::TreeState(m.os2_root()), drives) << "a file of the drives changed";
    const auto files = kvtest::FolderFiles(upper);
    Lines names;
    for (const auto& [name, what] : files) names.push_back(name);
    EXPECT_EQ(names, c.upper);

    // The same run on the drives themselves leaves there what the view's upper folder holds.
    kvtest::TurnViewOff(m);
    m.Env("ASAN_OPTIONS", std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "");
    r = m.Soft(c.script);
    EXPECT_EQ(r.status, c.status) << r.err;
    auto direct = kvtest::FolderFiles(m.HostPath("C:\\NETWARE"));
    direct.erase("LSL.SYS");  // the drive's own, which the view never copied
    EXPECT_EQ(direct, files);
  }
}

}  // namespace
}  // namespace kvsoft_test

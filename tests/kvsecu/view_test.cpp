// kvsecu on the installation's private view (OS2_VIEW, as kvhost install runs the exits): the
// drives keep every byte, mode, inode, link count and time stamp; the view's upper folder holds
// the new NET.CFG and the backup of the previous one, regular files private to the user, or,
// after a failure, nothing that differs from the drive. With and without hard links, NET.CFG a
// file or a symbolic link, NET.KVR absent, a file or a symbolic link that is never followed.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exit_view.h"
#include "tests/support/kvsecu_machine.h"
#include "tests/support/strace.h"
#include "tests/support/tree_state.h"

namespace kvsecu_test {
namespace {

const char kOlderBackup[] = "an older backup\r\n";

class SecuViewTest : public SecuTest {
 protected:
  void SetUp() override {
    SecuTest::SetUp();
    // The leak checker of the sanitizer build cannot work in a traced process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    m.Env("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
};

TEST_F(SecuViewTest, TheDrivesStayAndTheUpperHoldsTheResult) {
  struct Case {
    const char* name;
    int kvr;      // 0 none, 1 an older backup, 2 a symbolic link to C:\VICTIM
    bool linked;  // NET.CFG a symbolic link to C:\REAL\NET.CFG
    bool noLink;  // no hard link can be made (EPERM from link and linkat on NET.CFG)
    bool fails;   // every rename onto NET.CFG in the view fails (EIO): its copy-up and its write
  };
  const Case cases[] = {
      {"link", 1, false, false, false},
      {"no NET.KVR", 0, false, false, false},
      {"NET.KVR a link", 2, false, false, false},
      {"NET.CFG a link", 1, true, false, false},
      {"without hard links", 1, false, true, false},
      {"without hard links, NET.CFG a link", 2, true, true, false},
      {"NET.CFG cannot be replaced in the view", 1, false, false, true},
      {"without hard links, NET.CFG cannot be replaced", 0, false, true, true},
  };
  const bool traced = !kvtest::StracePath().empty();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.noLink || c.fails) && !traced) continue;
    Remove(kNetCfg);
    Remove(kNetKvr);
    const std::string before = Section(kCodeB, "encr");
    if (c.linked) {
      m.Write("C:\\REAL\\NET.CFG", Crlf(before));
      ASSERT_EQ(::symlink("../REAL/NET.CFG", m.HostPath(kNetCfg).c_str()), 0);
    } else {
      NetCfg(before);
    }
    m.Write("C:\\VICTIM", "not yours\r\n", 0640);
    if (c.kvr == 1) m.Write(kNetKvr, kOlderBackup);
    if (c.kvr == 2) {
      ASSERT_EQ(::symlink("../VICTIM", m.HostPath(kNetKvr).c_str()), 0);
    }
    const std::string view = kvtest::TurnViewOn(m, "view" + std::to_string(++n));
    const std::string upper = view + "/c/NETWARE";
    const auto drives = kvtest::TreeState(m.os2_root());

    kvtest::RunResult r;
    if (c.noLink || c.fails) {
      const std::string log = m.root() + "/strace" + std::to_string(n) + ".log";
      std::vector<std::string> paths = {m.HostPath(kNetCfg), upper + "/NET.CFG"};
      std::vector<std::string> e = {"trace=link,linkat,rename,renameat,renameat2"};
      if (c.noLink) e.push_back("inject=link,linkat:error=EPERM");
      if (c.fails) e.push_back("inject=rename,renameat,renameat2:error=EIO");
      m.Script("press 8303\n");
      r = m.Host({}, kvtest::UnderStraceOn(log, paths, e, {kvtest::BinDir() + "/kvsecu"}));
      EXPECT_NE(kvtest::ReadHostFile(log).find("(INJECTED)"), std::string::npos) << kvtest::ReadHostFile(log);
    } else {
      r = Run("press 8303\n");
    }
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.fails ? 1 : 0) << r.err;
    EXPECT_EQ(kvtest::TreeState(m.os2_root()), drives) << "a file of the drives changed";

    const auto files = kvtest::FolderFiles(upper);
    if (!c.fails) {
      // Regular files, whatever NET.CFG and NET.KVR were; the host's apply writes the new
      // NET.CFG through a real link. A NET.KVR that was a link was replaced as a name (the
      // backup renamed onto it): the marker says the link goes, what it names stays.
      std::map<std::string, std::string> expected = {
          {"NET.CFG", "file 384 " + Crlf(Written(kCodeB, "encr"))},
          {"NET.KVR", "file 384 " + Crlf(before)},
      };
      if (c.kvr == 2) expected[":deleted:NET.KVR"] = "file 384 ";
      EXPECT_EQ(files, expected);
    } else {
      // Whatever the upper folder holds is what the drive shows: the view is as it was.
      for (const auto& [name, what] : files) {
        const std::string lower = name == "NET.CFG" ? Crlf(before) : name == "NET.KVR" ? kOlderBackup : "?";
        EXPECT_EQ(what.substr(what.find(' ', 5) + 1), lower) << name;
      }
    }
    EXPECT_EQ(m.Read("C:\\VICTIM"), "not yours\r\n");
    kvtest::TurnViewOff(m);
  }
}

}  // namespace
}  // namespace kvsecu_test

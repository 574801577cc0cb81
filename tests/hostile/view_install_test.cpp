// The exits on the installation's private view (OS2_VIEW): a whole installation leaves every
// file of the drives as it was, to its inode, link count and time stamps, and its result in the
// upper folders, with the journal the host checks the drives against; so does each exit that
// the host runs on its own (kvhost run) on one view, one after the other.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/demo_machine.h"
#include "tests/support/tree_state.h"

namespace {

namespace fs = std::filesystem;

TEST(ViewInstall, TheDrivesStayAsTheyWereAndTheUpperFoldersHoldTheResult) {
  hostile::DemoMachine m;
  const std::string view = m.root() + "/view";
  ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
  m.Env("OS2_VIEW", view);
  const std::string netcfg = m.Read("C:\\NETWARE\\NET.CFG");
  const auto before = kvtest::TreeState(m.os2_root());

  kvtest::RunResult r = m.Install({});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(kvtest::TreeState(m.os2_root()), before) << "a file of the drives changed";

  // kvsoft's and kvsecu's NET.CFG, and the backup of the one before, in the upper folder.
  std::string upper = kvtest::ReadHostFile(view + "/c/NETWARE/NET.CFG");
  EXPECT_NE(upper.find("Link Driver KVRADETH"), std::string::npos) << upper;
  EXPECT_NE(upper.find("4B1C3E5A7D2F9E0191"), std::string::npos);
  EXPECT_NE(kvtest::ReadHostFile(view + "/c/NETWARE/NET.KVR"), "");
  // kvdel's list, deleted in the view only.
  for (const char* rel : {"KVRDEL.LST", "KVRINST.CAT", "KVRUNPK.TMP"}) {
    EXPECT_TRUE(fs::is_regular_file(view + "/c/INSTTEMP.KVR/:deleted:" + std::string(rel))) << rel;
    EXPECT_TRUE(m.Exists("C:\\INSTTEMP.KVR\\" + std::string(rel))) << rel;
  }
  EXPECT_EQ(m.Leftovers(view), std::vector<std::string>{});

  // The journal's first line of NET.CFG is the drive's file as it was; NET.KVR was absent.
  std::string journal = kvtest::ReadHostFile(view + "/journal");
  struct stat st;
  ASSERT_EQ(::stat(m.HostPath("C:\\NETWARE\\NET.CFG").c_str(), &st), 0);
  std::string identity = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                         " " + std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + " " +
                         std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
  std::size_t first = journal.find("c\tNETWARE/NET.CFG\t");
  ASSERT_NE(first, std::string::npos) << journal;
  EXPECT_EQ(journal.substr(first, journal.find('\n', first) - first), "c\tNETWARE/NET.CFG\t" + identity);
  EXPECT_NE(journal.find("c\tNETWARE/NET.KVR\tabsent\n"), std::string::npos) << journal;
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), netcfg);
}

// The four exits one after the other on one view, each started by the host on its own (kvhost
// run, which takes no copy of the drives): what the exits do leaves the drives as they were,
// and the upper folders hold the installation's result.
TEST(ViewInstall, EachExitOnTheViewLeavesTheDrives) {
  hostile::DemoMachine m;
  const std::string view = m.root() + "/view";
  ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
  m.Env("OS2_VIEW", view);
  const auto before = kvtest::TreeState(m.os2_root());
  const std::vector<std::string> sets = {"QIPIFILEDIR=C:\\KOVRAD", "QIPISESSION=A"};
  struct Step {
    std::vector<std::string> exit;
    const char* script;
  } steps[] = {
      {{"search"}, ""},
      {{"kvsoft"},
       "type 7106 SALES01\ntype 7107 DESK0042\nselect 7108 United States and Canada\n"
       "select 7116 OS/2 Ethernet bridged\npress 7102\n"},
      {{"kvsecu"}, "type 8301 4B1C3E5A7D2F9E0191\ncheck 8302 on\npress 8303\n"},
      {{"kvdel", "C:\\INSTTEMP.KVR", "C:\\INSTTEMP.KVR\\KVRDEL.LST"}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.exit[0]);
    m.Script(s.script);
    kvtest::RunResult r = m.Host(sets, s.exit);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(kvtest::TreeState(m.os2_root()), before) << "a file of the drives changed";
  }
  const std::string cfg = kvtest::ReadHostFile(view + "/c/NETWARE/NET.CFG");
  EXPECT_NE(cfg.find("Link Driver KVRADETH"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("4B1C3E5A7D2F9E0191"), std::string::npos) << cfg;
  // kvsecu's backup is kvsoft's NET.CFG, which had the placeholder code.
  const std::string kvr = kvtest::ReadHostFile(view + "/c/NETWARE/NET.KVR");
  EXPECT_NE(kvr.find("Link Driver KVRADETH"), std::string::npos) << kvr;
  EXPECT_NE(kvr.find("000000000000000000"), std::string::npos) << kvr;
  for (const char* name : {"NET.CFG", "NET.KVR"}) {
    struct stat st;
    ASSERT_EQ(::lstat((view + "/c/NETWARE/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  for (const char* rel : {"KVRDEL.LST", "KVRINST.CAT", "KVRUNPK.TMP"}) {
    EXPECT_TRUE(fs::is_regular_file(view + "/c/INSTTEMP.KVR/:deleted:" + std::string(rel))) << rel;
  }
  EXPECT_EQ(m.Leftovers(view), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(view + "/c/NETWARE/.NET.KVR.new"));
}

}  // namespace

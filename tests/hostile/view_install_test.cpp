// The exits on the installation's private view (OS2_VIEW): a whole installation leaves every
// file of the drives as it was, to its time stamps, and its result in the upper folders, with
// the journal the host checks the drives against.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/demo_machine.h"

namespace {

namespace fs = std::filesystem;

// Per path below root: kind and mode, size, link count, both time stamps, and the bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> snap;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path = e.path();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    snap[path.substr(root.size())] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_nlink) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " " +
        (S_ISREG(st.st_mode) ? kvtest::ReadHostFile(path) : std::string());
  }
  return snap;
}

TEST(ViewInstall, TheDrivesStayAsTheyWereAndTheUpperFoldersHoldTheResult) {
  hostile::DemoMachine m;
  const std::string view = m.root() + "/view";
  ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
  m.Env("OS2_VIEW", view);
  const std::string netcfg = m.Read("C:\\NETWARE\\NET.CFG");
  const auto before = Snapshot(m.os2_root());

  kvtest::RunResult r = m.Install({});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Snapshot(m.os2_root()), before) << "a file of the drives changed";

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

}  // namespace

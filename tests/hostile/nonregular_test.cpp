// A FIFO (or a device) in the place of a file the installation reads or writes: every exit
// that meets it refuses it at once and takes its own failure path for that file; none waits
// in open, and the thing in the file's place is left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/demo_machine.h"

namespace {

namespace fs = std::filesystem;
using hostile::DemoMachine;

constexpr char kKvdel[] = "kvdel C:\\INSTTEMP.KVR C:\\INSTTEMP.KVR\\KVRDEL.LST";

struct Case {
  const char* what;
  const char* planted;              // the OS/2 name of the file a FIFO takes the place of
  std::vector<std::string> before;  // exits run before, on the intact tree
  std::vector<std::string> exits;   // exits run with the FIFO in place
  int status;                       // kvhost's exit status
  std::vector<std::string> said;    // texts the host's output holds (standard output and error)
  bool device = false;              // a symbolic link to /dev/null instead of a FIFO
  const char* made = nullptr;       // a file that the failure path makes
};

TEST(NonRegularFiles, EachExitRefusesAndTakesItsFailurePath) {
  const Case cases[] = {
      {"NET.CFG for kvsoft", "C:\\NETWARE\\NET.CFG", {}, {"search", "kvsoft"}, 2,
       {"kvsoft   failed", "NET.CFG cannot be opened"}},
      {"NET.CFG for kvsecu", "C:\\NETWARE\\NET.CFG", {"search", "kvsoft"}, {"search", "kvsecu"}, 2,
       {"kvsecu   failed", "NET.CFG cannot be opened"}},
      {"NET.CFG a link to /dev/null", "C:\\NETWARE\\NET.CFG", {}, {"search", "kvsoft"}, 2,
       {"kvsoft   failed", "NET.CFG cannot be opened"}, true},
      {"NET.KVR for kvsoft", "C:\\NETWARE\\NET.KVR", {}, {"search", "kvsoft"}, 2, {"kvsoft   failed", "NET.KVR"}},
      {"NET.KVR for kvsecu", "C:\\NETWARE\\NET.KVR", {"search", "kvsoft"}, {"search", "kvsecu"}, 2,
       {"kvsecu   failed", "NET.KVR"}},
      // Without CONFIG.SYS the NetWare client is not found: NET.CFG goes to the host's file
      // directory, as when CONFIG.SYS names no LSL.SYS.
      {"CONFIG.SYS for search and kvsoft", "C:\\CONFIG.SYS", {}, {"search", "kvsoft"}, 0,
       {"search   completed", "kvsoft   completed"}, false, "C:\\KOVRAD\\NET.CFG"},
      {"the countries file for kvsoft", "A:\\KVRADCTY.DAT", {}, {"search", "kvsoft"}, 2,
       {"kvsoft   failed", "KVRADCTY.DAT"}},
      {"the countries file for kvsecu", "A:\\KVRADCTY.DAT", {"search", "kvsoft"}, {"search", "kvsecu"}, 2,
       {"kvsecu   failed", "KVRADCTY.DAT"}},
      {"kvdel's list file", "C:\\INSTTEMP.KVR\\KVRDEL.LST", {}, {kKvdel}, 0,
       {"kvdel: the list file cannot be read", "kvdel    completed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoMachine m;
    if (!c.before.empty()) {
      kvtest::RunResult first = m.Install(c.before);
      ASSERT_EQ(first.status, 0) << first.out << first.err;
    }
    const std::string netcfg = m.Read("C:\\NETWARE\\NET.CFG");
    const std::string host = m.HostPath(c.planted);
    fs::remove(host);
    if (c.device) {
      ASSERT_EQ(::symlink("/dev/null", host.c_str()), 0);
    } else {
      ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0);
    }

    kvtest::RunResult r = m.Install(c.exits);
    ASSERT_FALSE(r.timed_out) << "an exit waited on the FIFO";
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& text : c.said) {
      EXPECT_NE((r.out + r.err).find(text), std::string::npos) << text << "\n" << r.out << r.err;
    }

    struct stat st;
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(c.device ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode)) << "what was planted stays";
    EXPECT_EQ(m.Leftovers(), std::vector<std::string>{});
    if (c.status != 0 && std::string(c.planted) != "C:\\NETWARE\\NET.CFG") {
      EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), netcfg) << "a failed exit leaves NET.CFG as it was";
    }
    if (c.made != nullptr) {
      EXPECT_TRUE(m.Exists(c.made)) << c.made;
    }
  }
}

// A test machine's clean-up makes its read-only fixtures removable again, and never changes
// what a symbolic link in it names: the link to /dev/null above would leave the device 0644
// on a machine that runs the tests as root.
TEST(HostileTree, TheCleanUpNeverChangesWhatALinkNames) {
  kvtest::Machine outside;
  const std::string file = outside.root() + "/theirs", folder = outside.root() + "/their-folder";
  kvtest::WriteHostFile(file, "not the test's\n", 0600);
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  {
    kvtest::Machine m;
    ASSERT_EQ(::symlink(file.c_str(), (m.root() + "/to-a-file").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (m.root() + "/to-a-folder").c_str()), 0);
    kvtest::WriteHostFile(m.root() + "/read-only/f", "x", 0400);
    ASSERT_EQ(::chmod((m.root() + "/read-only").c_str(), 0500), 0);
  }
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace

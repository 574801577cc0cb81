// kvdel run as the installation host runs it: a process with two arguments on a private drive
// tree. Every case starts from the same tree; afterwards exactly the files the case names are
// gone and everything else, above all the sentinels outside the target, is still there.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

using namespace std::string_literals;

namespace {

// 89 characters: what a cut would leave of a 95-character name joined to C:\TARGET.
const std::string kCutName = std::string(85, 'N') + ".DLL";
const std::string kLongName = std::string(85, 'N') + ".DLLXXXXXX";

// Files of the tree, by OS/2 name (spelt as on disk). Those outside C:\TARGET are sentinels.
const std::vector<std::string> kFiles = {
    "C:\\TARGET\\A.DLL",
    "C:\\TARGET\\B.TXT",
    "C:\\TARGET\\C.DAT",
    "C:\\TARGET\\Mixed.txt",
    "C:\\TARGET\\MIXED.TXT",
    "C:\\TARGET\\VICTIM.TXT",
    "C:\\TARGET\\READONLY.DLL",
    "C:\\TARGET\\" + kCutName,
    "C:\\TARGET\\SUB\\X.DLL",
    "C:\\target\\A.DLL",
    "C:\\SENTINEL.TXT",
    "C:\\OTHER\\S.TXT",
    "D:\\S.TXT",
};

class KvdelTest : public ::testing::Test {
 protected:
  // Builds the tree in m; the list file C:\LIST.TXT holds list.
  void Build(kvtest::Machine& m, const std::string& list) {
    m.Drive('c');
    m.Drive('d');
    for (const std::string& f : kFiles) m.Write(f, "data");
    ::chmod(m.HostPath("C:\\TARGET\\READONLY.DLL").c_str(), 0444);
    ::mkdir(m.HostPath("C:\\TARGET\\EMPTY").c_str(), 0755);
    // Links inside the target that lead out of it.
    ASSERT_EQ(::symlink("../OTHER", m.HostPath("C:\\TARGET\\LINK").c_str()), 0);
    ASSERT_EQ(::symlink("../SENTINEL.TXT", m.HostPath("C:\\TARGET\\FLINK").c_str()), 0);
    kvtest::WriteHostFile(m.root() + "/outside.txt", "data");
    m.Write("C:\\LIST.TXT", list);
  }

  // Every file of the tree except those in gone still exists; those in gone do not.
  void Check(const kvtest::Machine& m, const std::set<std::string>& gone) {
    std::vector<std::string> all = kFiles;
    for (const char* kept : {"C:\\TARGET\\EMPTY", "C:\\TARGET\\LINK", "C:\\TARGET\\FLINK"}) all.push_back(kept);
    for (const std::string& f : gone) EXPECT_NE(std::find(all.begin(), all.end(), f), all.end()) << f;
    for (const std::string& f : all) EXPECT_EQ(m.Exists(f), gone.count(f) == 0) << f;
    struct stat st;
    EXPECT_EQ(::stat((m.root() + "/outside.txt").c_str(), &st), 0) << "host file outside the drives";
  }
};

struct ListCase {
  const char* what;
  std::string list;
  std::set<std::string> gone;
  std::vector<std::string> args = {"C:\\TARGET\\", "C:\\LIST.TXT"};
};

TEST_F(KvdelTest, DeletesTheListedFiles) {
  const ListCase cases[] = {
      {"CR LF lines", "A.DLL\r\nB.TXT\r\n", {"C:\\TARGET\\A.DLL", "C:\\TARGET\\B.TXT"}},
      {"directory without trailing backslash", "A.DLL\r\n", {"C:\\TARGET\\A.DLL"},
       {"C:\\TARGET", "C:\\LIST.TXT"}},
      {"lower-case arguments are upper-cased", "A.DLL\r\n", {"C:\\TARGET\\A.DLL"},
       {"c:\\target\\", "c:\\list.txt"}},
      {"listed names keep their case", "Mixed.txt\r\n", {"C:\\TARGET\\Mixed.txt"}},
      {"name in a subfolder", "SUB\\X.DLL\r\n", {"C:\\TARGET\\SUB\\X.DLL"}},
      {"Ctrl-Z first in a line ends the list", "A.DLL\r\n\x1A\r\nB.TXT\r\n", {"C:\\TARGET\\A.DLL"}},
      {"Ctrl-Z later in a line does not", "A.DLL\r\nX\x1AY\r\nB.TXT\r\n",
       {"C:\\TARGET\\A.DLL", "C:\\TARGET\\B.TXT"}},
      {"text after the CR is dropped", "A.DLL\rJUNK\r\nB.TXT\r\n", {"C:\\TARGET\\A.DLL", "C:\\TARGET\\B.TXT"}},
      {"LF line ends and a last line without one", "A.DLL\nB.TXT", {"C:\\TARGET\\A.DLL", "C:\\TARGET\\B.TXT"}},
      {"missing, empty, folder and read-only entries passed over",
       "NOPE.DLL\r\n\r\nEMPTY\r\nSUB\r\nREADONLY.DLL\r\nC.DAT\r\n", {"C:\\TARGET\\C.DAT"}},
      {"no list file", "", {}, {"C:\\TARGET\\", "C:\\NOLIST.TXT"}},
      {"empty list file", "", {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::Machine m;
    Build(m, c.list);
    std::vector<std::string> argv = {"kvdel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kvtest::RunResult r = m.Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Check(m, c.gone);
  }
}

TEST_F(KvdelTest, RefusesNamesThatReachOutside) {
  const std::string overLongLine = std::string(1023, 'X') + "VICTIM.TXT\r\n";
  const ListCase cases[] = {
      {"absolute OS/2 name", "\\SENTINEL.TXT\r\n/SENTINEL.TXT\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"host path", "@\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"drive letters", "C:\\SENTINEL.TXT\r\nD:S.TXT\r\nD:\\S.TXT\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"parent folders", "..\\SENTINEL.TXT\r\nSUB\\..\\..\\SENTINEL.TXT\r\n../OTHER/S.TXT\r\nA.DLL\r\n",
       {"C:\\TARGET\\A.DLL"}},
      {"parent folder on a line without CR", "A.DLL\n..\\SENTINEL.TXT", {"C:\\TARGET\\A.DLL"}},
      {"folder link leading out", "LINK\\S.TXT\r\nlink\\s.txt\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"file link", "FLINK\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"joined path over 99 characters is not cut", kLongName + "\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"over-long line skipped with its continuation", overLongLine + "A.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"over-long line whose continuation starts with Ctrl-Z",
       std::string(1023, 'X') + "\x1A\r\nA.DLL\r\n", {"C:\\TARGET\\A.DLL"}},
      {"NUL inside a name", "VICTIM.TXT\0.OLD\r\nA.DLL\r\n"s, {"C:\\TARGET\\A.DLL"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::Machine m;
    std::string list = c.list;
    if (std::size_t at = list.find('@'); at != std::string::npos)
      list.replace(at, 1, m.root() + "/outside.txt");
    Build(m, list);
    std::vector<std::string> argv = {"kvdel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kvtest::RunResult r = m.Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kvdel: "), std::string::npos) << "a refusal is reported";
    Check(m, c.gone);
  }
}

// A target directory that is a symbolic link of another user is not followed: nothing is
// deleted where it leads. One of root (the user here) is followed as any folder.
TEST_F(KvdelTest, TargetBehindAnotherUsersLinkDeletesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  for (bool foreign : {true, false}) {
    SCOPED_TRACE(foreign ? "link of another user" : "link of root");
    kvtest::Machine m;
    Build(m, "S.TXT\r\n");
    std::string link = m.HostPath("C:\\INSTTEMP.KVR");
    ASSERT_EQ(::symlink("OTHER", link.c_str()), 0);
    if (foreign) {
      ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }
    kvtest::RunResult r = m.Run({"kvdel", "C:\\INSTTEMP.KVR", "C:\\LIST.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (foreign) {
      EXPECT_NE(r.err.find("kvdel: access to the target directory denied, nothing deleted: C:\\INSTTEMP.KVR"),
                std::string::npos)
          << r.err;
      Check(m, {});
    } else {
      EXPECT_EQ(r.err, "");
      Check(m, {"C:\\OTHER\\S.TXT"});
    }
  }
}

// A list file behind another user's link is refused, and said so; nothing is deleted.
TEST_F(KvdelTest, ListBehindAnotherUsersLinkDeletesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  kvtest::Machine m;
  Build(m, "A.DLL\r\n");
  std::string link = m.HostPath("C:\\LISTS");
  ASSERT_EQ(::symlink(".", link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  kvtest::RunResult r = m.Run({"kvdel", "C:\\TARGET", "C:\\LISTS\\LIST.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("kvdel: the list file cannot be read (Permission denied)"), std::string::npos) << r.err;
  Check(m, {});
}

// On the installation's view the drive stays as it is: kvdel deletes in the view, a listed file
// the view made as well as one of the drive, and a link of the drive still leads nowhere.
TEST_F(KvdelTest, DeletesInTheView) {
  kvtest::Machine m;
  Build(m, "A.DLL\r\nMADE.TMP\r\nLINK\\S.TXT\r\n");
  std::string view = m.root() + "/view";
  ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((view + "/c").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((view + "/c/TARGET").c_str(), 0755), 0);
  kvtest::WriteHostFile(view + "/c/TARGET/MADE.TMP", "made in the view");
  m.Env("OS2_VIEW", view);
  kvtest::RunResult r = m.Run({"kvdel", "C:\\TARGET", "C:\\LIST.TXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("name leads outside the target directory, not deleted: LINK\\S.TXT"), std::string::npos) << r.err;
  Check(m, {});  // the drive: every file still there
  struct stat st;
  EXPECT_NE(::lstat((view + "/c/TARGET/MADE.TMP").c_str(), &st), 0);
  EXPECT_EQ(::lstat((view + "/c/TARGET/:deleted:A.DLL").c_str(), &st), 0);
}

TEST_F(KvdelTest, BadArgumentsDeleteNothing) {
  const std::string longDir = "C:\\TARGET" + std::string(50, '\\') + "\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"no argument", {}, "usage: kvdel"},
      {"one argument", {"C:\\TARGET"}, "usage: kvdel"},
      {"directory over 99 characters", {longDir, "C:\\LIST.TXT"}, "longer than 99"},
      {"list path over 99 characters", {"C:\\TARGET", "C:\\" + std::string(96, '\\') + "LIST.TXT"},
       "longer than 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::Machine m;
    Build(m, "A.DLL\r\n");
    std::vector<std::string> argv = {"kvdel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kvtest::RunResult r = m.Run(argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    Check(m, {});
  }
}

}  // namespace

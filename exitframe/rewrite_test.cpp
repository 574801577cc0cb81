#include "exitframe/rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "os2/dos/crt.h"
#include "tests/support/iureuse_test_support.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

// NET.CFG and NET.KVR by their host paths in a fresh folder.
class RewriteTest : public iutest::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    cfg_ = Path("NET.CFG");
    kvr_ = Path("NET.KVR");
  }

  static void Put(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
    iutest::WriteBytes(path, bytes);
    ::chmod(path.c_str(), mode);
  }
  static std::string Get(const std::string& path) { return iutest::ReadBytes(path); }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st;
  }
  static unsigned Mode(const std::string& path) { return Stat(path).st_mode & 07777; }
  static bool IsLink(const std::string& path) { return fs::is_symlink(path); }

  // What NET.KVR is: "-" missing, "->TARGET" a symbolic link, else its bytes.
  static std::string Kvr(const std::string& path) {
    if (!Exists(path)) return "-";
    if (IsLink(path)) return "->" + fs::read_symlink(path).string();
    return Get(path);
  }

  DialogExitBackup Begin(bool secret = false, bool overReadOnly = false) {
    DialogExitRewriteOptions o;
    o.secret = secret;
    o.overReadOnly = overReadOnly;
    return DialogExitBeginRewrite(cfg_.c_str(), kvr_.c_str(), o, &rw_);
  }
  // Writes NET.CFG as the exits do (bytes without line ends: one node).
  bool Write(const std::string& bytes) {
    IUCFG_LINE line{};
    std::snprintf(line.text, sizeof line.text, "%s", bytes.c_str());
    return DialogExitWriteNetCfg(&line, cfg_.c_str(), rw_) == 0;
  }

  std::string cfg_, kvr_;
  DialogExitRewrite rw_;
};

// The backup is a second name of the previous file: NET.CFG never goes away, nothing is copied.
TEST_F(RewriteTest, LinkKeepsNetCfgInPlaceAndBecomesTheBackup) {
  Put(cfg_, "old\r\n", 0640);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  EXPECT_EQ(rw_.way, DialogExitRewrite::Way::kLink);
  EXPECT_EQ(Get(cfg_), "old\r\n");
  EXPECT_EQ(Stat(cfg_).st_ino, Stat(kvr_).st_ino);

  ASSERT_TRUE(Write("new\n"));  // written with CR LF
  DialogExitCommitRewrite(&rw_);
  EXPECT_EQ(Get(cfg_), "new\r\n");
  EXPECT_EQ(Get(kvr_), "old\r\n");
  EXPECT_EQ(Mode(cfg_), 0640u);
  EXPECT_EQ(Mode(kvr_), 0640u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"NET.CFG", "NET.KVR", "c"}));
}

// Whatever NET.KVR was, a successful update makes it a regular file with the previous NET.CFG,
// and a failed one leaves it as it was. A symbolic link in its place is replaced, never followed.
TEST_F(RewriteTest, PreviousNetKvrStaysUntilTheWriteSucceeded) {
  struct Case {
    const char* name;
    int kvr;     // 0 none, 1 a file, 2 a symbolic link to VICTIM, 3 a dangling link
    bool write;  // the write of NET.CFG succeeds
    const char* cfgAfter;
    const char* kvrAfter;
  };
  const Case cases[] = {
      {"no NET.KVR, written", 0, true, "new", "old"},
      {"no NET.KVR, failed", 0, false, "old", "-"},
      {"NET.KVR, written", 1, true, "new", "old"},
      {"NET.KVR, failed", 1, false, "old", "older"},
      {"link, written", 2, true, "new", "old"},
      {"link, failed", 2, false, "old", "->VICTIM"},
      {"dangling link, written", 3, true, "new", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(kvr_.c_str());
    Put(cfg_, "old");
    Put(Path("VICTIM"), "not yours", 0640);
    if (c.kvr == 1) Put(kvr_, "older");
    if (c.kvr == 2) {
      ASSERT_EQ(::symlink("VICTIM", kvr_.c_str()), 0);
    }
    if (c.kvr == 3) {
      ASSERT_EQ(::symlink("MISSING", kvr_.c_str()), 0);
    }
    ASSERT_EQ(Begin(), DialogExitBackup::kDone);
    EXPECT_EQ(Get(cfg_), "old");  // never absent, never changed before the write
    EXPECT_EQ(Get(kvr_), "old");  // the backup is in place before NET.CFG is replaced
    if (c.write) {
      ASSERT_TRUE(Write("new"));
      DialogExitCommitRewrite(&rw_);
    } else {
      DialogExitAbandonRewrite(&rw_);
    }
    EXPECT_EQ(Get(cfg_), c.cfgAfter);
    EXPECT_EQ(Kvr(kvr_), c.kvrAfter);
    EXPECT_EQ(Get(Path("VICTIM")), "not yours");
    EXPECT_EQ(Mode(Path("VICTIM")), 0640u);
    EXPECT_FALSE(Exists(Path("MISSING")));
    EXPECT_FALSE(Exists(Path(".NET.KVR.new")));
  }
}

// A NET.CFG that comes to hold a code loses its group and other permissions: the new file is
// private before it takes the name, the backup once it is the backup's alone; a failed update
// changes no mode.
TEST_F(RewriteTest, SecretLosesGroupAndOtherPermissions) {
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "written" : "failed");
    ::unlink(kvr_.c_str());
    Put(cfg_, "old", 0664);
    ASSERT_EQ(Begin(/*secret=*/true), DialogExitBackup::kDone);
    EXPECT_EQ(Mode(cfg_), 0664u);  // the previous file keeps its mode while NET.CFG has it
    if (write) {
      ASSERT_TRUE(Write("new"));
      DialogExitCommitRewrite(&rw_);
      EXPECT_EQ(Mode(cfg_), 0600u);
      EXPECT_EQ(Mode(kvr_), 0600u);
      EXPECT_EQ(Get(kvr_), "old");
    } else {
      DialogExitAbandonRewrite(&rw_);
      EXPECT_EQ(Mode(cfg_), 0664u);
      EXPECT_FALSE(Exists(kvr_));
    }
  }
}

// The security exit rewrites a read-only NET.CFG (it always renamed it away); the new file and
// the backup keep the read-only attribute. Without that option the write is refused.
TEST_F(RewriteTest, ReadOnlyNetCfg) {
  Put(cfg_, "old", 0444);
  ASSERT_EQ(Begin(/*secret=*/true, /*overReadOnly=*/true), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_EQ(Get(cfg_), "new");
  EXPECT_EQ(Mode(cfg_), 0400u);
  EXPECT_EQ(Get(kvr_), "old");
  EXPECT_EQ(Mode(kvr_), 0400u);

  ::unlink(kvr_.c_str());
  Put(cfg_, "old", 0444);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  EXPECT_FALSE(Write("new"));
  DialogExitAbandonRewrite(&rw_);
  EXPECT_EQ(Get(cfg_), "old");
  EXPECT_EQ(Mode(cfg_), 0444u);
  EXPECT_FALSE(Exists(kvr_));
}

// A NET.CFG whose file has another name too (a copy of the drives made of hard links, as the
// dry run makes): that name's file keeps its mode and bytes, the backup is a copy.
TEST_F(RewriteTest, FileWithAnotherNameIsNeverChanged) {
  const std::string other = Path("ORIGINAL.CFG");
  Put(other, "old", 0644);
  ASSERT_EQ(::link(other.c_str(), cfg_.c_str()), 0);
  os2_crt_private_files(true);
  ASSERT_EQ(Begin(/*secret=*/true), DialogExitBackup::kDone);
  EXPECT_EQ(rw_.way, DialogExitRewrite::Way::kCopy);
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  os2_crt_private_files(false);
  EXPECT_EQ(Get(other), "old");
  EXPECT_EQ(Mode(other), 0644u);
  EXPECT_EQ(Get(cfg_), "new");
  EXPECT_EQ(Mode(cfg_), 0600u);
  EXPECT_EQ(Get(kvr_), "old");
  EXPECT_EQ(Mode(kvr_), 0600u);
}

TEST_F(RewriteTest, SymbolicLinkNetCfgStaysALink) {
  Put(Path("real.cfg"), "old");
  ASSERT_EQ(::symlink("real.cfg", cfg_.c_str()), 0);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_TRUE(IsLink(cfg_));
  EXPECT_EQ(Get(Path("real.cfg")), "new");
  EXPECT_FALSE(IsLink(kvr_));
  EXPECT_EQ(Get(kvr_), "old");

  // The same with a code: the new file takes the place of the link's target.
  ASSERT_EQ(Begin(/*secret=*/true), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("newer"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_TRUE(IsLink(cfg_));
  EXPECT_EQ(Get(Path("real.cfg")), "newer");
  EXPECT_EQ(Mode(Path("real.cfg")), 0600u);
  EXPECT_EQ(Get(kvr_), "new");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"NET.CFG", "NET.KVR", "c", "real.cfg"}));
}

// Where no hard link can be made (here: NET.CFG a symbolic link to another file system), the
// backup is a copy, a new file of this process; everything else goes as with a link.
TEST_F(RewriteTest, CopyWhereNoLinkCanBeMade) {
  char other[] = "/dev/shm/rewrite-test-XXXXXX";
  if (::mkdtemp(other) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string target = std::string(other) + "/NET.CFG";
  Put(target, "old", 0644);
  if (Stat(target).st_dev == Stat(dir_).st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is the file system of the test folder";
  }
  ASSERT_EQ(::symlink(target.c_str(), cfg_.c_str()), 0);
  Put(kvr_, "older");
  os2_crt_private_files(true);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  EXPECT_EQ(rw_.way, DialogExitRewrite::Way::kCopy);
  EXPECT_EQ(Get(kvr_), "old");
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  os2_crt_private_files(false);
  EXPECT_TRUE(IsLink(cfg_));
  EXPECT_EQ(Get(target), "new");
  EXPECT_EQ(Mode(target), 0644u);
  EXPECT_EQ(Get(kvr_), "old");
  EXPECT_EQ(Mode(kvr_), 0600u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"NET.CFG", "NET.KVR", "c"}));
  fs::remove_all(other);
}

// A killed run's backup name, or a link planted under it, is replaced and never followed.
TEST_F(RewriteTest, LeftoverBackupNameIsReplaced) {
  Put(cfg_, "old");
  Put(Path("VICTIM"), "not yours");
  ASSERT_EQ(::symlink("VICTIM", Path(".NET.KVR.new").c_str()), 0);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_EQ(Get(kvr_), "old");
  EXPECT_EQ(Get(Path("VICTIM")), "not yours");
  EXPECT_FALSE(Exists(Path(".NET.KVR.new")));

  // A run killed after it linked a read-only NET.CFG leaves a read-only file under the name.
  Put(Path(".NET.KVR.new"), "leftover", 0444);
  ASSERT_EQ(Begin(), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("newer"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_EQ(Get(kvr_), "new");
  EXPECT_FALSE(Exists(Path(".NET.KVR.new")));
}

// The link rule of the platform holds for every name the backup touches: a NET.CFG that is a
// symbolic link of another user is not followed (no backup, nothing changes); a NET.KVR or a
// backup name that is one is replaced itself, and what it names stays as it was.
TEST_F(RewriteTest, LinksOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  constexpr uid_t kOther = 65534;
  Put(Path("real.cfg"), "old");
  Put(Path("VICTIM"), "not yours", 0640);
  ASSERT_EQ(::symlink("real.cfg", cfg_.c_str()), 0);
  ASSERT_EQ(::lchown(cfg_.c_str(), kOther, kOther), 0);
  EXPECT_EQ(Begin(/*secret=*/true), DialogExitBackup::kFailed);
  EXPECT_EQ(Get(Path("real.cfg")), "old");
  EXPECT_FALSE(Exists(kvr_));
  EXPECT_FALSE(Exists(Path(".NET.KVR.new")));

  ::unlink(cfg_.c_str());
  Put(cfg_, "old");
  for (const std::string& name : {kvr_, Path(".NET.KVR.new")}) {
    ASSERT_EQ(::symlink("VICTIM", name.c_str()), 0);
    ASSERT_EQ(::lchown(name.c_str(), kOther, kOther), 0);
  }
  ASSERT_EQ(Begin(/*secret=*/true), DialogExitBackup::kDone);
  ASSERT_TRUE(Write("new"));
  DialogExitCommitRewrite(&rw_);
  EXPECT_EQ(Get(cfg_), "new");
  EXPECT_FALSE(IsLink(kvr_));
  EXPECT_EQ(Get(kvr_), "old");
  EXPECT_EQ(Get(Path("VICTIM")), "not yours");
  EXPECT_EQ(Mode(Path("VICTIM")), 0640u);
  EXPECT_FALSE(Exists(Path(".NET.KVR.new")));
}

TEST_F(RewriteTest, RefusedWithoutChangingAnything) {
  struct Case {
    const char* name;
    int kvr;  // 1 a read-only file, 2 a folder, 3 a FIFO
    bool cfg;
    DialogExitBackup result;
  };
  const Case cases[] = {
      {"read-only NET.KVR", 1, true, DialogExitBackup::kKvrReadOnly},
      {"NET.KVR a folder", 2, true, DialogExitBackup::kFailed},
      {"NET.KVR a FIFO", 3, true, DialogExitBackup::kFailed},
      {"no NET.CFG", 0, false, DialogExitBackup::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kvr_);
    ::unlink(cfg_.c_str());
    if (c.cfg) Put(cfg_, "cfg", 0664);
    if (c.kvr == 1) Put(kvr_, "kvr", 0444);
    if (c.kvr == 2) fs::create_directory(kvr_);
    if (c.kvr == 3) {
      ASSERT_EQ(::mkfifo(kvr_.c_str(), 0644), 0);
    }
    EXPECT_EQ(Begin(/*secret=*/true), c.result);
    if (c.cfg) {
      EXPECT_EQ(Get(cfg_), "cfg");
      EXPECT_EQ(Mode(cfg_), 0664u);
    }
    if (c.kvr == 1) {
      EXPECT_EQ(Get(kvr_), "kvr");
    }
    EXPECT_FALSE(Exists(Path(".NET.KVR.new")));
  }
}

// On the installation's private view (OS2_VIEW) every step works in the view's upper folder:
// the drive's files keep their bytes, modes, inodes, link counts and time stamps, and the upper
// folder holds the new NET.CFG and the backup, both regular files; a failed update leaves the
// view showing what it showed before. For every kind of NET.KVR (none, a file, a symbolic link
// that must not be followed, one the view already holds), a NET.CFG that is a file or a
// symbolic link, with a code and without, by link and by copy.
class RewriteViewTest : public RewriteTest {
 protected:
  void TearDown() override {
    ::unsetenv("OS2_VIEW");
    RewriteTest::TearDown();
  }
};

TEST_F(RewriteViewTest, TheDriveNeverChanges) {
  struct Case {
    const char* name;
    int kvr;       // 0 none, 1 a file of the drive, 2 a link of the drive to VICTIM, 3 a file of the view
    bool linked;   // NET.CFG a symbolic link to REAL\NET.CFG
    bool secret;
    bool copy;     // NET.CFG's file has a second name in the drive: the backup is a copy
    bool write;
  };
  const Case cases[] = {
      {"no NET.KVR", 0, false, false, false, true},
      {"NET.KVR, code", 1, false, true, false, true},
      {"NET.KVR a link", 2, false, false, false, true},
      {"NET.KVR in the view", 3, false, true, false, true},
      {"NET.CFG a link, code", 1, true, true, false, true},
      {"copy, code", 1, false, true, true, true},
      {"no NET.KVR, failed", 0, false, true, false, false},
      {"NET.KVR, failed", 1, false, false, false, false},
      {"NET.KVR a link, failed", 2, false, true, false, false},
      {"NET.KVR in the view, failed", 3, false, false, false, false},
      {"copy, failed", 1, false, true, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and a view of its own for each case.
    const std::string folder = "N" + std::to_string(++n);
    const std::string lower = dir_ + "/c/" + folder;
    const std::string view = dir_ + "/view" + std::to_string(n);
    const std::string upper = view + "/c/" + folder;
    const std::string cfg = "C:\\" + folder + "\\NET.CFG", kvr = "C:\\" + folder + "\\NET.KVR";
    fs::create_directories(lower + "/REAL");
    ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
    Put(lower + "/VICTIM", "not yours", 0640);
    if (c.linked) {
      Put(lower + "/REAL/NET.CFG", "old\r\n", 0644);
      ASSERT_EQ(::symlink("REAL/NET.CFG", (lower + "/NET.CFG").c_str()), 0);
    } else {
      Put(lower + "/NET.CFG", "old\r\n", 0644);
    }
    if (c.copy) {
      ASSERT_EQ(::link((lower + "/NET.CFG").c_str(), (lower + "/ORIGINAL.CFG").c_str()), 0);
    }
    if (c.kvr == 1) Put(lower + "/NET.KVR", "older\r\n", 0644);
    if (c.kvr == 2) {
      ASSERT_EQ(::symlink("VICTIM", (lower + "/NET.KVR").c_str()), 0);
    }
    ::setenv("OS2_VIEW", view.c_str(), 1);
    if (c.kvr == 3) {
      std::FILE* f = os2_fopen(kvr.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("upper older\r\n", f);
      ASSERT_EQ(std::fclose(f), 0);
    }
    const auto drive = kvtest::TreeState(dir_ + "/c");
    const std::string kvrBefore = c.kvr == 0 ? "" : c.kvr == 1 ? "older\r\n" : c.kvr == 2 ? "not yours" : "upper older\r\n";

    os2_crt_private_files(true);
    DialogExitRewriteOptions o;
    o.secret = c.secret;
    ASSERT_EQ(DialogExitBeginRewrite(cfg.c_str(), kvr.c_str(), o, &rw_), DialogExitBackup::kDone);
    EXPECT_EQ(rw_.way, c.copy ? DialogExitRewrite::Way::kCopy : DialogExitRewrite::Way::kLink);
    if (c.write) {
      IUCFG_LINE line{};
      std::snprintf(line.text, sizeof line.text, "new\n");
      ASSERT_EQ(DialogExitWriteNetCfg(&line, cfg.c_str(), rw_), 0);
      DialogExitCommitRewrite(&rw_);
    } else {
      DialogExitAbandonRewrite(&rw_);
    }
    os2_crt_private_files(false);

    EXPECT_EQ(kvtest::TreeState(dir_ + "/c"), drive) << "the drive was written";
    const unsigned mode = c.secret ? 0600u : 0644u;
    if (c.write) {
      EXPECT_FALSE(IsLink(upper + "/NET.CFG"));
      EXPECT_EQ(Get(upper + "/NET.CFG"), "new\r\n");
      EXPECT_EQ(Mode(upper + "/NET.CFG"), mode);
      EXPECT_FALSE(IsLink(upper + "/NET.KVR"));
      EXPECT_EQ(Get(upper + "/NET.KVR"), "old\r\n");
      EXPECT_EQ(Mode(upper + "/NET.KVR"), c.copy ? 0600u : mode);
    } else {
      std::FILE* f = os2_fopen(kvr.c_str(), "rb");
      std::string shown;
      for (int ch; f != nullptr && (ch = std::fgetc(f)) != EOF;) shown += static_cast<char>(ch);
      if (f != nullptr) std::fclose(f);
      EXPECT_EQ(shown, kvrBefore);
      struct stat st;
      ASSERT_EQ(os2_stat(cfg.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    // Nothing left of the backup's own name or of a temporary file. A NET.KVR that was a link
    // was replaced as a name: the marker says the link goes, and the file it names stays.
    const bool link_replaced = c.kvr == 2 && c.write;
    for (const auto& e : fs::directory_iterator(upper)) {
      const std::string name = e.path().filename();
      EXPECT_TRUE(name == "NET.CFG" || name == "NET.KVR" || (link_replaced && name == ":deleted:NET.KVR")) << name;
    }
    EXPECT_EQ(fs::exists(upper + "/:deleted:NET.KVR"), link_replaced);
    ::unsetenv("OS2_VIEW");
  }
}

}  // namespace

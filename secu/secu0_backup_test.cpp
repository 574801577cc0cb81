#include "secu/secu0_backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/iureuse_test_support.h"
#include "os2/dos/crt.h"

namespace fs = std::filesystem;

namespace {

// NET.CFG and NET.KVR by their host paths in a fresh folder.
class BackupTest : public iutest::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    cfg_ = Path("NET.CFG");
    kvr_ = Path("NET.KVR");
  }
  void TearDown() override {
    std::error_code ec;  // a test may leave the folder read-only
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    FolderTest::TearDown();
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
  static ino_t Inode(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Replaces NET.CFG as the exit's write does: through the C runtime's replacing stream.
  void Rewrite(const std::string& bytes) {
    std::FILE* f = os2_fopen(cfg_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    ASSERT_EQ(std::fclose(f), 0);
  }

  std::string cfg_, kvr_;
};

TEST_F(BackupTest, LinkKeepsNetCfgInPlaceAndSurvivesTheRewrite) {
  Put(cfg_, "old\r\n", 0640);
  SecuBackup b;
  ASSERT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), 0);
  EXPECT_EQ(b.kind, SecuBackupKind::Link);
  EXPECT_EQ(Get(cfg_), "old\r\n");  // NET.CFG never went away
  EXPECT_EQ(Inode(cfg_), Inode(kvr_));

  Rewrite("new\r\n");
  SecuFinishBackup(cfg_.c_str(), kvr_.c_str(), b);
  EXPECT_EQ(Get(cfg_), "new\r\n");
  EXPECT_EQ(Get(kvr_), "old\r\n");
  EXPECT_EQ(Mode(cfg_), 0640u);
  EXPECT_EQ(Mode(kvr_), 0640u);
}

TEST_F(BackupTest, RestoreLeavesWhatRenamingBackWould) {
  struct Case {
    const char* name;
    bool readOnly;      // read-only NET.CFG: the rename is used
    int afterKeep;      // 0 nothing, 1 NET.CFG rewritten, 2 NET.CFG removed
    const char* cfg;    // NET.CFG afterwards ("-" missing)
    const char* kvr;    // NET.KVR afterwards ("-" missing)
  };
  const Case cases[] = {
      {"link, write failed", false, 0, "old", "-"},
      {"link, NET.CFG already new", false, 1, "new", "old"},
      {"link, NET.CFG gone", false, 2, "old", "-"},
      {"rename, write failed", true, 0, "old", "-"},
      {"rename, NET.CFG already new", true, 1, "new", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(kvr_.c_str());
    ::unlink(cfg_.c_str());
    Put(cfg_, "old", c.readOnly ? 0444 : 0644);
    SecuBackup b;
    ASSERT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), 0);
    EXPECT_EQ(b.kind, c.readOnly ? SecuBackupKind::Rename : SecuBackupKind::Link);
    if (c.afterKeep == 1) {
      Put(cfg_ + ".tmp", "new");
      ::rename((cfg_ + ".tmp").c_str(), cfg_.c_str());
    }
    if (c.afterKeep == 2) ::unlink(cfg_.c_str());

    SecuRestoreBackup(cfg_.c_str(), kvr_.c_str(), b);
    EXPECT_EQ(Exists(cfg_) ? Get(cfg_) : "-", c.cfg);
    EXPECT_EQ(Exists(kvr_) ? Get(kvr_) : "-", c.kvr);
  }
}

TEST_F(BackupTest, ReadOnlyNetCfgIsRenamedAndTheNewFileKeepsItsMode) {
  Put(cfg_, "old", 0444);
  SecuBackup b;
  ASSERT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), 0);
  EXPECT_EQ(b.kind, SecuBackupKind::Rename);
  EXPECT_FALSE(Exists(cfg_));

  os2_crt_private_files(true);
  Rewrite("new");
  os2_crt_private_files(false);
  EXPECT_EQ(Mode(cfg_), 0600u);  // created private ...
  SecuFinishBackup(cfg_.c_str(), kvr_.c_str(), b);
  EXPECT_EQ(Mode(cfg_), 0444u);  // ... then given the mode of the file it replaces
  EXPECT_EQ(Get(kvr_), "old");
}

TEST_F(BackupTest, SymbolicLinkNetCfgStaysALink) {
  std::string target = Path("real.cfg");
  Put(target, "old");
  ASSERT_EQ(::symlink("real.cfg", cfg_.c_str()), 0);
  SecuBackup b;
  ASSERT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), 0);
  EXPECT_EQ(b.kind, SecuBackupKind::Link);
  EXPECT_TRUE(fs::is_symlink(cfg_));
  EXPECT_FALSE(fs::is_symlink(kvr_));  // a second name of the file, not of the link

  Rewrite("new");
  EXPECT_TRUE(fs::is_symlink(cfg_));
  EXPECT_EQ(Get(target), "new");
  EXPECT_EQ(Get(kvr_), "old");

  // A failed write undone: the link is removed, the target is untouched.
  ::unlink(kvr_.c_str());
  ASSERT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), 0);
  SecuRestoreBackup(cfg_.c_str(), kvr_.c_str(), b);
  EXPECT_FALSE(Exists(kvr_));
  EXPECT_TRUE(fs::is_symlink(cfg_));
  EXPECT_EQ(Get(target), "new");
}

TEST_F(BackupTest, RefusedWithoutChangingAnything) {
  // NET.KVR in the way (neither the link nor the rename replaces a file), or no NET.CFG.
  Put(cfg_, "cfg");
  Put(kvr_, "kvr");
  SecuBackup b;
  EXPECT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), -1);
  EXPECT_EQ(b.kind, SecuBackupKind::None);
  EXPECT_EQ(Get(cfg_), "cfg");
  EXPECT_EQ(Get(kvr_), "kvr");

  ::unlink(cfg_.c_str());
  ::unlink(kvr_.c_str());
  EXPECT_EQ(SecuKeepBackup(cfg_.c_str(), kvr_.c_str(), &b), -1);
  EXPECT_FALSE(Exists(kvr_));
}

}  // namespace

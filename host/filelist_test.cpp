#include "host/filelist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kvhost {
namespace {

namespace fs = std::filesystem;

class FileListTest : public ::testing::Test {
 protected:
  FileListTest() {
    char templ[] = "/tmp/kvfilelist-XXXXXX";
    dir_ = ::mkdtemp(templ);
    drive_ = dir_ + "/c";
    fs::create_directories(drive_ + "/NETWARE");
  }
  ~FileListTest() override { fs::remove_all(dir_); }

  void Write(const std::string& rel, const std::string& bytes, unsigned mode = 0644) {
    std::string path = drive_ + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
  }

  // Replaces a file as the exits do: a new file renamed into place.
  void Replace(const std::string& rel, const std::string& bytes, unsigned mode = 0644) {
    Write(rel + ".new", bytes, mode);
    fs::rename(drive_ + "/" + rel + ".new", drive_ + "/" + rel);
  }

  std::string Listed(const std::vector<ListedFile>& files) {
    std::string s;
    for (const ListedFile& f : files) s += std::string(ChangeName(f.change)) + " " + Os2Name(f) + "\n";
    return s;
  }

  std::string dir_, drive_;
};

TEST_F(FileListTest, RecordOfARealRunTellsWhatChanged) {
  Write("CONFIG.SYS", "SET PATH=C:\\NETWARE\r\n");
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  Write("NETWARE/SAME.CFG", "same\r\n");
  Write("NETWARE/MODE.CFG", "mode\r\n");
  Write("OLD.TMP", "old\r\n");
  DriveState before;
  std::string error;
  ASSERT_TRUE(SnapshotDrive(drive_, dir_ + "/kept", "c-", before, error)) << error;

  Replace("NETWARE/NET.CFG", "Link Driver KVRADETH\r\nLink Support\r\n", 0600);
  Replace("NETWARE/SAME.CFG", "same\r\n");  // rewritten with the same bytes and mode: no change
  ::chmod((drive_ + "/NETWARE/MODE.CFG").c_str(), 0600);
  fs::remove(drive_ + "/OLD.TMP");
  Write("NETWARE/NET.KVR", "Link Support\r\n", 0600);

  std::vector<ListedFile> files = CompareDrive('C', drive_, before, ReadDrive(drive_));
  EXPECT_EQ(Listed(files),
            "changed C:\\NETWARE\\MODE.CFG\n"
            "changed C:\\NETWARE\\NET.CFG\n"
            "created C:\\NETWARE\\NET.KVR\n"
            "deleted C:\\OLD.TMP\n");
  const ListedFile& netcfg = files[1];
  EXPECT_EQ(netcfg.host_path, drive_ + "/NETWARE/NET.CFG");
  EXPECT_EQ(netcfg.before_mode, 0644u);
  EXPECT_EQ(netcfg.after_mode, 0600u);
  // The bytes of before are kept apart from the drive, and read back as they were.
  std::ifstream kept(netcfg.before_at, std::ios::binary);
  std::string old((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(old, "Link Support\r\n");
  EXPECT_TRUE(IsNetCfg(netcfg));
}

// A large drive: NET.CFG's bytes are kept wherever it lies, the others' up to a bound, the
// rest recorded by identity (a link of every file of a large drive took seconds).
TEST_F(FileListTest, ALargeDriveKeepsTheBytesOfNetCfgAndOfABoundedCountOfOthers) {
  for (int i = 0; i < 1500; ++i) Write("DATA/F" + std::to_string(i) + ".DAT", "");
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  DriveState before;
  std::string error;
  ASSERT_TRUE(SnapshotDrive(drive_, dir_ + "/kept", "c-", before, error)) << error;
  std::size_t kept = 0;
  for (const auto& [rel, f] : before.files) kept += f.bytes_at.empty() ? 0 : 1;
  EXPECT_EQ(kept, 1001u);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ + "/kept"), fs::directory_iterator())),
            kept);
  EXPECT_FALSE(before.files.at("NETWARE/NET.CFG").bytes_at.empty());

  Replace("NETWARE/NET.CFG", "Link Support\r\n");  // the same bytes: no change
  Replace("DATA/F7.DAT", "x");
  EXPECT_EQ(Listed(CompareDrive('C', drive_, before, ReadDrive(drive_))), "changed C:\\DATA\\F7.DAT\n");
}

TEST_F(FileListTest, FoldersThatCouldNotBeReadListNothing) {
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  DriveState before = ReadDrive(drive_);
  before.files.erase("NETWARE/NET.CFG");
  before.unread.push_back("NETWARE");
  EXPECT_EQ(Listed(CompareDrive('C', drive_, before, ReadDrive(drive_))), "");
  DriveState root_unread;
  root_unread.unread.push_back("");
  EXPECT_EQ(Listed(CompareDrive('C', drive_, root_unread, ReadDrive(drive_))), "");
}

}  // namespace
}  // namespace kvhost

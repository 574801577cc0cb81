#include "record/filelist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os2/dos/drivefs.h"
#include "os2/dos/names.h"

namespace kvhost {
namespace {

namespace fs = std::filesystem;

// A drive C in an OS/2 root of its own, and the record of what a run looked at on it.
class FileListTest : public ::testing::Test {
 protected:
  FileListTest() {
    char templ[] = "/tmp/kvfilelist-XXXXXX";
    dir_ = ::mkdtemp(templ);
    drive_ = dir_ + "/c";
    record_ = dir_ + "/record";
    fs::create_directories(drive_ + "/NETWARE");
    ::mkdir(record_.c_str(), 0700);
    for (const char* name : {"OS2_ROOT", "OS2_RECORD"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("OS2_ROOT", dir_.c_str(), 1);
  }
  ~FileListTest() override {
    for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    fs::remove_all(dir_);
  }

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

  // The names a run looks at, as its exits would, under the record.
  void LookAt(const std::vector<std::string>& names) {
    ::setenv("OS2_RECORD", record_.c_str(), 1);
    for (const std::string& name : names) {
      std::string host;
      EXPECT_EQ(os2::ResolveName(name.c_str(), host), NO_ERROR) << name;
    }
    ::unsetenv("OS2_RECORD");
  }

  std::vector<ListedFile> Changes() {
    std::map<char, DriveState> before, after;
    std::string error;
    EXPECT_TRUE(RecordedDrives(record_, {{'C', drive_}}, before, after, error)) << error;
    return CompareDrive('C', drive_, before['C'], after['C']);
  }

  std::string Listed(const std::vector<ListedFile>& files) {
    std::string s;
    for (const ListedFile& f : files) s += std::string(ChangeName(f.change)) + " " + Os2Name(f) + "\n";
    return s;
  }

  std::string dir_, drive_, record_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(FileListTest, RecordOfARealRunTellsWhatChanged) {
  Write("CONFIG.SYS", "SET PATH=C:\\NETWARE\r\n");
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  Write("NETWARE/SAME.CFG", "same\r\n");
  Write("NETWARE/MODE.CFG", "mode\r\n");
  Write("NETWARE/OTHER.DAT", "other\r\n");
  Write("OLD.TMP", "old\r\n");
  LookAt({"C:\\CONFIG.SYS", "C:\\NETWARE\\NET.CFG", "C:\\NETWARE\\SAME.CFG", "C:\\NETWARE\\MODE.CFG",
          "C:\\OLD.TMP", "C:\\NETWARE\\NET.KVR"});

  Replace("NETWARE/NET.CFG", "Link Driver KVRADETH\r\nLink Support\r\n", 0600);
  Replace("NETWARE/SAME.CFG", "same\r\n");  // rewritten with the same bytes and mode: no change
  ::chmod((drive_ + "/NETWARE/MODE.CFG").c_str(), 0600);
  fs::remove(drive_ + "/OLD.TMP");
  Write("NETWARE/NET.KVR", "Link Support\r\n", 0600);
  Replace("NETWARE/OTHER.DAT", "changed by no exit of the run\r\n");  // never looked at: not the run's

  std::vector<ListedFile> files = Changes();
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

// A large folder: only what the run looked at is noted and kept, whatever else the folder holds
// (a record of every file of a large drive took seconds).
TEST_F(FileListTest, ALargeFolderCostsTheRecordNothing) {
  for (int i = 0; i < 1500; ++i) Write("NETWARE/F" + std::to_string(i) + ".DAT", "");
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  LookAt({"C:\\NETWARE\\NET.CFG", "C:\\NETWARE\\F7.DAT"});
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(record_), fs::directory_iterator())), 3u)
      << "the journal and the two files looked at";

  Replace("NETWARE/NET.CFG", "Link Support\r\n");  // the same bytes: no change
  Replace("NETWARE/F7.DAT", "x");
  EXPECT_EQ(Listed(Changes()), "changed C:\\NETWARE\\F7.DAT\n");
}

// On a drive whose identities do not last (a mounted disk image, a folder over SSH) the record
// notes a file by what it holds: a file changed in place, its size, inode and time as they were,
// is listed; one rewritten with the same bytes is not.
TEST_F(FileListTest, AFileNotedByWhatItHoldsIsComparedByWhatItHolds) {
  Write("NETWARE/NET.CFG", "encoded_name 111111111111111111\r\n");
  Write("NETWARE/SAME.CFG", "same\r\n");
  const std::string netcfg = drive_ + "/NETWARE/NET.CFG";
  const std::string was = os2::ContentIdentityOf(netcfg), same = os2::ContentIdentityOf(drive_ + "/NETWARE/SAME.CFG");
  ASSERT_TRUE(os2::IsContentIdentity(was)) << was;
  std::string kept = was;
  std::replace(kept.begin(), kept.end(), ' ', '-');
  std::ofstream(record_ + "/" + kept, std::ios::binary) << "encoded_name 111111111111111111\r\n";
  std::ofstream(record_ + "/journal", std::ios::binary) << "c\tNETWARE/NET.CFG\t" << was << " 644\n"
                                                        << "c\tNETWARE/SAME.CFG\t" << same << " 644\n";
  struct stat st;
  ASSERT_EQ(::stat(netcfg.c_str(), &st), 0);
  {
    std::fstream f(netcfg, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(13);
    f << "222222222222222222";
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, netcfg.c_str(), times, 0), 0);
  Replace("NETWARE/SAME.CFG", "same\r\n");

  std::vector<ListedFile> files = Changes();
  EXPECT_EQ(Listed(files), "changed C:\\NETWARE\\NET.CFG\n");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].before_at, record_ + "/" + kept);
}

TEST_F(FileListTest, FoldersThatCouldNotBeReadListNothing) {
  Write("NETWARE/NET.CFG", "Link Support\r\n");
  struct stat st;
  ASSERT_EQ(::stat((drive_ + "/NETWARE/NET.CFG").c_str(), &st), 0);
  DriveState after;
  after.files["NETWARE/NET.CFG"] = FileState{st.st_dev, st.st_ino, st.st_size, 0, 0644, drive_ + "/NETWARE/NET.CFG", ""};
  DriveState before;
  before.unread.push_back("NETWARE");
  EXPECT_EQ(Listed(CompareDrive('C', drive_, before, after)), "");
  DriveState root_unread;
  root_unread.unread.push_back("");
  EXPECT_EQ(Listed(CompareDrive('C', drive_, root_unread, after)), "");
}

}  // namespace
}  // namespace kvhost

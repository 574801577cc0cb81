// The installation's private view (OS2_VIEW): lookups over the upper folders and the drive,
// what each kind of write leaves in the upper folders, the journal, and a drive that is never
// written, to its last byte and time stamp.
#include "os2/dos/view.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/dos/names.h"
#include "tests/support/dos_machine.h"

namespace {

namespace fs = std::filesystem;
using os2test::ModeOf;
using os2test::ReadHostFile;
using os2test::WriteHostFile;

constexpr ULONG kOpenExisting = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;

// Everything of a host tree that a write could change: per path, the kind, mode, size, link
// count, both time stamps, and the bytes (or a link's target).
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> snap;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_nlink) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                        std::to_string(st.st_ctim.tv_nsec) + " ";
    if (S_ISREG(st.st_mode)) entry += ReadHostFile(path);
    if (S_ISLNK(st.st_mode)) entry += fs::read_symlink(path).string();
    snap[path.substr(root.size())] = entry;
  }
  return snap;
}

class ViewTest : public os2test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fs::create_directories(C("NETWARE"));
    ::chmod(C("NETWARE").c_str(), 0750);
    WriteHostFile(C("NETWARE/NET.CFG"), "old\r\n", 0640);
    WriteHostFile(C("NETWARE/LSL.SYS"), "driver");
    WriteHostFile(C("CONFIG.SYS"), "SET PATH=C:\\NETWARE\r\n");
    WriteHostFile(C("RO.DAT"), "read only", 0444);
    WriteHostFile(C("ABC"), "lower ABC");
    WriteHostFile(C("Mixed.txt"), "Mixed");
    WriteHostFile(C("MIXED.TXT"), "MIXED");
    ASSERT_EQ(::symlink("NETWARE/NET.CFG", C("LINK.CFG").c_str()), 0);
    ASSERT_EQ(::symlink("NETWARE", C("DIRLINK").c_str()), 0);
    view_ = root_ + "/view";
    ASSERT_EQ(::mkdir(view_.c_str(), 0700), 0);
    SaveView();
    ::setenv("OS2_VIEW", view_.c_str(), 1);
    lower_ = Snapshot(C());
  }

  void TearDown() override {
    ::unsetenv("OS2_VIEW");
    if (!HasFatalFailure()) {
      EXPECT_EQ(Snapshot(C()), lower_) << "the drive was written";
    }
    if (saved_view_) ::setenv("OS2_VIEW", old_view_.c_str(), 1);
    MachineTest::TearDown();
  }

  // Host path in the upper folder of drive C.
  std::string U(const std::string& rel = "") const { return rel.empty() ? view_ + "/c" : view_ + "/c/" + rel; }

  std::string Read(const char* name) {
    std::FILE* f = os2_fopen(name, "rb");
    if (f == nullptr) return std::string("<") + std::strerror(errno) + ">";
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
  }

  int Write(const char* name, const char* mode, const std::string& text) {
    std::FILE* f = os2_fopen(name, mode);
    if (f == nullptr) return errno;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0 ? 0 : errno;
  }

  std::string Resolved(const char* name) {
    std::string host;
    APIRET rc = os2::ResolveName(name, host);
    return rc == NO_ERROR ? host : "<" + std::to_string(rc) + ">";
  }

  std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::string text = ReadHostFile(view_ + "/journal");
    for (std::size_t i = 0, j; (j = text.find('\n', i)) != std::string::npos; i = j + 1) lines.push_back(text.substr(i, j - i));
    return lines;
  }

  // The identity the journal gives a host file.
  static std::string Identity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "absent";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
  }

  std::string view_;
  std::map<std::string, std::string> lower_;

 private:
  void SaveView() {
    const char* v = std::getenv("OS2_VIEW");
    saved_view_ = v != nullptr;
    if (v != nullptr) old_view_ = v;
  }
  bool saved_view_ = false;
  std::string old_view_;
};

// The upper folder comes first, exact spelling before any other; over the union of both
// folders the first case-insensitive match in byte order wins; deleted names are skipped.
TEST_F(ViewTest, LookupOverTheUpperAndTheDrive) {
  fs::create_directories(U("NETWARE"));
  WriteHostFile(U("NETWARE/NET.CFG"), "upper\r\n");
  WriteHostFile(U("abc"), "upper abc");
  WriteHostFile(U("NEW.TXT"), "only upper");
  WriteHostFile(U(":deleted:MIXED.TXT"), "");
  WriteHostFile(U(":deleted:CONFIG.SYS"), "");
  struct Case {
    std::string name;
    std::string host;
    std::string bytes;
  } cases[] = {
      {"C:\\netware\\net.cfg", U("NETWARE/NET.CFG"), "upper\r\n"},
      {"C:\\NETWARE\\LSL.SYS", C("NETWARE/LSL.SYS"), "driver"},   // the drive's, under an upper folder
      {"C:\\ABC", C("ABC"), "lower ABC"},                       // exact in the drive
      {"C:\\abc", U("abc"), "upper abc"},                       // exact in the upper folder
      {"C:\\Abc", C("ABC"), "lower ABC"},                       // "ABC" < "abc" in byte order
      {"c:\\new.txt", U("NEW.TXT"), "only upper"},
      {"C:\\MIXED.TXT", C("Mixed.txt"), "Mixed"},                // deleted: the other spelling
      {"C:\\mixed.txt", C("Mixed.txt"), "Mixed"},
      {"C:\\CONFIG.SYS", U("CONFIG.SYS"), "<No such file or directory>"},
      // The view goes by the names of the drive: the upper file above is not the one that
      // C:\DIRLINK\NET.CFG, through a folder link, names.
      {"C:\\DIRLINK\\NET.CFG", C("DIRLINK/NET.CFG"), "old\r\n"},
      {"C:\\DIRLINK\\LSL.SYS", C("DIRLINK/LSL.SYS"), "driver"},
      {"C:\\LINK.CFG", C("LINK.CFG"), "old\r\n"},
      {"C:\\NETWARE\\NEW.KVR", U("NETWARE/NEW.KVR"), "<No such file or directory>"},  // new: upper
      {C("NETWARE") + "/net.cfg", U("NETWARE/NET.CFG"), "upper\r\n"},  // a host path in a drive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolved(c.name.c_str()), c.host) << c.name;
    EXPECT_EQ(Read(c.name.c_str()), c.bytes) << c.name;
  }
  FILESTATUS3 info;
  EXPECT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", FIL_STANDARD, &info, sizeof info), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("C:\\RO.DAT", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.attrFile & FILE_READONLY, FILE_READONLY);
  // Relative names and other host paths are not in the view.
  ASSERT_EQ(::chdir(C().c_str()), 0);
  EXPECT_EQ(Read("NETWARE\\NET.CFG"), "old\r\n");
}

// Each kind of write lands in the upper folder, starting from what the view held; the folders
// on the way take the drive's modes, a replaced file the mode of the one it replaces.
TEST_F(ViewTest, WritesGoToTheUpperFolder) {
  ASSERT_EQ(Write("C:\\NETWARE\\NET.CFG", "w", "new\n"), 0);
  EXPECT_EQ(ReadHostFile(U("NETWARE/NET.CFG")), "new\r\n");
  EXPECT_EQ(ModeOf(U("NETWARE/NET.CFG")), 0640u);
  EXPECT_EQ(ModeOf(U("NETWARE")), 0750u);
  EXPECT_EQ(ModeOf(U()), ModeOf(C()));
  EXPECT_EQ(Read("C:\\NETWARE\\NET.CFG"), "new\r\n");

  ASSERT_EQ(Write("C:\\CONFIG.SYS", "a", "REM added\n"), 0);  // copied up, then appended
  EXPECT_EQ(ReadHostFile(U("CONFIG.SYS")), "SET PATH=C:\\NETWARE\r\nREM added\r\n");
  ASSERT_EQ(Write("C:\\NETWARE\\LSL.SYS", "r+b", "D"), 0);  // copied up, then updated
  EXPECT_EQ(ReadHostFile(U("NETWARE/LSL.SYS")), "Driver");
  ASSERT_EQ(Write("C:\\ABC", "wb", "x"), 0);
  EXPECT_EQ(ModeOf(U("ABC")), ModeOf(C("ABC")));

  HFILE h = 0;
  ULONG action = 0, done = 0;
  ASSERT_EQ(DosOpen("C:\\MIXED.TXT", &h, &action, 0, FILE_NORMAL, kOpenExisting,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  ASSERT_EQ(DosWrite(h, "m", 1, &done), NO_ERROR);
  ASSERT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(ReadHostFile(U("MIXED.TXT")), "mIXED");
  ASSERT_EQ(DosOpen("C:\\NETWARE\\FRESH.DAT", &h, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE,
                    nullptr),
            NO_ERROR);
  EXPECT_EQ(action, FILE_CREATED);
  ASSERT_EQ(DosClose(h), NO_ERROR);
  EXPECT_TRUE(fs::is_regular_file(U("NETWARE/FRESH.DAT")));
  ASSERT_EQ(DosOpen("C:\\RO.DAT", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_ACCESS_DENIED);
  // The read-only attribute of the drive's file holds in the view; nothing is copied up.
  for (const char* mode : {"w", "a", "r+"}) {
    EXPECT_EQ(Write("C:\\RO.DAT", mode, "x"), EACCES) << mode;
  }
  EXPECT_EQ(os2_remove("C:\\RO.DAT"), -1);
  EXPECT_FALSE(fs::exists(U("RO.DAT")));
}

// A symbolic link of the drive becomes a regular file of the upper folder when it is written:
// with what the link named, then the write. A new file takes the name whatever it held.
TEST_F(ViewTest, LinksOfTheDriveBecomeFilesOfTheUpper) {
  ASSERT_EQ(Write("C:\\LINK.CFG", "a", "appended\n"), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(U("LINK.CFG"))));
  EXPECT_EQ(ReadHostFile(U("LINK.CFG")), "old\r\nappended\r\n");
  EXPECT_EQ(ModeOf(U("LINK.CFG")), 0640u);  // the mode of the file the link names
  ASSERT_EQ(os2_remove("C:\\LINK.CFG"), 0);
  ASSERT_EQ(Write("C:\\LINK.CFG", "w", "replaced\n"), 0);
  EXPECT_EQ(ReadHostFile(U("LINK.CFG")), "replaced\r\n");
  // The name made again after the link was deleted: a file takes the link's name, and the
  // marker stays to say that the link goes (what it names is not written).
  EXPECT_TRUE(fs::exists(U(":deleted:LINK.CFG")));
  EXPECT_EQ(Read("C:\\LINK.CFG"), "replaced\r\n");

  // A file renamed onto a drive's link replaces the link as a name, as rename(2) does: marked
  // the same way, the file the link names as it was.
  ASSERT_EQ(::symlink("NETWARE/NET.CFG", C("LINK2.CFG").c_str()), 0);
  lower_ = Snapshot(C());
  ASSERT_EQ(Write("C:\\NEW.CFG", "w", "renamed\n"), 0);
  ASSERT_EQ(os2_rename_replace("C:\\NEW.CFG", "C:\\LINK2.CFG"), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(U("LINK2.CFG"))));
  EXPECT_TRUE(fs::exists(U(":deleted:LINK2.CFG")));
  EXPECT_EQ(Read("C:\\LINK2.CFG"), "renamed\r\n");
  EXPECT_EQ(Read("C:\\NETWARE\\NET.CFG"), "old\r\n");
  // A write through an opened name writes the file it names: no marker.
  ASSERT_EQ(::symlink("NETWARE/LSL.SYS", C("LINK3.SYS").c_str()), 0);
  lower_ = Snapshot(C());
  ASSERT_EQ(Write("C:\\LINK3.SYS", "a", "more\n"), 0);
  EXPECT_FALSE(fs::exists(U(":deleted:LINK3.SYS")));

  mode_t mask = ::umask(022);
  std::FILE* f = os2_fopen_new("C:\\DIRLINK\\NET.CFG", "w");
  ::umask(mask);
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  std::fputs("fresh\n", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(ReadHostFile(U("DIRLINK/NET.CFG")), "fresh\r\n");
  EXPECT_EQ(ModeOf(U("DIRLINK/NET.CFG")), 0644u);
  EXPECT_EQ(ModeOf(U("DIRLINK")), 0750u);  // the mode of the folder the link names
}

// Deleting a drive's file leaves a marker; making the name again takes it away. A file only
// the upper held simply goes.
TEST_F(ViewTest, DeletionsAreMarkers) {
  ASSERT_EQ(DosDelete("C:\\config.sys"), NO_ERROR);
  EXPECT_TRUE(fs::is_regular_file(U(":deleted:CONFIG.SYS")));
  EXPECT_EQ(DosDelete("C:\\CONFIG.SYS"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read("C:\\CONFIG.SYS"), "<No such file or directory>");
  ASSERT_EQ(Write("C:\\CONFIG.SYS", "w", "again\n"), 0);
  EXPECT_FALSE(fs::exists(U(":deleted:CONFIG.SYS")));
  EXPECT_EQ(Read("C:\\CONFIG.SYS"), "again\r\n");
  ASSERT_EQ(DosDelete("C:\\CONFIG.SYS"), NO_ERROR);  // the upper file goes, the marker comes back
  EXPECT_FALSE(fs::exists(U("CONFIG.SYS")));
  EXPECT_TRUE(fs::exists(U(":deleted:CONFIG.SYS")));

  ASSERT_EQ(Write("C:\\ONLY.NEW", "w", "x"), 0);
  ASSERT_EQ(os2_remove("C:\\ONLY.NEW"), 0);
  EXPECT_FALSE(fs::exists(U("ONLY.NEW")));
  EXPECT_FALSE(fs::exists(U(":deleted:ONLY.NEW")));
  EXPECT_EQ(DosDelete("C:\\NETWARE"), ERROR_ACCESS_DENIED);
}

// A rename copies a drive's file up under its new name and deletes the old one in the view;
// a hard link gives the copied-up file its second name.
TEST_F(ViewTest, RenamesAndLinks) {
  ASSERT_EQ(DosMove("C:\\NETWARE\\LSL.SYS", "C:\\NETWARE\\LSL.OLD"), NO_ERROR);
  EXPECT_EQ(ReadHostFile(U("NETWARE/LSL.OLD")), "driver");
  EXPECT_TRUE(fs::exists(U("NETWARE/:deleted:LSL.SYS")));
  EXPECT_EQ(Read("C:\\NETWARE\\LSL.SYS"), "<No such file or directory>");
  EXPECT_EQ(DosMove("C:\\NETWARE\\LSL.OLD", "C:\\NETWARE\\NET.CFG"), ERROR_ACCESS_DENIED);  // never replaces
  ASSERT_EQ(DosMove("C:\\NETWARE\\LSL.OLD", "C:\\NETWARE\\LSL.SYS"), NO_ERROR);  // upper to upper, back
  EXPECT_EQ(Read("C:\\NETWARE\\LSL.SYS"), "driver");
  EXPECT_FALSE(fs::exists(U("NETWARE/:deleted:LSL.SYS")));
  EXPECT_FALSE(fs::exists(U("NETWARE/LSL.OLD")));

  ASSERT_EQ(os2_rename("C:\\ABC", "C:\\abC"), 0);  // the case alone changes
  EXPECT_EQ(Resolved("C:\\ABC"), U("abC"));
  EXPECT_TRUE(fs::exists(U(":deleted:ABC")));
  EXPECT_EQ(DosMove("C:\\NETWARE", "C:\\NETOLD"), ERROR_ACCESS_DENIED);  // a folder of the drive stays

  ASSERT_EQ(os2_link("C:\\NETWARE\\NET.CFG", "C:\\NETWARE\\NET.KVR"), 0);
  struct stat cfg, kvr;
  ASSERT_EQ(os2_stat("C:\\NETWARE\\NET.CFG", &cfg), 0);
  ASSERT_EQ(os2_stat("C:\\netware\\net.kvr", &kvr), 0);
  EXPECT_EQ(cfg.st_ino, kvr.st_ino);
  EXPECT_EQ(ReadHostFile(U("NETWARE/NET.KVR")), "old\r\n");
  EXPECT_EQ(ModeOf(U("NETWARE/NET.CFG")), 0640u);
  errno = 0;
  EXPECT_EQ(os2_link("C:\\NETWARE\\NET.CFG", "C:\\NETWARE\\NET.KVR"), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(os2_link("C:\\NETWARE\\MISSING", "C:\\NETWARE\\OTHER"), -1);
  EXPECT_EQ(errno, ENOENT);
  // The new content of NET.CFG leaves the backup as it was.
  ASSERT_EQ(Write("C:\\NETWARE\\NET.CFG", "w", "new\n"), 0);
  EXPECT_EQ(Read("C:\\NETWARE\\NET.KVR"), "old\r\n");
}

// One journal line per drive file a process looks at, the first time it does: the identity of
// what the drive holds (through a final link: of what it names), or "absent".
TEST_F(ViewTest, JournalLines) {
  WriteHostFile(C("a%b\x01.txt"), "odd");
  EXPECT_EQ(Read("C:\\NETWARE\\NET.CFG"), "old\r\n");
  EXPECT_EQ(Read("c:\\netware\\net.cfg"), "old\r\n");  // looked at again: no second line
  ASSERT_EQ(Write("C:\\NETWARE\\NET.KVR", "w", "backup\n"), 0);
  EXPECT_EQ(Read("C:\\NETWARE\\NET.KVR"), "backup\r\n");  // now in the upper: no line
  EXPECT_EQ(Read("C:\\LINK.CFG"), "old\r\n");
  EXPECT_EQ(Read("C:\\A%B\x01.TXT"), "odd");
  ASSERT_EQ(os2_remove("C:\\ABC"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "c\tNETWARE/NET.CFG\t" + Identity(C("NETWARE/NET.CFG")),
                           "c\tNETWARE/NET.KVR\tabsent",
                           "c\tLINK.CFG\t" + Identity(C("NETWARE/NET.CFG")),
                           "c\ta%25b%01.txt\t" + Identity(C("a%b\x01.txt")),
                           "c\tABC\t" + Identity(C("ABC")),
                       }));
  lower_ = Snapshot(C());  // the odd file is the test's own
}

// A view folder that others could read or write, or that is not there, refuses every name of
// the drives: nothing is written anywhere.
TEST_F(ViewTest, AnUnfitViewRefusesTheDrives) {
  std::string open_view = root_ + "/open";
  ASSERT_EQ(::mkdir(open_view.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open_view.c_str(), 0755), 0);
  for (const std::string& dir : {open_view, root_ + "/missing", std::string("relative/view")}) {
    ::setenv("OS2_VIEW", dir.c_str(), 1);
    EXPECT_EQ(Resolved("C:\\NETWARE\\NET.CFG").substr(0, 1), "<") << dir;
    EXPECT_NE(Write("C:\\NETWARE\\NET.CFG", "w", "x"), 0) << dir;
    EXPECT_EQ(Read("C:\\CONFIG.SYS").substr(0, 1), "<") << dir;
  }
  EXPECT_EQ(fs::directory_iterator(open_view), fs::directory_iterator());
}

// A stream opened for update or append reads the drive's file until its first write: a stream
// that only reads leaves nothing in the upper folder; the first write copies the file up and
// goes on at the same position.
TEST_F(ViewTest, UpdateStreamsCopyUpOnTheirFirstWrite) {
  for (const char* mode : {"r+b", "r+", "a", "a+b"}) {
    std::FILE* f = os2_fopen("C:\\NETWARE\\LSL.SYS", mode);
    ASSERT_NE(f, nullptr) << mode << ": " << std::strerror(errno);
    char buf[4] = {};
    if (mode[0] == 'r') {
      EXPECT_EQ(std::fread(buf, 1, 3, f), 3u) << mode;
      EXPECT_STREQ(buf, "dri") << mode;
    }
    EXPECT_EQ(std::fclose(f), 0) << mode;
    EXPECT_FALSE(fs::exists(U("NETWARE/LSL.SYS"))) << mode;
  }
  std::FILE* f = os2_fopen("C:\\NETWARE\\LSL.SYS", "r+b");
  ASSERT_NE(f, nullptr);
  char buf[3];
  ASSERT_EQ(std::fread(buf, 1, 3, f), 3u);
  ASSERT_EQ(std::fseek(f, 0, SEEK_CUR), 0);  // C asks for a positioning between reading and writing
  EXPECT_FALSE(fs::exists(U("NETWARE/LSL.SYS")));
  ASSERT_GE(std::fputs("VE", f), 0);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(ReadHostFile(U("NETWARE/LSL.SYS")), "driVEr");
  EXPECT_EQ(Read("C:\\NETWARE\\LSL.SYS"), "driVEr");
  // The frequency file's way (opened for update, only read) leaves no journal gap either: the
  // drive's file was looked at.
  EXPECT_NE(ReadHostFile(view_ + "/journal").find("c\tNETWARE/LSL.SYS\t"), std::string::npos);
}

// The names a backup moves: an exchange and a replacing rename happen in the upper folder (a
// file of the drive copied up first); a link of the drive cannot be exchanged (EOPNOTSUPP: the
// caller's way without an exchange); os2_chmod changes the upper copy, os2_unlink leaves a
// marker for a read-only file of the drive, os2_lstat describes the view's entry.
TEST_F(ViewTest, ExchangeReplaceModeAndUnlinkInTheUpper) {
  WriteHostFile(C("NETWARE/NET.KVR"), "older\r\n", 0644);
  lower_ = Snapshot(C());
  ASSERT_EQ(Write("C:\\NETWARE\\.NET.KVR.new", "wb", "backup"), 0);  // a new file: upper
  ASSERT_EQ(os2_exchange("C:\\NETWARE\\.NET.KVR.new", "C:\\NETWARE\\NET.KVR"), 0) << std::strerror(errno);
  EXPECT_EQ(ReadHostFile(U("NETWARE/NET.KVR")), "backup");
  EXPECT_EQ(ReadHostFile(U("NETWARE/.NET.KVR.new")), "older\r\n");
  EXPECT_EQ(ModeOf(U("NETWARE/.NET.KVR.new")), 0644u);
  ASSERT_EQ(os2_exchange("C:\\NETWARE\\.NET.KVR.new", "C:\\NETWARE\\NET.KVR"), 0);  // and back
  EXPECT_EQ(Read("C:\\NETWARE\\NET.KVR"), "older\r\n");
  ASSERT_EQ(os2_unlink("C:\\NETWARE\\.NET.KVR.new"), 0);
  EXPECT_FALSE(fs::exists(U("NETWARE/.NET.KVR.new")));
  EXPECT_FALSE(fs::exists(U("NETWARE/:deleted:.NET.KVR.new")));  // the drive never had it

  ASSERT_EQ(Write("C:\\NETWARE\\.NET.KVR.new", "wb", "backup"), 0);
  errno = 0;
  EXPECT_EQ(os2_exchange("C:\\ABC", "C:\\LINK.CFG"), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_FALSE(fs::exists(U("ABC")));  // nothing was copied up for it
  EXPECT_FALSE(fs::exists(U("LINK.CFG")));

  ASSERT_EQ(os2_rename_replace("C:\\NETWARE\\.NET.KVR.new", "C:\\NETWARE\\NET.KVR"), 0) << std::strerror(errno);
  EXPECT_EQ(Read("C:\\NETWARE\\NET.KVR"), "backup");
  EXPECT_FALSE(fs::exists(U("NETWARE/.NET.KVR.new")));
  ASSERT_EQ(os2_rename_replace("C:\\ABC", "C:\\LINK.CFG"), 0);  // a drive's file over a drive's link
  EXPECT_EQ(ReadHostFile(U("LINK.CFG")), "lower ABC");
  EXPECT_TRUE(fs::exists(U(":deleted:ABC")));
  errno = 0;
  EXPECT_EQ(os2_rename_replace("C:\\NETWARE\\NET.KVR", "C:\\RO.DAT"), -1);
  EXPECT_EQ(errno, EACCES);

  ASSERT_EQ(os2_chmod("C:\\NETWARE\\NET.CFG", 0600), 0);
  EXPECT_EQ(ModeOf(U("NETWARE/NET.CFG")), 0600u);
  EXPECT_EQ(ReadHostFile(U("NETWARE/NET.CFG")), "old\r\n");
  ASSERT_EQ(os2_unlink("C:\\RO.DAT"), 0);
  EXPECT_TRUE(fs::exists(U(":deleted:RO.DAT")));
  struct stat st;
  EXPECT_EQ(os2_lstat("C:\\RO.DAT", &st), -1);
  ASSERT_EQ(os2_lstat("C:\\DIRLINK", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(os2_sync_folder_of("C:\\NETWARE\\NET.CFG"), 0);
}

// Under the view a host path in no drive is read as it is and never written: what an
// installation writes stays in the view until the host applies it.
TEST_F(ViewTest, HostPathsInNoDriveAreReadNeverWritten) {
  std::string outside = root_ + "/outside";
  fs::create_directory(outside);
  WriteHostFile(outside + "/OLD.TXT", "kept");
  auto before = Snapshot(outside);
  std::string old_name = outside + "/OLD.TXT", new_name = outside + "/NEW.TXT";
  EXPECT_EQ(Read(old_name.c_str()), "kept");
  EXPECT_EQ(Write(new_name.c_str(), "w", "x"), EACCES);
  EXPECT_EQ(Write(old_name.c_str(), "a", "x"), EACCES);
  EXPECT_EQ(DosDelete(old_name.c_str()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(os2_chmod(old_name.c_str(), 0600), -1);
  EXPECT_EQ(os2_rename(old_name.c_str(), new_name.c_str()), -1);
  HFILE f = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen(new_name.c_str(), &f, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosOpen(old_name.c_str(), &f, &action, 0, FILE_NORMAL, kOpenExisting, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE,
                    nullptr),
            NO_ERROR);
  DosClose(f);
  EXPECT_EQ(Snapshot(outside), before);
  // The same file named through the drive's folder by its host path is the drive's: viewed.
  ASSERT_EQ(Write((C() + "/NEW.TXT").c_str(), "w", "y"), 0);
  EXPECT_EQ(ReadHostFile(U("NEW.TXT")), "y");
}

// A host path whose folders spell the drives' root folder in another case resolves to the
// drive as the drive letter does, and so goes to the view; a folder that only looks like the
// root is not a drive.
TEST_F(ViewTest, TheRootSpelledInAnotherCaseIsTheDrive) {
  std::string upper_root = root_;
  std::size_t slash = upper_root.rfind('/');
  for (std::size_t i = slash + 1; i < upper_root.size(); ++i) upper_root[i] = static_cast<char>(std::toupper(upper_root[i]));
  ASSERT_NE(upper_root, root_);
  ASSERT_EQ(Write((upper_root + "/c/NETWARE/NET.CFG").c_str(), "w", "new\n"), 0);
  EXPECT_EQ(ReadHostFile(U("NETWARE/NET.CFG")), "new\r\n");
  EXPECT_EQ(ReadHostFile(C("NETWARE/NET.CFG")), "old\r\n");
}

// The view follows the environment as it changes: an unsetenv and a setenv can leave the array
// and its count as they were, with OS2_VIEW in the slot of another variable. A short OS2_
// variable is read without reading past it.
TEST_F(ViewTest, TheEnvironmentIsReadAgainAfterItChanged) {
  ::unsetenv("OS2_VIEW");
  ::setenv("OS2_X", "", 1);
  ::setenv("KV_VIEW_TEST_OTHER", "1", 1);
  EXPECT_EQ(Resolved("C:\\ABC"), C("ABC"));
  ::unsetenv("KV_VIEW_TEST_OTHER");
  ::setenv("OS2_VIEW", view_.c_str(), 1);
  ASSERT_EQ(DosDelete("C:\\ABC"), NO_ERROR);
  EXPECT_TRUE(fs::exists(C("ABC")));
  EXPECT_TRUE(fs::exists(U(":deleted:ABC")));
  ::unsetenv("OS2_X");
}

// A name too long to take a deletion marker: its deletion and a rename away from it are
// refused whole, before anything is copied or marked.
TEST_F(ViewTest, ANameTooLongForAMarkerIsRefusedWhole) {
  std::string long_name(250, 'L');
  WriteHostFile(C(long_name), "long");
  lower_ = Snapshot(C());
  std::string name = "C:\\" + long_name;
  EXPECT_EQ(DosDelete(name.c_str()), ERROR_FILENAME_EXCED_RANGE);
  errno = 0;
  EXPECT_EQ(os2_rename(name.c_str(), "C:\\SHORT.TXT"), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(os2_rename_replace(name.c_str(), "C:\\ABC"), -1);
  EXPECT_FALSE(fs::exists(U("SHORT.TXT")));
  EXPECT_FALSE(fs::exists(U("ABC")));
  EXPECT_EQ(Read(name.c_str()), "long");
}

// A file created in a deleted file's place takes it only once it is whole: when its size
// cannot be given, the deleted file stays deleted.
TEST_F(ViewTest, AFailedCreateLeavesTheDeletedFileDeleted) {
  ASSERT_EQ(DosDelete("C:\\ABC"), NO_ERROR);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {4096, 4096};
    ::signal(SIGXFSZ, SIG_IGN);
    HFILE f = 0;
    ULONG action = 0;
    bool refused = ::setrlimit(RLIMIT_FSIZE, &small) == 0 &&
                   DosOpen("C:\\ABC", &f, &action, 100000, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                           OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the create did not fail";
  EXPECT_TRUE(fs::exists(U(":deleted:ABC")));
  EXPECT_FALSE(fs::exists(U("ABC")));
  EXPECT_EQ(Read("C:\\ABC"), "<No such file or directory>");
}

// What the drive refuses this process the view refuses too, before it copies anything up: a
// file whose owner may not write it (its group may, so it is not read-only to OS/2).
TEST_F(ViewTest, WhatTheDriveRefusesTheViewRefuses) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  WriteHostFile(C("THEIRS.DAT"), "theirs", 0464);
  lower_ = Snapshot(C());
  HFILE f = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen("C:\\THEIRS.DAT", &f, &action, 0, FILE_NORMAL, kOpenExisting, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE,
                    nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Write("C:\\THEIRS.DAT", "a", "x"), EACCES);
  EXPECT_FALSE(fs::exists(U("THEIRS.DAT")));
}

}  // namespace

// DosOpen, DosRead, DosWrite, DosClose, DosDelete and DosMove.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

namespace fs = std::filesystem;
using os2test::ReadHostFile;
using os2test::WriteHostFile;

// Runs the file calls on a C: drive that is a host folder, then checks both the codes they return
// and the host files they leave behind. The fixture gives each test the same starting entries, and
// the tests add their own as needed. Several tests feed a table of cases through one loop over the
// same folder, so a row can depend on what earlier rows did. The host side is read through plain
// host helpers, which keeps the result independent of the calls under test.
constexpr ULONG kOpenExisting = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// A mode needs a sharing part besides the access part: a row in UnknownFlagsFailLoudly shows
// OPEN_ACCESS_READONLY alone being refused.
constexpr ULONG kReadDenyWrite = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;

// ReplaceKeepsTheOldFileUntilClose compares the whole listing of C:, so an entry added in SetUp
// has to be added to its expected list as well.
class FilesTest : public os2test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile(C("CONFIG.SYS"), "SET PATH=C:\\OS2;C:\\NETWARE\r\n");
    // With no write bit set, the file counts as read-only for the layer even when the tests run as
    // root, so the ERROR_ACCESS_DENIED rows do not depend on the user.
    WriteHostFile(C("RO.DAT"), "read only", 0444);
    fs::create_directory(C("NETWARE"));
    // No process holds the other end of this FIFO, so an open that blocked would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(C("FIFO").c_str(), 0644), 0);
  }
};

// The NEW.SYS row expects FILE_CREATED, which holds only while no earlier row or fixture entry has
// made that file.
TEST_F(FilesTest, OpenActionsAndTheirResults) {
  struct Case {
    const char* name;
    ULONG flags;
    ULONG mode;
    APIRET rc;
    ULONG action;
  } cases[] = {
      {"C:\\CONFIG.SYS", kOpenExisting, kReadDenyWrite, NO_ERROR, FILE_EXISTED},
      {"c:\\config.sys", kOpenExisting, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, NO_ERROR, FILE_EXISTED},
      {"C:\\CONFIG.SYS", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kReadDenyWrite, ERROR_OPEN_FAILED, 0},
      {"C:\\MISSING.SYS", kOpenExisting, kReadDenyWrite, ERROR_OPEN_FAILED, 0},
      {"C:\\NEW.SYS", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
       OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, NO_ERROR, FILE_CREATED},
      {"C:\\RO.DAT", kOpenExisting, kReadDenyWrite, NO_ERROR, FILE_EXISTED},
      {"C:\\RO.DAT", kOpenExisting, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"C:\\RO.DAT", kOpenExisting, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"C:\\RO.DAT", OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"C:\\NETWARE", kOpenExisting, kReadDenyWrite, ERROR_ACCESS_DENIED, 0},
      {"C:\\FIFO", kOpenExisting, kReadDenyWrite, ERROR_ACCESS_DENIED, 0},  // never waits for a writer
      {"C:\\FIFO", kOpenExisting, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"C:\\FIFO", OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"/dev/null", kOpenExisting, kReadDenyWrite, ERROR_ACCESS_DENIED, 0},
      {"/dev/zero", OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_ACCESS_DENIED, 0},
      {"C:\\NOWHERE\\LSL.SYS", kOpenExisting, kReadDenyWrite, ERROR_PATH_NOT_FOUND, 0},
      {"Q:\\CONFIG.SYS", kOpenExisting, kReadDenyWrite, ERROR_INVALID_DRIVE, 0},
  };
  for (const Case& c : cases) {
    HFILE h = 0;
    // 99 is none of the expected results, so a successful open that forgets to store its action
    // cannot pass by accident.
    ULONG action = 99;
    APIRET rc = DosOpen(c.name, &h, &action, 0, FILE_NORMAL, c.flags, c.mode, nullptr);
    EXPECT_EQ(rc, c.rc) << c.name << " flags 0x" << std::hex << c.flags << " mode 0x" << c.mode;
    // The action is compared only after success; the 0 in the failing rows is a filler that
    // nothing checks.
    if (rc == NO_ERROR) {
      EXPECT_EQ(action, c.action) << c.name;
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
  }
  // The table tried to replace this file and was refused; the content shows that the refusal came
  // before any truncation.
  EXPECT_EQ(ReadHostFile(C("RO.DAT")), "read only");
}

// A flag the layer does not provide fails, and the trace names it.
TEST_F(FilesTest, UnknownFlagsFailLoudly) {
  struct Case {
    ULONG flags;
    ULONG mode;
    ULONG attr;
    APIRET rc;
    const char* traced;
  } cases[] = {
      {kOpenExisting, kReadDenyWrite | 0x8000u, 0, ERROR_INVALID_PARAMETER, "OPEN_FLAGS_DASD"},
      {kOpenExisting, kReadDenyWrite | 0x0800u, 0, ERROR_INVALID_PARAMETER, "open mode flag 0x0800"},
      {kOpenExisting | 0x0100u, kReadDenyWrite, 0, ERROR_INVALID_PARAMETER, "open flag 0x0100"},
      {0x0003u, kReadDenyWrite, 0, ERROR_INVALID_PARAMETER, "action for an existing file"},
      {0x0000u, kReadDenyWrite, 0, ERROR_INVALID_PARAMETER, "fail in every case"},
      {kOpenExisting, OPEN_ACCESS_READONLY, 0, ERROR_INVALID_PARAMETER, "sharing mode"},
      {kOpenExisting, 0x0003u | OPEN_SHARE_DENYNONE, 0, ERROR_INVALID_ACCESS, "access mode 3"},
      {kOpenExisting, kReadDenyWrite, FILE_DIRECTORY, ERROR_INVALID_PARAMETER, "file attribute 0x0010"},
  };
  ::setenv("OS2_TRACE", "1", 1);
  // Stderr is captured anew for each row, so the expected text must come from that row's own call
  // and not from an earlier one.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("C:\\CONFIG.SYS", &h, &action, 0, c.attr, c.flags, c.mode, nullptr), c.rc) << c.traced;
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
  }
  ::unsetenv("OS2_TRACE");
  // Any non-null last argument will do here, since the call is expected to refuse extended
  // attributes. Tracing is off again by now, so only the code is checked.
  int eaop = 0;
  HFILE h = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen("C:\\CONFIG.SYS", &h, &action, 0, 0, kOpenExisting, kReadDenyWrite, &eaop), ERROR_INVALID_PARAMETER);
}

// How the path search reads CONFIG.SYS: its size, then exactly that many bytes.
TEST_F(FilesTest, ReadWriteAndClose) {
  FILESTATUS3 info;
  ASSERT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen("C:\\CONFIG.SYS", &h, &action, 0, FILE_NORMAL, kOpenExisting, kReadDenyWrite, nullptr), NO_ERROR);
  // The ten spare bytes guarantee room for the later read of 10, whatever the file's size.
  std::string buf(info.cbFile + 10, '\0');
  ULONG got = 0;
  ASSERT_EQ(DosRead(h, buf.data(), info.cbFile, &got), NO_ERROR);
  EXPECT_EQ(got, info.cbFile);
  EXPECT_EQ(buf.substr(0, got), "SET PATH=C:\\OS2;C:\\NETWARE\r\n");
  // Reading at the end of the file is a success with a count of 0, not an error, so callers have
  // to look at the count.
  ASSERT_EQ(DosRead(h, buf.data(), 10, &got), NO_ERROR);
  EXPECT_EQ(got, 0u) << "at the end of the file";
  ULONG wrote = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, &wrote), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(h), NO_ERROR);
  // Once closed, the handle value is dead for a second close and for a read alike.
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(h, buf.data(), 1, &got), ERROR_INVALID_HANDLE);

  // A new file with an initial size and the read-only attribute; write-only access.
  ASSERT_EQ(DosOpen("C:\\NEW.DAT", &h, &action, 6, FILE_READONLY, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosRead(h, buf.data(), 1, &got), ERROR_ACCESS_DENIED);
  // The read-only attribute given at creation does not stop writes through the handle that created
  // the file.
  ASSERT_EQ(DosWrite(h, "abc", 3, &wrote), NO_ERROR);
  EXPECT_EQ(wrote, 3u);
  EXPECT_EQ(DosClose(h), NO_ERROR);
  // The initial size of 6 outlasts the 3 bytes written, leaving three zeros at the end. The
  // explicit length keeps the string from stopping at the first NUL.
  EXPECT_EQ(ReadHostFile(C("NEW.DAT")), std::string("abc\0\0\0", 6));
  EXPECT_EQ(os2test::ModeOf(C("NEW.DAT")) & 0222, 0u);
}

// Replacing through DosOpen is as crash-safe as the streams: the old content stays until
// DosClose puts the new one in place.
TEST_F(FilesTest, ReplaceKeepsTheOldFileUntilClose) {
  WriteHostFile(C("NET.CFG"), "old", 0640);
  HFILE h = 0;
  ULONG action = 0;
  // The lower-case name has to find the existing NET.CFG; otherwise the create action would apply
  // and the result would be FILE_CREATED.
  ASSERT_EQ(DosOpen("C:\\net.cfg", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, nullptr),
            NO_ERROR);
  // The open already reports truncation, although the host file still holds its old bytes.
  EXPECT_EQ(action, FILE_TRUNCATED);
  ULONG wrote = 0;
  ASSERT_EQ(DosWrite(h, "new content", 11, &wrote), NO_ERROR);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "old");
  ASSERT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "new content");
  // The new content takes over the permissions of the file it replaces, here 0640.
  EXPECT_EQ(os2test::ModeOf(C("NET.CFG")), 0640u);
  // The exact listing shows that no temporary file is left over and that the name keeps its
  // upper-case spelling.
  EXPECT_EQ(os2test::Listing(C()), (std::vector<std::string>{"CONFIG.SYS", "FIFO", "NET.CFG", "NETWARE", "RO.DAT"}));
}

TEST_F(FilesTest, DeleteAndMove) {
  WriteHostFile(C("NETWARE/A.DLL"), "a");
  WriteHostFile(C("NETWARE/B.TXT"), "b");
  struct DeleteCase {
    const char* name;
    APIRET rc;
  } deletes[] = {
      {"C:\\NETWARE\\a.dll", NO_ERROR},        {"C:\\NETWARE\\A.DLL", ERROR_FILE_NOT_FOUND},
      {"C:\\RO.DAT", ERROR_ACCESS_DENIED},     {"C:\\NETWARE", ERROR_ACCESS_DENIED},
      {"C:\\NETWARE\\", ERROR_ACCESS_DENIED},  {"C:\\NOWHERE\\X", ERROR_PATH_NOT_FOUND},
  };
  // Order matters: the first row deletes A.DLL through a lower-case name, so the second finds
  // nothing under the upper-case one.
  for (const DeleteCase& c : deletes) EXPECT_EQ(DosDelete(c.name), c.rc) << c.name;
  EXPECT_TRUE(fs::exists(C("RO.DAT")));
  EXPECT_TRUE(fs::is_directory(C("NETWARE")));

  // The host folder can hold both spellings at once, which lets the table tell a move onto a
  // different file from a mere change of case.
  WriteHostFile(C("abc"), "lower");
  WriteHostFile(C("ABC"), "upper");
  struct MoveCase {
    const char* from;
    const char* to;
    APIRET rc;
  } moves[] = {
      {"C:\\CONFIG.SYS", "C:\\NETWARE\\B.TXT", ERROR_ACCESS_DENIED},  // never replaces
      {"C:\\CONFIG.SYS", "C:\\ro.dat", ERROR_ACCESS_DENIED},
      {"C:\\abc", "C:\\ABC", ERROR_ACCESS_DENIED},  // another file of the same name in another case
      {"C:\\MISSING", "C:\\X", ERROR_FILE_NOT_FOUND},
      {"C:\\CONFIG.SYS", "C:\\NOWHERE\\X", ERROR_PATH_NOT_FOUND},
      {"C:\\NETWARE\\B.TXT", "C:\\NETWARE\\b.txt", NO_ERROR},  // only the case changes
      {"C:\\netware\\b.txt", "C:\\B.KVR", NO_ERROR},
      {"C:\\B.KVR", "C:\\B.KVR", NO_ERROR},
  };
  // The last three rows form a chain: B.TXT becomes b.txt, moves to C:\B.KVR and is then moved
  // onto itself. A failure early in the chain makes the later rows fail too.
  for (const MoveCase& c : moves) EXPECT_EQ(DosMove(c.from, c.to), c.rc) << c.from << " -> " << c.to;
  EXPECT_EQ(ReadHostFile(C("B.KVR")), "b");
  // The refused moves must leave both source and target as they were.
  EXPECT_EQ(ReadHostFile(C("ABC")), "upper");
  EXPECT_EQ(ReadHostFile(C("CONFIG.SYS")), "SET PATH=C:\\OS2;C:\\NETWARE\r\n");
  // The folder is empty because A.DLL was deleted and B.TXT moved out.
  EXPECT_TRUE(os2test::Listing(C("NETWARE")).empty());
}

TEST_F(FilesTest, MoveToAnotherFileSystemIsRefused) {
  char tmpl[] = "/dev/shm/os2dos-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // The link named d in the root folder serves as drive D:, placing it on whatever file system
  // holds the temporary folder.
  ASSERT_EQ(::symlink(tmpl, (root_ + "/d").c_str()), 0);
  struct stat a, b;
  ASSERT_EQ(::stat(C().c_str(), &a), 0);
  ASSERT_EQ(::stat(tmpl, &b), 0);
  APIRET rc = DosMove("C:\\CONFIG.SYS", "D:\\CONFIG.SYS");
  // The temporary folder lies outside the fixture's root, so it is removed before the skip below
  // can leave the test.
  fs::remove_all(tmpl);
  // On a single file system a plain rename would work, and the expected code could not arise.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system here";
  EXPECT_EQ(rc, ERROR_NOT_SAME_DEVICE);
  // The move is refused outright and not turned into a copy and delete, so the source stays.
  EXPECT_TRUE(fs::exists(C("CONFIG.SYS")));
}

}  // namespace

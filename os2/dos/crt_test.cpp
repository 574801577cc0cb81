#include "os2/dos/crt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/dos_machine.h"

namespace {

using os2test::Listing;
using os2test::ModeOf;
using os2test::ReadHostFile;
using os2test::WriteHostFile;

class CrtTest : public os2test::MachineTest {
 protected:
  std::string ReadStream(const char* name, const char* mode) {
    std::FILE* f = os2_fopen(name, mode);
    EXPECT_NE(f, nullptr) << name << " " << mode << ": " << std::strerror(errno);
    if (f == nullptr) return "";
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    EXPECT_EQ(std::fclose(f), 0);
    return out;
  }

  int WriteStream(const char* name, const char* mode, const std::string& text) {
    std::FILE* f = os2_fopen(name, mode);
    if (f == nullptr) return -1;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f);
  }
};

// A CR LF file read in text mode and written back is the same file, byte for byte; binary
// mode passes the bytes through.
TEST_F(CrtTest, TextModeRoundTripKeepsTheBytes) {
  struct Case {
    std::string raw, text;
  } cases[] = {
      {"LINK SUPPORT\r\n  BUFFERS 8 1600\r\n", "LINK SUPPORT\n  BUFFERS 8 1600\n"},
      {"no final newline\r\nlast", "no final newline\nlast"},
      {"lone\rCR\r\n", "lone\rCR\n"},
      {"ctrl-z\x1a in the middle\r\n\x1a", "ctrl-z\x1a in the middle\n\x1a"},
      {"\r\r\n", "\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    WriteHostFile(C("NET.CFG"), c.raw);
    EXPECT_EQ(ReadStream("C:\\NET.CFG", "r"), c.text) << c.raw;
    EXPECT_EQ(ReadStream("C:\\NET.CFG", "rb"), c.raw);
    ASSERT_EQ(WriteStream("C:\\NET.CFG", "w", c.text), 0);
    EXPECT_EQ(ReadHostFile(C("NET.CFG")), c.raw);
  }
}

// Lines that end in a bare LF are read as they are and come back with CR LF.
TEST_F(CrtTest, BareLfIsWrittenBackAsCrLf) {
  WriteHostFile(C("KVRADCTY.DAT"), "1,US,United States\n2,FR,France\r\n");
  std::string text = ReadStream("c:\\kvradcty.dat", "r");
  EXPECT_EQ(text, "1,US,United States\n2,FR,France\n");
  ASSERT_EQ(WriteStream("c:\\kvradcty.dat", "w", text), 0);
  EXPECT_EQ(ReadHostFile(C("KVRADCTY.DAT")), "1,US,United States\r\n2,FR,France\r\n");
}

// The stdio calls the library uses work on the streams, also with a stdio buffer so small
// that every CR LF pair straddles two reads.
TEST_F(CrtTest, StdioCallsWorkOnTextStreams) {
  WriteHostFile(C("LIST.TXT"), "first line\r\n42 words\r\nx\r\n");
  for (std::size_t buffer : {0u, 1u, 2u, 3u, 7u}) {
    std::FILE* f = os2_fopen("C:\\LIST.TXT", "r");
    ASSERT_NE(f, nullptr);
    char tiny[8];
    if (buffer > 0) {
      ASSERT_EQ(std::setvbuf(f, tiny, _IOFBF, buffer), 0);
    }
    char line[130];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "first line\n") << "buffer " << buffer;
    int n = 0;
    char word[16];
    ASSERT_EQ(std::fscanf(f, "%d %15s", &n, word), 2);
    EXPECT_EQ(n, 42);
    EXPECT_STREQ(word, "words");
    EXPECT_EQ(std::fgetc(f), '\n');
    EXPECT_EQ(std::fgetc(f), 'x');
    EXPECT_EQ(std::fgetc(f), '\n');
    EXPECT_EQ(std::fgetc(f), EOF);
    std::rewind(f);
    EXPECT_EQ(std::fgetc(f), 'f');
    EXPECT_EQ(std::fclose(f), 0);
  }
  std::FILE* f = os2_fopen("C:\\OUT.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, " node address    %s\n", "02608C123456");
  std::fputs("end", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(ReadHostFile(C("OUT.TXT")), " node address    02608C123456\r\nend");
}

TEST_F(CrtTest, TextStreamsOnlyRewindOrGoToTheEnd) {
  WriteHostFile(C("A.TXT"), "ab\r\ncd\r\n");
  std::FILE* f = os2_fopen("C:\\A.TXT", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'a');
  EXPECT_NE(std::fseek(f, 1, SEEK_CUR), 0);
  EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::fgetc(f), EOF);
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), 'a');
  std::fclose(f);

  f = os2_fopen("C:\\A.TXT", "r+b");  // binary streams seek freely
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), 'c');
  EXPECT_EQ(std::ftell(f), 5);
  std::fclose(f);
}

TEST_F(CrtTest, OpenModesAndTheirErrors) {
  WriteHostFile(C("RW.TXT"), "rw\r\n");
  WriteHostFile(C("RO.TXT"), "ro\r\n", 0444);
  std::filesystem::create_directory(C("DIR"));
  struct Case {
    const char* name;
    const char* mode;
    int err;  // 0: opens
  } cases[] = {
      {"C:\\RW.TXT", "r", 0},         {"C:\\RO.TXT", "r", 0},
      {"C:\\RO.TXT", "rb", 0},        {"C:\\RO.TXT", "r+", EACCES},
      {"C:\\RO.TXT", "r+b", EACCES},  {"C:\\RO.TXT", "a", EACCES},
      {"C:\\RO.TXT", "a+", EACCES},   {"C:\\RO.TXT", "w", EACCES},
      {"C:\\RO.TXT", "wb+", EACCES},  {"C:\\MISSING", "r", ENOENT},
      {"C:\\MISSING", "r+b", ENOENT}, {"C:\\NO\\FILE", "w", ENOENT},
      {"Q:\\FILE", "r", ENOENT},      {"C:\\DIR", "r", EISDIR},
      {"C:\\DIR", "w", EISDIR},       {"C:\\RW.TXT", "rw", EINVAL},
      {"C:\\RW.TXT", "", EINVAL},     {"C:\\RW.TXT", "x", EINVAL},
      {"C:\\RW.TXT", "r+t", EINVAL},  {"C:\\RW.TXT", "rb+", 0},
      {"", "r", ENOENT},
  };
  for (const Case& c : cases) {
    errno = 0;
    std::FILE* f = os2_fopen(c.name, c.mode);
    if (c.err == 0) {
      EXPECT_NE(f, nullptr) << c.name << " " << c.mode << ": " << std::strerror(errno);
    } else {
      EXPECT_EQ(f, nullptr) << c.name << " " << c.mode;
      EXPECT_EQ(errno, c.err) << c.name << " " << c.mode << ": " << std::strerror(errno);
    }
    if (f != nullptr) std::fclose(f);
  }
  EXPECT_EQ(ReadHostFile(C("RO.TXT")), "ro\r\n");
  EXPECT_EQ(ReadHostFile(C("RW.TXT")), "rw\r\n");
}

TEST_F(CrtTest, AppendModesCreateAndAppend) {
  ASSERT_EQ(WriteStream("C:\\KVRADTRC.DBG", "a+", " LSL.SYS path : C:\\NET locpath 221 \n"), 0);
  ASSERT_EQ(WriteStream("c:\\kvradtrc.dbg", "a+", " Exit routine RC : 0 locpath 239 \n\n"), 0);
  EXPECT_EQ(ReadHostFile(C("KVRADTRC.DBG")),
            " LSL.SYS path : C:\\NET locpath 221 \r\n Exit routine RC : 0 locpath 239 \r\n\r\n");
  std::FILE* f = os2_fopen("C:\\KVRADTRC.DBG", "a+");  // reads from the start
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), ' ');
  std::fclose(f);
}

TEST_F(CrtTest, ReplacingKeepsModeOwnerAndSymlink) {
  WriteHostFile(C("NET.CFG"), "old\r\n", 0640);
  ASSERT_EQ(WriteStream("C:\\NET.CFG", "w", "new\n"), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "new\r\n");
  EXPECT_EQ(ModeOf(C("NET.CFG")), 0640u);

  // A NET.CFG that is a symbolic link stays one; the file it names gets the content.
  std::filesystem::create_directory(C("REAL"));
  WriteHostFile(C("REAL/NET.CFG"), "old\r\n", 0600);
  ASSERT_EQ(::symlink("REAL/NET.CFG", C("LINK.CFG").c_str()), 0);
  ASSERT_EQ(WriteStream("C:\\LINK.CFG", "w", "through the link\n"), 0);
  struct stat st;
  ASSERT_EQ(::lstat(C("LINK.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadHostFile(C("REAL/NET.CFG")), "through the link\r\n");
  EXPECT_EQ(ModeOf(C("REAL/NET.CFG")), 0600u);
  // Nothing but the files themselves is left in either folder.
  EXPECT_EQ(Listing(C("REAL")), std::vector<std::string>{"NET.CFG"});
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"LINK.CFG", "NET.CFG", "REAL"}));
}

// os2_fopen_new: the new file takes the name; what the name held, a file or a symbolic link to
// a file that must not be touched, is replaced at fclose and never written through.
TEST_F(CrtTest, NewFileTakesTheNameItself) {
  WriteHostFile(C("VICTIM.TXT"), "not yours\r\n", 0640);
  ASSERT_EQ(::symlink("VICTIM.TXT", C("NET.KVR").c_str()), 0);
  ASSERT_EQ(::symlink("MISSING.TXT", C("DANGLE.KVR").c_str()), 0);
  WriteHostFile(C("OLD.KVR"), "old backup\r\n", 0600);
  mode_t old_mask = ::umask(022);
  struct Case {
    const char* name;
    const char* rel;
    const char* held;  // what the name reads as until fclose
  } cases[] = {{"C:\\NET.KVR", "NET.KVR", "not yours\r\n"},
               {"c:\\dangle.kvr", "DANGLE.KVR", ""},
               {"C:\\OLD.KVR", "OLD.KVR", "old backup\r\n"},
               {"C:\\FRESH.KVR", "FRESH.KVR", ""}};
  for (const Case& c : cases) {
    std::FILE* f = os2_fopen_new(c.name, "w");
    ASSERT_NE(f, nullptr) << c.name << ": " << std::strerror(errno);
    std::fputs("backup\n", f);
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_EQ(ReadHostFile(C(c.rel)), c.held) << c.name;
    ASSERT_EQ(std::fclose(f), 0) << c.name;
  }
  ::umask(old_mask);
  for (const char* rel : {"NET.KVR", "DANGLE.KVR", "OLD.KVR", "FRESH.KVR"}) {
    struct stat st;
    ASSERT_EQ(::lstat(C(rel).c_str(), &st), 0) << rel;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << rel;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << rel << ": the mode of a new file";
    EXPECT_EQ(st.st_uid, ::geteuid()) << rel;
    EXPECT_EQ(ReadHostFile(C(rel)), "backup\r\n") << rel;
  }
  EXPECT_EQ(ReadHostFile(C("VICTIM.TXT")), "not yours\r\n");
  EXPECT_EQ(ModeOf(C("VICTIM.TXT")), 0640u);
  EXPECT_FALSE(std::filesystem::exists(C("MISSING.TXT")));
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"DANGLE.KVR", "FRESH.KVR", "NET.KVR", "OLD.KVR", "VICTIM.TXT"}));
}

// A file of another owner in the name's place is replaced by one of this process, which never
// gives the new content away (only root can make that file for another owner here).
TEST_F(CrtTest, NewFileBelongsToThisProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  WriteHostFile(C("NET.KVR"), "planted\r\n", 0666);
  ASSERT_EQ(::chown(C("NET.KVR").c_str(), 65534, 65534), 0);
  std::FILE* f = os2_fopen_new("C:\\NET.KVR", "wb");
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  std::fputs("secret", f);
  ASSERT_EQ(std::fclose(f), 0);
  struct stat st;
  ASSERT_EQ(::lstat(C("NET.KVR").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, ::getegid());
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "secret");
}

TEST_F(CrtTest, NewFileRefusals) {
  WriteHostFile(C("RO.KVR"), "read only\r\n", 0444);
  std::filesystem::create_directory(C("DIR.KVR"));
  ASSERT_EQ(::mkfifo(C("FIFO.KVR").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("RO.KVR", C("LINK.KVR").c_str()), 0);
  struct Case {
    const char* name;
    const char* mode;
    int err;  // 0: opens
  } cases[] = {
      {"C:\\RO.KVR", "w", EACCES},    {"C:\\RO.KVR", "wb+", EACCES},  {"C:\\DIR.KVR", "w", EISDIR},
      {"C:\\FIFO.KVR", "w", EACCES},  {"C:\\NO\\NET.KVR", "w", ENOENT}, {"C:\\NEW.KVR", "r", EINVAL},
      {"C:\\NEW.KVR", "a", EINVAL},   {"C:\\NEW.KVR", "r+b", EINVAL}, {"C:\\NEW.KVR", "x", EINVAL},
      {"C:\\NEW.KVR", "w+b", 0},      {"C:\\LINK.KVR", "wb", 0},       // a link is never read-only
  };
  for (const Case& c : cases) {
    errno = 0;
    std::FILE* f = os2_fopen_new(c.name, c.mode);
    if (c.err == 0) {
      EXPECT_NE(f, nullptr) << c.name << " " << c.mode << ": " << std::strerror(errno);
      if (f != nullptr) {
        EXPECT_EQ(os2_fabandon(f), 0);
      }
    } else {
      EXPECT_EQ(f, nullptr) << c.name << " " << c.mode;
      EXPECT_EQ(errno, c.err) << c.name << " " << c.mode << ": " << std::strerror(errno);
      if (f != nullptr) std::fclose(f);
    }
  }
  // Abandoned or refused, every name holds what it held.
  EXPECT_EQ(ReadHostFile(C("RO.KVR")), "read only\r\n");
  struct stat st;
  ASSERT_EQ(::lstat(C("LINK.KVR").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(C("FIFO.KVR").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"DIR.KVR", "FIFO.KVR", "LINK.KVR", "RO.KVR"}));
}

// A FIFO, a device or a socket is no file: refused in every mode, never opened in a way that
// waits (a FIFO without a writer would block an open for reading forever), and left as it is.
TEST_F(CrtTest, NonRegularFilesAreRefused) {
  ASSERT_EQ(::mkfifo(C("NET.CFG").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("NET.CFG", C("LINK.CFG").c_str()), 0);
  for (const char* name : {"C:\\NET.CFG", "C:\\LINK.CFG", "/dev/null"}) {
    for (const char* mode : {"r", "rb", "r+", "a", "a+b", "w", "wb+"}) {
      errno = 0;
      std::FILE* f = os2_fopen(name, mode);
      EXPECT_EQ(f, nullptr) << name << " " << mode;
      EXPECT_EQ(errno, EACCES) << name << " " << mode;
      if (f != nullptr) std::fclose(f);
    }
  }
  struct stat st;
  ASSERT_EQ(::lstat(C("NET.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"LINK.CFG", "NET.CFG"}));
}

TEST_F(CrtTest, NewFilesFollowTheUmaskOrArePrivate) {
  mode_t old = ::umask(022);
  ASSERT_EQ(WriteStream("C:\\PUBLIC.TXT", "w", "x"), 0);
  ASSERT_EQ(WriteStream("C:\\APPEND.TXT", "a", "x"), 0);
  os2_crt_private_files(true);
  ASSERT_EQ(WriteStream("C:\\SECRET.TXT", "w", "x"), 0);
  ASSERT_EQ(WriteStream("C:\\SECRET.LOG", "a", "x"), 0);
  os2_crt_private_files(false);
  ::umask(old);
  EXPECT_EQ(ModeOf(C("PUBLIC.TXT")), 0644u);
  EXPECT_EQ(ModeOf(C("APPEND.TXT")), 0644u);
  EXPECT_EQ(ModeOf(C("SECRET.TXT")), 0600u);
  EXPECT_EQ(ModeOf(C("SECRET.LOG")), 0600u);
}

// A temporary file that a killed writer left behind neither blocks the next replacement nor
// stays; one that a live writer holds is left alone.
TEST_F(CrtTest, LeftoverTemporaryFileIsIgnoredAndRemoved) {
  WriteHostFile(C("NET.CFG"), "old\r\n");
  WriteHostFile(C(".NET.CFG.tmp-0123456789abcdef"), "half writ");
  std::FILE* live = os2_fopen("C:\\NET.CFG", "w");  // a writer still at work
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(WriteStream("C:\\NET.CFG", "w", "new\n"), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "new\r\n");
  std::vector<std::string> names = Listing(C());
  EXPECT_EQ(names.size(), 2u);  // NET.CFG and the live writer's file; the leftover is gone
  EXPECT_EQ(std::count(names.begin(), names.end(), ".NET.CFG.tmp-0123456789abcdef"), 0);
  std::fputs("later\n", live);
  ASSERT_EQ(std::fclose(live), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "later\r\n");
  EXPECT_EQ(Listing(C()), std::vector<std::string>{"NET.CFG"});
}

// A full disk (here: the file-size limit) makes fclose fail and leaves the old file whole,
// with no temporary file behind.
TEST_F(CrtTest, FailedWriteLeavesTheOldFileWhole) {
  std::string old(10000, 'o');
  WriteHostFile(C("NET.CFG"), old);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit lim = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::FILE* f = os2_fopen("C:\\NET.CFG", "w");
    if (f == nullptr) ::_exit(2);
    std::string line(99, 'n');
    line += '\n';
    for (int i = 0; i < 1000; ++i) std::fputs(line.c_str(), f);
    int rc = std::fclose(f);
    ::_exit(rc == EOF && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), old);
  EXPECT_EQ(Listing(C()), std::vector<std::string>{"NET.CFG"});
}

// An abandoned replacement never takes the target's name, however much was written.
TEST_F(CrtTest, AbandonedReplacementLeavesTheTargetAsItWas) {
  WriteHostFile(C("NET.KVR"), "previous backup\r\n");
  std::FILE* f = os2_fopen("C:\\NET.KVR", "wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("half a copy", f);
  EXPECT_EQ(os2_fabandon(f), 0);
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "previous backup\r\n");
  f = os2_fopen("C:\\NEW.KVR", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(os2_fabandon(f), 0);
  EXPECT_EQ(Listing(C()), std::vector<std::string>{"NET.KVR"});
}

TEST_F(CrtTest, RemoveAndRename) {
  WriteHostFile(C("NET.CFG"), "cfg");
  WriteHostFile(C("NET.KVR"), "kvr");
  WriteHostFile(C("RO.KVR"), "ro", 0444);
  std::filesystem::create_directory(C("EMPTY"));
  struct RemoveCase {
    const char* name;
    int err;
  } removes[] = {{"C:\\RO.KVR", EACCES}, {"C:\\MISSING", ENOENT}, {"C:\\EMPTY", EACCES}, {"C:\\EMPTY\\", EACCES}};
  for (const RemoveCase& c : removes) {
    errno = 0;
    EXPECT_EQ(os2_remove(c.name), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(C("RO.KVR")));
  EXPECT_TRUE(std::filesystem::is_directory(C("EMPTY")));

  struct RenameCase {
    const char* from;
    const char* to;
    int err;
  } renames[] = {{"C:\\NET.CFG", "C:\\NET.KVR", EEXIST},
                 {"C:\\NET.CFG", "C:\\ro.kvr", EACCES},
                 {"C:\\MISSING", "C:\\OTHER", ENOENT}};
  for (const RenameCase& c : renames) {
    errno = 0;
    EXPECT_EQ(os2_rename(c.from, c.to), -1) << c.from << " -> " << c.to;
    EXPECT_EQ(errno, c.err) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "kvr");

  ASSERT_EQ(os2_remove("c:\\net.kvr"), 0);
  ASSERT_EQ(os2_rename("C:\\NET.CFG", "C:\\NET.KVR"), 0);
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "cfg");
  ASSERT_EQ(os2_rename("C:\\NET.KVR", "C:\\net.kvr"), 0);  // only the case changes
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"EMPTY", "RO.KVR", "net.kvr"}));
}

}  // namespace

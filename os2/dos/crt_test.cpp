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
#include <tuple>

#include "os2/dos/replace.h"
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

// os2_fopen_new_mode: the same new file, with the permission bits asked for.
TEST_F(CrtTest, NewFileWithAModeOfItsOwn) {
  WriteHostFile(C("VICTIM.TXT"), "not yours\r\n", 0640);
  ASSERT_EQ(::symlink("VICTIM.TXT", C("NET.KVR").c_str()), 0);
  WriteHostFile(C("RO.KVR"), "read only\r\n", 0444);
  for (auto [name, rel, perm] : {std::tuple{"C:\\NET.KVR", "NET.KVR", 0751u}, {"C:\\FRESH.KVR", "FRESH.KVR", 0400u}}) {
    std::FILE* f = os2_fopen_new_mode(name, "wb", perm);
    ASSERT_NE(f, nullptr) << name << ": " << std::strerror(errno);
    std::fputs("copy", f);
    ASSERT_EQ(std::fclose(f), 0) << name;
    struct stat st;
    ASSERT_EQ(::lstat(C(rel).c_str(), &st), 0) << rel;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << rel;
    EXPECT_EQ(st.st_mode & 07777, perm) << rel;
    EXPECT_EQ(ReadHostFile(C(rel)), "copy") << rel;
  }
  EXPECT_EQ(ReadHostFile(C("VICTIM.TXT")), "not yours\r\n");
  errno = 0;
  EXPECT_EQ(os2_fopen_new_mode("C:\\RO.KVR", "wb", 0644), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(os2_fopen_new_mode("C:\\NEW.KVR", "r+b", 0644), nullptr);
  EXPECT_EQ(errno, EINVAL);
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
// stays: a writer killed between naming its file and the rename leaves it under the first
// temporary name, where the next replacement of that file meets it, removes it, and sweeps the
// folder of the target's other leftovers. One that a live writer holds is left alone.
TEST_F(CrtTest, LeftoverTemporaryFileIsIgnoredAndRemoved) {
  const std::string first = ".NET.CFG.tmp-0000000000000000";
  const std::string other = ".NET.CFG.tmp-0123456789abcdef";
  for (int round = 0; round < 4; ++round) {
    bool at_first = round % 2 == 0;
    bool unnamed = round < 2;
    os2::UseUnnamedTemporaryFiles(unnamed);
    SCOPED_TRACE(std::string(at_first ? "a leftover under the first name" : "a leftover under another name only") +
                 (unnamed ? ", unnamed temporary files" : ", named temporary files"));
    WriteHostFile(C("NET.CFG"), "old\r\n");
    if (at_first) WriteHostFile(C(first), "half writ");
    WriteHostFile(C(other), "half writ");
    WriteHostFile(C(".OTHER.CFG.tmp-0123456789abcdef"), "another target's");
    std::FILE* live = os2_fopen("C:\\NET.CFG", "w");  // a writer still at work
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(WriteStream("C:\\NET.CFG", "w", "new\n"), 0);
    EXPECT_EQ(ReadHostFile(C("NET.CFG")), "new\r\n");
    std::vector<std::string> names = Listing(C());
    // The first name holds the live writer's file when temporary files are named from the start.
    EXPECT_EQ(std::count(names.begin(), names.end(), first), unnamed ? 0 : 1);
    // Another name is swept only when a writer was seen killed here.
    EXPECT_EQ(std::count(names.begin(), names.end(), other), at_first ? 0 : 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".OTHER.CFG.tmp-0123456789abcdef"), 1);
    std::fputs("later\n", live);
    ASSERT_EQ(std::fclose(live), 0);
    EXPECT_EQ(ReadHostFile(C("NET.CFG")), "later\r\n");
    ::unlink(C(other).c_str());
    ::unlink(C(".OTHER.CFG.tmp-0123456789abcdef").c_str());
    EXPECT_EQ(Listing(C()), std::vector<std::string>{"NET.CFG"});
  }
  os2::UseUnnamedTemporaryFiles(true);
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

// os2_rename_replace takes the name in one step, whatever file or link it held (a link is
// replaced, never followed); a read-only file or a folder is not replaced.
TEST_F(CrtTest, RenameReplacingTakesTheName) {
  WriteHostFile(C("VICTIM.TXT"), "not yours", 0640);
  struct Case {
    const char* held;  // "file", "link", "none"
    const char* to;
  } cases[] = {{"file", "C:\\NET.KVR"}, {"link", "C:\\net.kvr"}, {"none", "C:\\NET.KVR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    ::unlink(C("NET.KVR").c_str());
    if (std::string(c.held) == "file") WriteHostFile(C("NET.KVR"), "older");
    if (std::string(c.held) == "link") {
      ASSERT_EQ(::symlink("VICTIM.TXT", C("NET.KVR").c_str()), 0);
    }
    WriteHostFile(C(".NET.KVR.new"), "backup");
    ASSERT_EQ(os2_rename_replace("C:\\.NET.KVR.new", c.to), 0) << std::strerror(errno);
    struct stat st;
    ASSERT_EQ(::lstat(C("NET.KVR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadHostFile(C("NET.KVR")), "backup");
  }
  EXPECT_EQ(ReadHostFile(C("VICTIM.TXT")), "not yours");

  // Two names of one file: the old name goes, the file stays.
  ASSERT_EQ(::link(C("NET.KVR").c_str(), C("SAME.KVR").c_str()), 0);
  ASSERT_EQ(os2_rename_replace("C:\\SAME.KVR", "C:\\NET.KVR"), 0);
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"NET.KVR", "VICTIM.TXT"}));

  WriteHostFile(C("RO.KVR"), "read only", 0444);
  std::filesystem::create_directory(C("DIR.KVR"));
  struct Refused {
    const char* from;
    const char* to;
    int err;
  } refused[] = {{"C:\\NET.KVR", "C:\\RO.KVR", EACCES},
                 {"C:\\NET.KVR", "C:\\DIR.KVR", EISDIR},
                 {"C:\\DIR.KVR", "C:\\NEW.KVR", EISDIR},
                 {"C:\\MISSING", "C:\\NET.KVR", ENOENT}};
  for (const Refused& c : refused) {
    errno = 0;
    EXPECT_EQ(os2_rename_replace(c.from, c.to), -1) << c.from << " -> " << c.to;
    EXPECT_EQ(errno, c.err) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(ReadHostFile(C("RO.KVR")), "read only");
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "backup");
}

// os2_exchange swaps what two names hold, files or links, each moved as itself.
TEST_F(CrtTest, ExchangeSwapsTwoNames) {
  WriteHostFile(C("NET.KVR"), "older", 0600);
  WriteHostFile(C(".NET.KVR.new"), "backup", 0444);
  ASSERT_EQ(os2_exchange("C:\\.net.kvr.new", "C:\\NET.KVR"), 0) << std::strerror(errno);
  EXPECT_EQ(ReadHostFile(C("NET.KVR")), "backup");
  EXPECT_EQ(ReadHostFile(C(".NET.KVR.new")), "older");
  EXPECT_EQ(ModeOf(C("NET.KVR")), 0444u);  // a read-only file moves like any other

  WriteHostFile(C("VICTIM.TXT"), "not yours");
  ::unlink(C(".NET.KVR.new").c_str());
  ASSERT_EQ(::symlink("VICTIM.TXT", C(".NET.KVR.new").c_str()), 0);
  ASSERT_EQ(os2_exchange("C:\\NET.KVR", "C:\\.NET.KVR.new"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(C("NET.KVR")));
  EXPECT_EQ(ReadHostFile(C(".NET.KVR.new")), "backup");
  EXPECT_EQ(ReadHostFile(C("VICTIM.TXT")), "not yours");

  std::filesystem::create_directory(C("DIR"));
  struct Refused {
    const char* a;
    const char* b;
    int err;
  } refused[] = {{"C:\\NET.KVR", "C:\\MISSING", ENOENT}, {"C:\\DIR", "C:\\NET.KVR", EISDIR}};
  for (const Refused& c : refused) {
    errno = 0;
    EXPECT_EQ(os2_exchange(c.a, c.b), -1) << c.a << " <-> " << c.b;
    EXPECT_EQ(errno, c.err) << c.a << " <-> " << c.b;
  }
}

// os2_unlink removes the name itself whatever its attribute; os2_lstat describes a link,
// os2_stat what it names; os2_chmod changes the file a link names.
TEST_F(CrtTest, UnlinkLstatAndChmod) {
  WriteHostFile(C("RO.KVR"), "read only", 0444);
  WriteHostFile(C("NET.CFG"), "cfg", 0644);
  ASSERT_EQ(::symlink("NET.CFG", C("LINK.CFG").c_str()), 0);
  ASSERT_EQ(::mkfifo(C("FIFO").c_str(), 0644), 0);
  std::filesystem::create_directory(C("DIR"));

  struct stat st;
  ASSERT_EQ(os2_lstat("C:\\link.cfg", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(os2_stat("C:\\link.cfg", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  errno = 0;
  EXPECT_EQ(os2_lstat("C:\\MISSING", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  ASSERT_EQ(os2_chmod("C:\\LINK.CFG", 0600), 0);
  EXPECT_EQ(ModeOf(C("NET.CFG")), 0600u);
  struct Refused {
    const char* name;
    int err;
  } refused[] = {{"C:\\FIFO", EACCES}, {"C:\\DIR", EISDIR}, {"C:\\MISSING", ENOENT}};
  for (const Refused& c : refused) {
    errno = 0;
    EXPECT_EQ(os2_chmod(c.name, 0600), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }

  ASSERT_EQ(os2_unlink("C:\\RO.KVR"), 0);  // os2_remove refuses it
  ASSERT_EQ(os2_unlink("C:\\LINK.CFG"), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "cfg");
  for (const Refused& c : {Refused{"C:\\DIR", EACCES}, Refused{"C:\\RO.KVR", ENOENT}}) {
    errno = 0;
    EXPECT_EQ(os2_unlink(c.name), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
  EXPECT_EQ(os2_sync_folder_of("C:\\NET.CFG"), 0);
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"DIR", "FIFO", "NET.CFG"}));
}

// os2_fopen_mode: the new file gets the mode asked for, the owner of the file it replaces, and
// with over_read_only it replaces a read-only file; the previous file keeps its mode until the
// name is the new one's, and a link stays a link.
TEST_F(CrtTest, ReplacingWithAModeOfItsOwn) {
  auto write = [](const char* name, mode_t perm, bool over) {
    std::FILE* f = os2_fopen_mode(name, "wb", perm, over);
    if (f == nullptr) return errno;
    std::fputs("new", f);
    return std::fclose(f) == 0 ? 0 : errno;
  };
  WriteHostFile(C("NET.CFG"), "old", 0644);
  std::filesystem::create_directory(C("REAL"));
  WriteHostFile(C("REAL/LINKED.CFG"), "old", 0664);
  ASSERT_EQ(::symlink("REAL/LINKED.CFG", C("LINKED.CFG").c_str()), 0);
  WriteHostFile(C("RO.CFG"), "old", 0444);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(C("NET.CFG").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(write("C:\\NET.CFG", 0600, false), 0);
  EXPECT_EQ(ReadHostFile(C("NET.CFG")), "new");
  EXPECT_EQ(ModeOf(C("NET.CFG")), 0600u);
  if (::geteuid() == 0) {
    struct stat st;
    ASSERT_EQ(::stat(C("NET.CFG").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
  }
  EXPECT_EQ(write("C:\\LINKED.CFG", 0600, false), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(C("LINKED.CFG")));
  EXPECT_EQ(ReadHostFile(C("REAL/LINKED.CFG")), "new");
  EXPECT_EQ(ModeOf(C("REAL/LINKED.CFG")), 0600u);

  EXPECT_EQ(write("C:\\RO.CFG", 0400, false), EACCES);
  EXPECT_EQ(ReadHostFile(C("RO.CFG")), "old");
  EXPECT_EQ(write("C:\\RO.CFG", 0400, true), 0);
  EXPECT_EQ(ReadHostFile(C("RO.CFG")), "new");
  EXPECT_EQ(ModeOf(C("RO.CFG")), 0400u);
  EXPECT_EQ(write("C:\\NEW.CFG", 0640, false), 0);
  EXPECT_EQ(ModeOf(C("NEW.CFG")), 0640u);

  errno = 0;
  EXPECT_EQ(os2_fopen_mode("C:\\NET.CFG", "r+b", 0600, false), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Listing(C()), (std::vector<std::string>{"LINKED.CFG", "NET.CFG", "NEW.CFG", "REAL", "RO.CFG"}));
}

}  // namespace

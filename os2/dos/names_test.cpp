#include "os2/dos/names.h"
#include "os2/dos/userdirs.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/dos/names_listing.h"
#include "os2/dos/trace.h"
#include "tests/support/dos_machine.h"

namespace {

namespace fs = std::filesystem;

class NamesTest : public os2test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fs::create_directories(C("Dir/Sub"));
    fs::create_directories(C("Dir/other"));
    os2test::WriteHostFile(C("Dir/Sub/File.txt"), "x");
    os2test::WriteHostFile(C("MixedCase.TXT"), "x");
  }

  // "" when the name resolves to nothing, else the host path below OS2_ROOT.
  struct Resolved {
    APIRET rc;
    std::string rel;
  };
  Resolved Resolve(const std::string& name) {
    std::string host;
    APIRET rc = os2::ResolveName(name.c_str(), host);
    if (rc != NO_ERROR) return {rc, ""};
    if (host.rfind(root_ + "/", 0) == 0) return {rc, host.substr(root_.size() + 1)};
    return {rc, host};
  }
};

TEST_F(NamesTest, DriveNamesResolveWithoutRegardToCase) {
  struct Case {
    const char* name;
    APIRET rc;
    const char* rel;
  } cases[] = {
      {"C:\\Dir\\Sub\\File.txt", NO_ERROR, "c/Dir/Sub/File.txt"},
      {"c:\\DIR\\SUB\\FILE.TXT", NO_ERROR, "c/Dir/Sub/File.txt"},
      {"C:/dir/sub/file.txt", NO_ERROR, "c/Dir/Sub/File.txt"},
      {"C:\\Dir\\\\Sub/\\File.txt", NO_ERROR, "c/Dir/Sub/File.txt"},
      {"C:\\dir\\sub\\", NO_ERROR, "c/Dir/Sub"},
      {"C:\\Dir\\Sub\\NEW.TXT", NO_ERROR, "c/Dir/Sub/NEW.TXT"},  // a new file keeps its spelling
      {"C:\\dir\\New.Txt", NO_ERROR, "c/Dir/New.Txt"},
      {"C:", NO_ERROR, "c"},
      {"C:\\", NO_ERROR, "c"},
      {"C:mixedcase.txt", NO_ERROR, "c/MixedCase.TXT"},  // "X:NAME" is in the drive's root
      {"C:\\.\\Dir\\.\\Sub\\..\\OTHER", NO_ERROR, "c/Dir/other"},
      {"C:\\Dir\\..\\..\\..\\MixedCase.TXT", NO_ERROR, "c/MixedCase.TXT"},  // never above the root
      {"C:\\..", NO_ERROR, "c"},
      {"C:\\Missing\\File.txt", ERROR_PATH_NOT_FOUND, ""},
      {"C:\\Dir\\Sub\\File.txt\\x", ERROR_PATH_NOT_FOUND, ""},  // a file is no folder
      {"Q:\\File.txt", ERROR_INVALID_DRIVE, ""},
      {"Q:", ERROR_INVALID_DRIVE, ""},
      {"", ERROR_INVALID_NAME, ""},
      {"C:\\a:b", ERROR_INVALID_NAME, ""},
      {"1:\\x", ERROR_INVALID_NAME, ""},
  };
  for (const Case& c : cases) {
    Resolved r = Resolve(c.name);
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.rel, c.rel) << c.name;
  }
  std::string host;
  EXPECT_EQ(os2::ResolveName(nullptr, host), ERROR_INVALID_NAME);
  EXPECT_EQ(os2::ResolveName(("C:\\" + std::string(NAME_MAX + 1, 'n')).c_str(), host), ERROR_FILENAME_EXCED_RANGE);
  std::string deep = "C:";
  while (deep.size() < PATH_MAX) deep += "\\abcdefgh";
  EXPECT_EQ(os2::ResolveName(deep.c_str(), host), ERROR_FILENAME_EXCED_RANGE);
}

// Of several spellings in one folder the exact one wins, else the first in byte order.
TEST_F(NamesTest, NamesDifferingOnlyByCase) {
  for (const char* n : {"abc", "Abc", "ABC"}) os2test::WriteHostFile(C(n), n);
  struct Case {
    const char* name;
    const char* rel;
  } cases[] = {{"C:\\abc", "c/abc"}, {"C:\\Abc", "c/Abc"}, {"C:\\ABC", "c/ABC"}, {"C:\\aBc", "c/ABC"}, {"C:\\abC", "c/ABC"}};
  for (const Case& c : cases) {
    Resolved r = Resolve(c.name);
    EXPECT_EQ(r.rc, NO_ERROR) << c.name;
    EXPECT_EQ(r.rel, c.rel) << c.name;
  }
  // The exact spelling wins even when it is a file and a folder of another spelling exists.
  fs::create_directory(C("abc.d"));
  os2test::WriteHostFile(C("ABC.D"), "file");
  EXPECT_EQ(Resolve("C:\\abc.d\\x").rel, "c/abc.d/x");
  EXPECT_EQ(Resolve("C:\\ABC.D\\x").rc, ERROR_PATH_NOT_FOUND);
  std::string host;
  EXPECT_EQ(os2::ResolveNameAsSpelled("C:\\aBc", host), NO_ERROR);
  EXPECT_EQ(host, C("aBc"));
}

TEST_F(NamesTest, DriveEntriesInEitherCaseOrAsLinks) {
  fs::create_directory(root_ + "/D");
  os2test::WriteHostFile(root_ + "/D/CONFIG.SYS", "x");
  fs::create_directory(root_ + "/elsewhere");
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (root_ + "/e").c_str()), 0);
  os2test::WriteHostFile(root_ + "/f", "a file is no drive");
  struct Case {
    char letter;
    std::string dir;
  } cases[] = {{'c', root_ + "/c"}, {'C', root_ + "/c"}, {'d', root_ + "/D"}, {'E', root_ + "/e"},
               {'f', ""},           {'g', ""},           {'1', ""}};
  for (const Case& c : cases) EXPECT_EQ(os2::DriveDir(c.letter), c.dir) << c.letter;
  EXPECT_EQ(Resolve("d:\\config.sys").rel, "D/CONFIG.SYS");
  EXPECT_EQ(Resolve("E:\\new").rel, "e/new");
  EXPECT_EQ(Resolve("F:\\x").rc, ERROR_INVALID_DRIVE);
  // A lower-case entry wins over an upper-case one.
  fs::create_directory(root_ + "/C");
  EXPECT_EQ(os2::DriveDir('C'), root_ + "/c");
}

// A user other than root, who owns the links planted in the tests of the link rule.
constexpr uid_t kOtherUser = 65534;

// A symbolic link on the way is followed only when it belongs to the user the process runs as
// or to root. The links of another user are made by chown, which needs root; CI runs as root.
TEST_F(NamesTest, LinksOfOtherUsersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  fs::create_directory(C("REAL"));
  os2test::WriteHostFile(C("REAL/NET.CFG"), "real");
  os2test::WriteHostFile(C("OTHER.CFG"), "not for root");
  fs::create_directory(root_ + "/elsewhere");
  auto link = [&](const std::string& target, const std::string& at, bool foreign) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    if (foreign) {
      ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherUser), 0) << at;
    }
  };
  link("REAL", C("MINE"), false);
  link("REAL", C("THEIRS"), true);
  link("../OTHER.CFG", C("REAL/FOREIGN.CFG"), true);
  link("REAL/FOREIGN.CFG", C("CHAIN.CFG"), false);
  link("THEIRS/NET.CFG", C("VIA.CFG"), false);
  link(C("THEIRS/NET.CFG"), C("ABS.CFG"), false);
  link("MINE/../REAL/NET.CFG", C("DOTS.CFG"), false);
  link(root_ + "/elsewhere", root_ + "/e", true);

  struct Case {
    const char* name;
    APIRET rc;  // of ResolveName
    APIRET itself;  // of ResolveNameItself
  } cases[] = {
      {"C:\\REAL\\NET.CFG", NO_ERROR, NO_ERROR},
      {"C:\\MINE\\NET.CFG", NO_ERROR, NO_ERROR},
      {"C:\\DOTS.CFG", NO_ERROR, NO_ERROR},
      {"C:\\THEIRS\\NET.CFG", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"c:\\theirs\\net.cfg", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"C:\\THEIRS\\NEW.CFG", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"C:\\REAL\\FOREIGN.CFG", ERROR_ACCESS_DENIED, NO_ERROR},  // the link itself is ours to delete
      {"C:\\REAL\\foreign.cfg", ERROR_ACCESS_DENIED, NO_ERROR},
      {"C:\\CHAIN.CFG", ERROR_ACCESS_DENIED, NO_ERROR},
      {"C:\\VIA.CFG", ERROR_ACCESS_DENIED, NO_ERROR},
      {"C:\\ABS.CFG", ERROR_ACCESS_DENIED, NO_ERROR},
      {"E:\\X", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},  // a drive's entry in the root folder
  };
  for (int round = 0; round < 2; ++round) {  // the second round meets the folders checked before
    for (const Case& c : cases) {
      std::string host;
      EXPECT_EQ(os2::ResolveName(c.name, host), c.rc) << c.name << " round " << round;
      EXPECT_EQ(os2::ResolveNameItself(c.name, host), c.itself) << c.name << " round " << round;
    }
  }
  std::string host;
  EXPECT_EQ(os2::ResolveName((C("THEIRS") + "/NET.CFG").c_str(), host), ERROR_ACCESS_DENIED) << "a host path";
  EXPECT_EQ(os2::DriveDir('e'), "");

  // Every call that follows the name refuses it; nothing of the other user's file changes.
  errno = 0;
  EXPECT_EQ(os2_fopen("C:\\THEIRS\\NET.CFG", "r"), nullptr);
  EXPECT_EQ(errno, EACCES);
  errno = 0;
  EXPECT_EQ(os2_fopen("C:\\REAL\\FOREIGN.CFG", "w"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(os2_fopen("C:\\CHAIN.CFG", "a"), nullptr);
  HFILE h = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen("C:\\VIA.CFG", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_ACCESS_DENIED);
  FILESTATUS3 info;
  EXPECT_EQ(DosQueryPathInfo("C:\\THEIRS", FIL_STANDARD, &info, sizeof info), ERROR_ACCESS_DENIED);
  EXPECT_EQ(os2test::ReadHostFile(C("OTHER.CFG")), "not for root");

  // The trace names the link and its owner.
  ::setenv("OS2_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(os2_fopen("C:\\REAL\\FOREIGN.CFG", "r"), nullptr);
  std::string traced = testing::internal::GetCapturedStderr();
  ::unsetenv("OS2_TRACE");
  EXPECT_NE(traced.find("symbolic link " + os2::TraceText(C("REAL/FOREIGN.CFG").c_str()) + " belongs to user 65534"),
            std::string::npos)
      << traced;

  // A planted link is the caller's to delete or to replace by a file of its own.
  std::FILE* f = os2_fopen_new("C:\\REAL\\FOREIGN.CFG", "w");
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(C("REAL/FOREIGN.CFG"))));
  EXPECT_EQ(os2_remove("C:\\THEIRS"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(C("THEIRS"))));
  EXPECT_EQ(os2test::ReadHostFile(C("OTHER.CFG")), "not for root");
  EXPECT_EQ(os2test::ReadHostFile(C("REAL/NET.CFG")), "real");
}

// Case-blind lookups see the folder as it is: names that this process, a child of it or
// anyone else adds, removes or renames are seen at once (in the same clock tick too), and a
// folder put in the place of another is read anew.
TEST_F(NamesTest, CaseBlindLookupsSeeEveryChangeAtOnce) {
  fs::create_directory(C("BIG"));
  for (int i = 0; i < 50; ++i) os2test::WriteHostFile(C("BIG/F" + std::to_string(i) + ".DAT"), "");
  EXPECT_EQ(Resolve("C:\\big\\missing").rel, "c/BIG/missing");
  struct Step {
    void (*change)(const std::string& big);
    const char* name;
    const char* rel;
  } steps[] = {
      {[](const std::string& big) { os2test::WriteHostFile(big + "/Other.Txt", ""); }, "C:\\BIG\\OTHER.TXT",
       "c/BIG/Other.Txt"},
      {[](const std::string& big) { ::rename((big + "/Other.Txt").c_str(), (big + "/Renamed.Txt").c_str()); },
       "C:\\BIG\\other.txt", "c/BIG/other.txt"},
      {[](const std::string&) {}, "C:\\BIG\\RENAMED.TXT", "c/BIG/Renamed.Txt"},
      {[](const std::string& big) { ::unlink((big + "/Renamed.Txt").c_str()); }, "C:\\BIG\\RENAMED.TXT",
       "c/BIG/RENAMED.TXT"},
      {[](const std::string&) {
         std::FILE* f = os2_fopen("C:\\BIG\\Own.Txt", "w");  // this process's own change
         if (f != nullptr) std::fclose(f);
       },
       "c:\\big\\OWN.TXT", "c/BIG/Own.Txt"},
      {[](const std::string&) { os2_rename("C:\\BIG\\Own.Txt", "C:\\BIG\\Mine.Txt"); }, "c:\\big\\OWN.TXT",
       "c/BIG/OWN.TXT"},
      {[](const std::string& big) {
         // A name the parent has not looked for since, then a child that looks up names and
         // makes one: the parent misses neither.
         os2test::WriteHostFile(big + "/Pending.Txt", "");
         pid_t pid = ::fork();
         if (pid == 0) {
           std::string host;
           bool seen = os2::ResolveName("c:\\big\\pending.txt", host) == NO_ERROR && host == big + "/Pending.Txt";
           std::FILE* f = os2_fopen("C:\\BIG\\Child.Txt", "w");
           ::_exit(seen && f != nullptr && std::fclose(f) == 0 ? 0 : 1);
         }
         int status = -1;
         ::waitpid(pid, &status, 0);
         EXPECT_EQ(status, 0);
       },
       "C:\\BIG\\CHILD.TXT", "c/BIG/Child.Txt"},
      {[](const std::string&) {}, "C:\\BIG\\PENDING.TXT", "c/BIG/Pending.Txt"},
  };
  for (const Step& step : steps) {
    step.change(C("BIG"));
    EXPECT_EQ(Resolve(step.name).rel, step.rel) << step.name;
  }
  EXPECT_EQ(Resolve("C:\\BIG\\mine.txt").rel, "c/BIG/Mine.Txt");

  // Another folder in the place of the first: read anew.
  fs::remove_all(C("BIG"));
  fs::create_directory(C("BIG"));
  os2test::WriteHostFile(C("BIG/Fresh.Txt"), "");
  EXPECT_EQ(Resolve("C:\\BIG\\FRESH.TXT").rel, "c/BIG/Fresh.Txt");
  EXPECT_EQ(Resolve("C:\\BIG\\MINE.TXT").rel, "c/BIG/MINE.TXT");
}

// In a large folder a case-blind lookup asks for the name's spellings in byte order instead of
// reading the listing, and finds what the listing would: the exact spelling first, else the
// first match in byte order, else nothing (a new name keeps the caller's spelling).
TEST_F(NamesTest, LargeFolderLookupsAskForSpellingsInByteOrder) {
  fs::create_directory(C("BIG"));
  const std::string big = C("BIG");
  int files = 0;
  // Large enough that the spellings of a name of seven letters are cheaper than the listing.
  while (!os2::listing::ProbesFor(big, 7) && files < 20000) {
    for (int i = 0; i < 256; ++i, ++files) os2test::WriteHostFile(big + "/F" + std::to_string(files) + ".DAT", "");
  }
  for (const char* name : {"net.Kvr", "NET.kvr", "Net.Cfg", "x9.y"}) os2test::WriteHostFile(big + "/" + name, "");
  struct Case {
    const char* name;
    const char* rel;
  } cases[] = {
      {"C:\\BIG\\NET.KVR", "c/BIG/NET.kvr"},  // the first of two spellings in byte order
      {"C:\\BIG\\net.kvr", "c/BIG/NET.kvr"},
      {"C:\\BIG\\net.Kvr", "c/BIG/net.Kvr"},  // the exact spelling wins
      {"C:\\BIG\\NET.CFG", "c/BIG/Net.Cfg"},
      {"C:\\BIG\\X9.Y", "c/BIG/x9.y"},
      {"C:\\BIG\\f7.dat", "c/BIG/F7.DAT"},
      {"C:\\BIG\\NET.NEW", "c/BIG/NET.NEW"},  // a miss
      {"C:\\BIG\\9", "c/BIG/9"},              // no letter: one spelling
  };
  const bool probes = os2::listing::ProbesFor(big, 7);
  unsigned long read = os2::listing::ListingsRead();
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.name).rel, c.rel) << c.name;
  if (!probes) GTEST_SKIP() << "this file system's folders are listed: it may fold case";
  EXPECT_EQ(os2::listing::ListingsRead(), read) << "a listing was read";
  // A name of more letters than pays for itself is looked for in the listing.
  EXPECT_EQ(Resolve("C:\\BIG\\ABCDEFGHIJKLMNOPQRSTU.VWXYZ").rel, "c/BIG/ABCDEFGHIJKLMNOPQRSTU.VWXYZ");
  EXPECT_EQ(os2::listing::ListingsRead(), read + 1);
}

TEST_F(NamesTest, HostPathsAndRelativeNames) {
  EXPECT_EQ(Resolve(root_ + "/c/DIR/sub/file.TXT").rel, "c/Dir/Sub/File.txt");
  std::string backslashed = root_ + "\\C\\dir";
  for (char& ch : backslashed) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(Resolve(backslashed).rel, "c/Dir");
  EXPECT_EQ(Resolve("/").rel, "/");

  char real[PATH_MAX];
  ASSERT_NE(::realpath(C("Dir").c_str(), real), nullptr);
  std::string dir = real;  // the current directory as the host reports it
  std::string drive = dir.substr(0, dir.size() - 4);
  ASSERT_EQ(::chdir(real), 0);
  struct Case {
    const char* name;
    std::string host;
  } cases[] = {
      {"sub\\FILE.TXT", dir + "/Sub/File.txt"},
      {"SUB", dir + "/Sub"},
      {".\\new.txt", dir + "/new.txt"},
      {"..\\mixedcase.txt", drive + "/MixedCase.TXT"},
      {"..\\..\\..\\..\\mixedcase.txt", drive + "/MixedCase.TXT"},  // never above drive C
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(os2::ResolveName(c.name, host), NO_ERROR) << c.name;
    EXPECT_EQ(host, c.host) << c.name;
  }
}

TEST_F(NamesTest, RootDefaultsToDotOs2InHome) {
  ::unsetenv("OS2_ROOT");
  const char* home = std::getenv("HOME");
  std::string saved = home != nullptr ? home : "";
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(os2::RootDir(), "/home/someone/.os2");
  // Without HOME (or with an empty one) the user's home folder comes from the password
  // database.
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string from_passwd = std::string(pw->pw_dir) + "/.os2";
  // A relative HOME would mean another folder to each program that starts elsewhere: it is
  // no home.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    os2test::SetEnv("HOME", value);
    EXPECT_EQ(os2::RootDir(), from_passwd) << (value ? value : "no HOME");
  }
  ::setenv("OS2_ROOT", "/srv/os2/", 1);
  EXPECT_EQ(os2::RootDir(), "/srv/os2");
  os2test::SetEnv("HOME", home != nullptr ? saved.c_str() : nullptr);
}

// The password file read without the C library's lookups: the line of the uid, exactly.
TEST_F(NamesTest, HomeFromThePasswordFile) {
  const std::string passwd = C("passwd");
  os2test::WriteHostFile(passwd,
                         "root:x:0:0:root:/root:/bin/bash\n"
                         "short:x:100:100\n"
                         "ten:x:10:10::/home/ten:/bin/sh\n"
                         "noshell:x:1000:1000:No Shell:/home/noshell\n"
                         "colons:x:1001:1001:a,b:/home/c:d:/bin/sh\n"
                         "last:x:1002:1002::/home/last:/bin/sh");
  struct Case {
    uid_t uid;
    const char* home;
  } cases[] = {{0, "/root"},   {10, "/home/ten"},     {100, ""},           {1, ""},
               {1000, "/home/noshell"}, {1001, "/home/c"}, {1002, "/home/last"}};
  for (const Case& c : cases) EXPECT_EQ(os2::HomeInPasswd(passwd.c_str(), c.uid), c.home) << c.uid;
  EXPECT_EQ(os2::HomeInPasswd(C("missing").c_str(), 0), "");
}

TEST_F(NamesTest, ReadOnlyMeansNoWriteBit) {
  struct Case {
    mode_t mode;
    bool read_only;
  } cases[] = {{0444, true}, {0400, true}, {0000, true}, {0644, false}, {0200, false}, {0020, false}, {0002, false}};
  for (const Case& c : cases) {
    os2test::WriteHostFile(C("F"), "x", c.mode);
    EXPECT_EQ(os2::IsReadOnly(C("F")), c.read_only) << std::oct << c.mode;
  }
  EXPECT_FALSE(os2::IsReadOnly(C("MISSING")));
}

}  // namespace

/*
 * Runs the CONFIG.SYS and NET.CFG directory search against small drive trees built in a temporary
 * folder, through the same public functions the exits call. A test starts with an empty tree,
 * writes the files of its case by OS/2 name, calls one function and compares the return value, the
 * text in the buffer and, where there is one, the missing flag. The environment carries the setup
 * to the code under test: the tree's root, the boot drive and the file directory. It and the
 * current directory belong to the whole process, so a test that changes one has to put it back or
 * set it anew for each case.
 */
#include "common/path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/exit_contract.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh drive tree under OS2_ROOT for each case; files are given by OS/2 name and written
// with the spelling given (the search must find them without regard to case).
class PathTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the XXXXXX in place, hence the writable string. root_ is assigned only
  // after the assertion has held, since a failed ASSERT returns from here.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "path-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    // With an error_code a failed removal is ignored instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
    ::unsetenv("OS2_BOOTDRIVE");
  }

  // A new, empty drive tree with drives C and D.
  void Fresh() {
    // The counter gives each call its own folder, so a case in a table cannot find files left by
    // the case before it.
    static int n = 0;
    tree_ = root_ + "/t" + std::to_string(n++);
    fs::create_directories(tree_ + "/c");
    fs::create_directories(tree_ + "/d");
    ::setenv("OS2_ROOT", tree_.c_str(), 1);
  }

  // Turns "C:\A\lsl.sys" into tree_ + "/c/A/lsl.sys". Just the drive letter is lowered; the rest
  // keeps its spelling. The name must start with a letter and a colon, because two characters are
  // cut off unchecked.
  std::string Host(const std::string& os2name) const {
    std::string rest = os2name.substr(2);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return tree_ + "/" + static_cast<char>(std::tolower(os2name[0])) + rest;
  }
  // A file, or a folder when the name ends in a backslash.
  void Make(const std::string& os2name, const std::string& bytes = "") {
    std::string host = Host(os2name);
    if (host.back() == '/') {
      fs::create_directories(host);
      return;
    }
    fs::create_directories(fs::path(host).parent_path());
    // Binary mode keeps CR, LF and Ctrl-Z as given. The temporary stream closes at the end of the
    // statement, so the bytes are in the file before the search reads it.
    std::ofstream(host, std::ios::binary) << bytes;
  }

  std::string root_, tree_;
};

// The error member comes last and has a default, so that rows expecting success can leave it out.
struct SearchCase {
  const char* what;
  char bootDrive;
  std::string config;               // X:\CONFIG.SYS of the boot drive; "-" for none
  std::vector<std::string> files;   // further files, folders (ending in '\\') and "NAME=content"
  const char* directory;            // expected result
  LONG missing;                     // expected netcfg_missing (7: left alone)
  bool error = false;               // a non-zero result expected
};

TEST_F(PathTest, SearchNetCfgThroughConfigSys) {
  // 3 + 5 * 220 + 4 = 1107 characters, above the limit of 1024. It is split into parts because
  // host file systems commonly limit a single name to 255 bytes.
  const std::string longDir = "C:\\" + std::string(220, 'L') + "\\" + std::string(220, 'L') + "\\" +
                              std::string(220, 'L') + "\\" + std::string(220, 'L') + "\\" +
                              std::string(220, 'L');
  // Flag 0 with an empty directory means CONFIG.SYS had content but no directory was reported;
  // NET.CFG is then not looked for. In the row about the first blank, the value is just "C:\A", so
  // the LSL.SYS in C:\B stays unseen.
  const SearchCase cases[] = {
      {"lower-case statement", 'C', "rem start\r\nset path=c:\\os2;c:\\netware\r\n",
       {"C:\\os2\\", "C:\\netware\\lsl.sys", "C:\\netware\\net.cfg"}, "C:\\NETWARE", 0},
      {"NET.CFG absent", 'C', "set path=c:\\os2;c:\\netware\r\n", {"C:\\os2\\", "C:\\netware\\LSL.SYS"},
       "C:\\NETWARE", 1},
      {"value ends at the first blank", 'C', "SET PATH = C:\\A ;C:\\B\r\n", {"C:\\B\\LSL.SYS"}, "", 0},
      {"blanks and tabs around the parts", 'C', " \tSET\tPATH\t=\t C:\\A\r\n", {"C:\\A\\LSL.SYS"}, "C:\\A", 1},
      {"no blank after SET", 'C', "SETPATH=C:\\A\r\n", {"C:\\A\\LSL.SYS"}, "C:\\A", 1},
      {"REM line passed over", 'C', "REM SET PATH=C:\\B\r\nSET PATH=C:\\A\r\n",
       {"C:\\A\\LSL.SYS", "C:\\B\\LSL.SYS"}, "C:\\A", 1},
      {"first SET PATH decides, even empty", 'C', "SET PATH=\r\nSET PATH=C:\\A\r\n", {"C:\\A\\LSL.SYS"}, "", 0},
      {"other statements passed over", 'C',
       "LIBPATH=C:\\A\r\nSET PATHEXT=C:\\A\r\nSET DPATH=C:\\A\r\nSET PATH=C:\\B\r\n",
       {"C:\\A\\LSL.SYS", "C:\\B\\LSL.SYS"}, "C:\\B", 1},
      {"second of three entries holding it", 'C', "SET PATH=C:\\X;C:\\B;C:\\C\r\n",
       {"C:\\X\\", "C:\\B\\LSL.SYS", "C:\\C\\LSL.SYS", "C:\\C\\NET.CFG"}, "C:\\B", 1},
      {"empty entries", 'C', "SET PATH=;;C:\\A;;\r\n", {"C:\\A\\LSL.SYS", "C:\\A\\NET.CFG"}, "C:\\A", 0},
      {"entry with a trailing backslash", 'C', "SET PATH=C:\\NETWARE\\\r\n",
       {"C:\\NETWARE\\LSL.SYS", "C:\\NETWARE\\NET.CFG"}, "C:\\NETWARE\\", 0},
      {"LF line ends, runs of them, no final line end", 'C', "\n\n\r\n\r\rSET PATH=C:\\A",
       {"C:\\A\\LSL.SYS"}, "C:\\A", 1},
      {"Ctrl-Z ends the file", 'C', "REM\r\n\x1ASET PATH=C:\\A\r\n", {"C:\\A\\LSL.SYS"}, "", 0},
      {"no SET PATH line", 'C', "DEVICE=C:\\A\\LSL.SYS\r\n", {"C:\\A\\LSL.SYS"}, "", 0},
      {"LSL.SYS nowhere", 'C', "SET PATH=C:\\A;C:\\B\r\n", {"C:\\A\\", "C:\\B\\NET.CFG"}, "", 0},
      {"entry that is missing", 'C', "SET PATH=C:\\GONE;Q:\\X;C:\\A\r\n", {"C:\\A\\LSL.SYS"}, "C:\\A", 1},
      {"boot drive D", 'D', "SET PATH=D:\\NW\r\n", {"C:\\CONFIG.SYS=SET PATH=C:\\A", "C:\\A\\LSL.SYS", "D:\\NW\\LSL.SYS"}, "D:\\NW", 1},
      {"empty CONFIG.SYS", 'C', "", {"C:\\A\\LSL.SYS"}, "", 7},
      {"no CONFIG.SYS", 'C', "-", {"C:\\A\\LSL.SYS"}, "", 7, true},
      {"directory longer than 1024 characters", 'C', "SET PATH=" + longDir + "\r\n",
       {longDir + "\\LSL.SYS"}, "", 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    ::setenv("OS2_BOOTDRIVE", std::string(1, c.bootDrive).c_str(), 1);
    // "-" leaves the file out and the query fails, while "" creates a file of length zero, which
    // counts as success.
    if (c.config != "-") Make(std::string(1, c.bootDrive) + ":\\config.sys", c.config);
    for (const std::string& f : c.files) {
      // Splits at the first '=' only: "C:\CONFIG.SYS=SET PATH=C:\A" gives the content "SET
      // PATH=C:\A". Without a '=', substr(0, npos) is the whole name.
      std::size_t eq = f.find('=');
      Make(f.substr(0, eq), eq == std::string::npos ? "" : f.substr(eq + 1));
    }
    char directory[1025];
    std::fill(std::begin(directory), std::end(directory), '#');
    directory[0] = '\0';
    // The search writes only 0 or 1, so a 7 afterwards proves that the flag was not touched.
    LONG missing = 7;
    LONG rc = SearchNET_CFG(directory, &missing);
    EXPECT_EQ(rc != 0, c.error) << "result " << rc;
    EXPECT_STREQ(directory, c.directory);
    EXPECT_EQ(missing, c.missing);
  }
}

TEST_F(PathTest, ReadingOneSetStatement) {
  Fresh();
  Make("C:\\CONFIG.SYS", "set path=c:\\netware;c:\\os2\r\nSET TEMP=c:\\tmp\r\n");
  // The call without a size takes the file's length as capacity, here 45 bytes, so this buffer
  // must not be smaller than the file.
  char value[128] = "#";
  EXPECT_EQ(PHR_GetPathFromConfigSys("C:", value, "TEMP"), 1);
  EXPECT_STREQ(value, "C:\\TMP");
  EXPECT_EQ(PHR_GetPathFromConfigSys("C:", value, "temp"), 0) << "a lower-case keyword never matches";
  EXPECT_STREQ(value, "");

  // A buffer too small for the value (the file grew since it was sized) gets no cut value.
  std::string small(8, '#');
  // The value has 17 characters and needs 18 bytes. Only the first byte is cleared; the untouched
  // '#' behind it show that no part of the value was copied.
  EXPECT_EQ(PHR_GetPathFromConfigSys("C:", small.data(), 8, "PATH"), 0);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(small.substr(1), std::string(7, '#'));
  EXPECT_EQ(PHR_GetPathFromConfigSys("C:", value, sizeof value, "PATH"), 1);
  EXPECT_STREQ(value, "C:\\NETWARE;C:\\OS2");

  // An empty drive directory means CONFIG.SYS in the current directory.
  fs::path old = fs::current_path();
  // With no drive given, the name opened is plain "CONFIG.SYS", so the process itself must stand
  // in the tree's C: folder. The old folder is restored before the teardown deletes the tree.
  fs::current_path(Host("C:\\"));
  EXPECT_EQ(PHR_GetPathFromConfigSys("", value, "PATH"), 1);
  EXPECT_STREQ(value, "C:\\NETWARE;C:\\OS2");
  fs::current_path(old);
}

TEST_F(PathTest, SearchingADirectoryList) {
  Fresh();
  Make("C:\\A\\");
  Make("C:\\B\\lsl.sys");
  Make("C:\\C\\LSL.SYS");
  char found[64] = "#";
  // C:\A exists without the file and C:\C holds it too, so the answer C:\B shows that order
  // decides.
  EXPECT_EQ(PHR_IsFileInPath("LSL.SYS", "C:\\A;C:\\B;C:\\C", found), 1);
  EXPECT_STREQ(found, "C:\\B");
  EXPECT_EQ(PHR_IsFileInPath("NET.CFG", "C:\\A;C:\\B", found), 0);
  EXPECT_STREQ(found, "");
  // A list of separators alone is not an empty list: it has no entries, and the current directory
  // is not tried.
  EXPECT_EQ(PHR_IsFileInPath("LSL.SYS", ";;;", found), 0);

  // The list and the found directory may share one buffer.
  char shared[64] = "C:\\A;;C:\\C;C:\\B";
  // Works because the list is copied before the result is cleared. The empty entry is skipped, and
  // C:\C wins as it stands before C:\B.
  EXPECT_EQ(PHR_IsFileInPath("LSL.SYS", shared, shared), 1);
  EXPECT_STREQ(shared, "C:\\C");

  // An empty list looks at the name itself, relative to the current directory.
  fs::path old = fs::current_path();
  fs::current_path(Host("C:\\C\\"));
  std::strcpy(found, "#");
  // Success comes with an empty directory here, so only the return value tells it from a miss.
  EXPECT_EQ(PHR_IsFileInPath("LSL.SYS", "", found), 1);
  EXPECT_STREQ(found, "");
  EXPECT_EQ(PHR_IsFileInPath("NET.CFG", "", found), 0);
  fs::current_path(old);
}

// The directory of NET.CFG for the exits: CONFIG.SYS first, the host's file directory after it,
// one trailing backslash removed from either. Without a pool, QIPIFILEDIR comes from the
// environment.
TEST_F(PathTest, NetCfgDirectoryFromConfigSysElseTheFileDirectory) {
  // With its NUL this text fills the buffer exactly. One more K and getvar copies a full buffer
  // without a NUL, which the caller detects by the last byte and reports as no directory.
  const std::string exact = "C:\\" + std::string(KV_DIRECTORY_SIZE - 4, 'K');  // 1024 characters
  const std::string tooLong = exact + "K";
  struct Case {
    const char* what;
    std::string config;   // C:\CONFIG.SYS
    const char* filedir;  // QIPIFILEDIR, null for none
    std::string directory;
    int source;
    LONG missing;         // SearchNET_CFG's flag, also when nothing was searched
  } cases[] = {
      {"LSL.SYS and NET.CFG", "SET PATH=C:\\NW\\\r\n", "C:\\KVR", "C:\\NW", PHR_NETCFG_FROM_CONFIG_SYS, 0},
      {"LSL.SYS without NET.CFG", "SET PATH=C:\\LSL\r\n", "C:\\KVR", "C:\\LSL", PHR_NETCFG_FROM_CONFIG_SYS, 1},
      {"file directory, one backslash removed", "SET PATH=C:\\OS2\r\n", "C:\\KVR\\\\", "C:\\KVR\\",
       PHR_NETCFG_FROM_FILEDIR, 0},
      {"empty file directory counts as found", "", "", "", PHR_NETCFG_FROM_FILEDIR, 0},
      {"file directory of 1024 characters", "", exact.c_str(), exact, PHR_NETCFG_FROM_FILEDIR, 0},
      {"file directory of 1025 characters", "", tooLong.c_str(), "", PHR_NETCFG_NOWHERE, 0},
      {"no file directory", "SET PATH=C:\\OS2\r\n", nullptr, "", PHR_NETCFG_NOWHERE, 0},
  };
  ::setenv("OS2_SESSION", ("path-test-" + std::to_string(::getpid())).c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Make("C:\\CONFIG.SYS", c.config);
    // The folders are the same for each case and C:\OS2 is not among them, so a PATH naming it
    // finds nothing and the file directory is asked.
    Make("C:\\NW\\LSL.SYS");
    Make("C:\\NW\\NET.CFG");
    Make("C:\\LSL\\LSL.SYS");
    // The first two rows set a file directory as well, to show that CONFIG.SYS goes first. A null
    // must remove the variable, or the previous row's value would still be read.
    if (c.filedir != nullptr) {
      ::setenv(KV_VAR_FILEDIR, c.filedir, 1);
    } else {
      ::unsetenv(KV_VAR_FILEDIR);
    }
    char directory[KV_DIRECTORY_SIZE];
    std::fill(std::begin(directory), std::end(directory), '#');
    // Unlike SearchNET_CFG, this function writes the flag on each call, so the 7 must be gone even
    // when CONFIG.SYS is empty.
    LONG missing = 7;
    EXPECT_EQ(PHR_FindNetCfgDirectory(directory, &missing), c.source);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(missing, c.missing);
  }
  ::unsetenv(KV_VAR_FILEDIR);
  ::unsetenv("OS2_SESSION");
}

}  // namespace

// search through kvhost run and the headless back end: what it publishes, what it shows, what
// it posts, and its trace file byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace {

using kvtest::Crlf;
using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Summary;

// The file sits directly under the machine's host root, so each test reads the trace of its own
// Machine.
const char kTrace[] = "KVRADTRC.DBG";
// This is the fixed part of the warning, up to the blank before the directory. The tests append
// the directory with exactly one closing backslash.
const char kWarningHead[] =
    "WARNING :   The directory path of LSL.SYS Device Driver could not be located.\n"
    "This file is copied in the Kovrad Wireless LAN installation directory ";

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { m.Drive('C'); }

  // CONFIG.SYS on drive C whose SET PATH leads to dir, with LSL.SYS placed in it.
  void NetwareAt(const std::string& dir) {
    // The path has two entries and LSL.SYS is written only to the second, so a result of dir means
    // that the search went past C:\OS2.
    m.Write("C:\\CONFIG.SYS", Crlf("REM demo\nSET PATH=C:\\OS2;" + dir + ";\n"));
    m.Write(dir + "\\LSL.SYS", "driver");
  }
  std::string Trace() { return kvtest::ReadHostFile(m.root() + "/" + kTrace); }
  // The value of NAME in the --pool-dump lines of a run, "<none>" when absent.
  static std::string Pooled(const RunResult& r, const std::string& name) {
    // The leading newline keeps a longer name that merely ends in NAME from matching. The first
    // line of the output has no newline before it, so it gets a prefix test of its own.
    std::size_t at = r.out.find("\n" + name + "=");
    if (at == std::string::npos && r.out.rfind(name + "=", 0) == 0) at = 0;
    else if (at != std::string::npos) ++at;
    // An absent name must differ from one published with an empty value, which gives "". The tests
    // of the failing paths rely on this.
    if (at == std::string::npos) return "<none>";
    std::size_t begin = at + name.size() + 1;
    // For "NETCFGDIR=C:\NET" at the start, at is 0 and begin is 0 + 9 + 1 = 10. If no newline
    // follows, the count is still huge and substr stops at the end of the text.
    return r.out.substr(begin, r.out.find('\n', begin) - begin);
  }

  Machine m;
};

TEST_F(SearchTest, DirectoryFromConfigSys) {
  NetwareAt("C:\\NET");
  RunResult r = m.Host({}, {"search"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.events.empty()) << r.transcript;
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "C:\\NET");
  EXPECT_EQ(Trace(), " LSL.SYS path : C:\\NET locpath 221 \r\n"
                     " Exit routine RC : 0 locpath 239 \r\n\r\n");
}

// No CONFIG.SYS is written here, so the directory comes from QIPIFILEDIR alone. The closing
// backslash is dropped from the published value, while the message still shows one.
TEST_F(SearchTest, FileDirectoryWithTrailingBackslash) {
  RunResult r = m.Host({"QIPIFILEDIR=C:\\NET\\"}, {"search"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  // Summary escapes the text: a newline becomes \n and each backslash is doubled. The check of the
  // event's raw text below therefore expects single backslashes.
  EXPECT_EQ(Summary(r.events), (std::vector<std::string>{
                                   "msgbox 16416 owner=desktop \"Warning\" \"WARNING :   The directory path of LSL.SYS "
                                   "Device Driver could not be located.\\nThis file is copied in the Kovrad Wireless "
                                   "LAN installation directory C:\\\\NET\\\\\""}));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0]["text"].str, std::string(kWarningHead) + "C:\\NET\\");
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "C:\\NET");
  // The line with locpath 199 appears when the directory came from QIPIFILEDIR; a directory found
  // through CONFIG.SYS leaves only the 221 and 239 lines.
  EXPECT_EQ(Trace(), " LSL.SYS path : C:\\NET locpath 199 \r\n"
                     " LSL.SYS path : C:\\NET locpath 221 \r\n"
                     " Exit routine RC : 0 locpath 239 \r\n\r\n");
}

// A variable that is set but empty takes the warning path with status 0, unlike an unset one,
// which is fatal. The directory in the message is then just the backslash.
TEST_F(SearchTest, EmptyFileDirectoryCountsAsFound) {
  RunResult r = m.Host({"QIPIFILEDIR="}, {"search"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.events.size(), 1u) << r.transcript;
  EXPECT_EQ(r.events[0]["text"].str, std::string(kWarningHead) + "\\");
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "");
  EXPECT_EQ(r.out.find("posted:"), std::string::npos);
}

TEST_F(SearchTest, NoDirectoryAtAll) {
  RunResult r = m.Host({}, {"search"}, true);
  EXPECT_EQ(r.status, 1);
  // The order matters: the user sees the fatal message before 602 is posted to the owner.
  EXPECT_EQ(Summary(r.events),
            (std::vector<std::string>{
                "msgbox 16448 owner=desktop \"System error\" \"FATAL ERROR:   Current process is cancelled.\"",
                "post 602 delivered"}));
  EXPECT_NE(r.out.find("posted: msg=32 mp1=602 mp2=0\n"), std::string::npos) << r.out;
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "");
  EXPECT_EQ(Trace(), " Internal process error : locpath 165 \r\n"
                     " LSL.SYS path :  locpath 221 \r\n"
                     " Exit routine RC : 1 locpath 239 \r\n\r\n");
}

TEST_F(SearchTest, NoOwnerWindowNothingPosted) {
  // Without the host there is no pool and no QIPIOWNER: the fatal path posts nothing.
  RunResult r = m.Run({"search"});
  EXPECT_EQ(r.status, 1);
  // The single event is one fewer than in NoDirectoryAtAll, where the post follows the message
  // box.
  EXPECT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.out, "");
}

TEST_F(SearchTest, RunsAreSeparatedByAnEmptyLine) {
  NetwareAt("C:\\NET");
  ASSERT_EQ(m.Host({}, {"search"}).status, 0);
  ASSERT_EQ(m.Host({}, {"search"}).status, 0);
  std::string one = " LSL.SYS path : C:\\NET locpath 221 \r\n Exit routine RC : 0 locpath 239 \r\n\r\n";
  // The second run appends to the trace instead of replacing it, and the extra line end that
  // closes each run makes the empty line between them.
  EXPECT_EQ(Trace(), one + one);
}

TEST_F(SearchTest, DirectoryOf1024CharactersFromEitherSource) {
  // C:\ and components of 50 characters: 3 + 20 * 51 + 1 = 1024 characters.
  std::string dir = "C:";
  for (int i = 0; i < 20; ++i) dir += "\\" + std::string(50, static_cast<char>('A' + i));
  dir += "\\X";
  ASSERT_EQ(dir.size(), 1024u);
  {
    // The first source gets a Machine of its own, so that its CONFIG.SYS and LSL.SYS do not exist
    // on m, where the same directory must come from QIPIFILEDIR.
    Machine a;
    a.Drive('C');
    a.Write("C:\\CONFIG.SYS", Crlf("SET PATH=" + dir + "\n"));
    a.Write(dir + "\\LSL.SYS", "driver");
    RunResult r = a.Host({}, {"search"}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Pooled(r, "NETCFGDIR"), dir);
  }
  RunResult r = m.Host({"QIPIFILEDIR=" + dir}, {"search"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), dir);
}

TEST_F(SearchTest, FileDirectoryTooLongIsNoDirectory) {
  // 1025 characters do not fit the 1025-byte buffer with a NUL: the fatal path, and what is
  // published is the empty text, never the cut value.
  RunResult r = m.Host({"QIPIFILEDIR=C:\\" + std::string(1022, 'D')}, {"search"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "");
  EXPECT_NE(r.out.find("posted: msg=32 mp1=602 mp2=0"), std::string::npos);
  EXPECT_EQ(Trace(), " Internal process error : locpath 165 \r\n"
                     " LSL.SYS path :  locpath 221 \r\n"
                     " Exit routine RC : 1 locpath 239 \r\n\r\n");
}

TEST_F(SearchTest, WithoutPresentationManagerOnlyTheLastTraceLine) {
  // The directory could be found, so the failure can only come from the missing Presentation
  // Manager.
  NetwareAt("C:\\NET");
  m.Env("OS2_PM", "none");
  RunResult r = m.Host({}, {"search"}, true);
  EXPECT_EQ(r.status, 1);
  // Nothing is published at all here, in contrast to the fatal path, which publishes an empty
  // value.
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "<none>");
  EXPECT_EQ(r.out.find("posted:"), std::string::npos);
  EXPECT_EQ(Trace(), " Exit routine RC : 1 locpath 239 \r\n\r\n");
}

TEST_F(SearchTest, UnwritableTraceFileIsPassedOver) {
  NetwareAt("C:\\NET");
  // Mode 0444 denies an ordinary user the write. The run must still succeed and publish, and the
  // old content must stay as it was.
  kvtest::WriteHostFile(m.root() + "/" + kTrace, "old\r\n", 0444);
  RunResult r = m.Host({}, {"search"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Pooled(r, "NETCFGDIR"), "C:\\NET");
  EXPECT_EQ(Trace(), "old\r\n");
}

}  // namespace

// kvhost install from end to end: the demo installation unattended, the ways an installation
// stops (cancel, a failing exit, answers that do not complete a dialog, unusable input), and
// the dry run.
#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "host/diff.h"
#include "host/mask.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Crlf;
using kvtest::Machine;
using kvtest::ReadHostFile;
using kvtest::RunResult;
using kvtest::WriteHostFile;

const char kCode[] = "4B1C3E5A7D2F9E0191";  // the checksum of the first sixteen digits is 91

const char kSoftAnswers[] =
    "# the demo workstation\n"
    "type 7106 SALES01\n"
    "type 7107 DESK0042\n"
    "select 7108 United States and Canada\n"
    "check 7101 on\n"
    "select 7116 OS/2 Ethernet bridged\n"
    "select 7119 Low sensitivity\n"
    "type 7117 40000000ab01\n"
    "press 7102\n";

std::string SecuAnswers() { return std::string("type 8301 ") + kCode + "\ncheck 8302 on\npress 8303\n"; }

// NET.CFG of the demo before the installation, and what kvsoft and kvsecu make of it.
std::string DemoNetCfg() { return ReadHostFile(kvtest::SourceDir() + "/data/demo/c/NETWARE/NET.CFG"); }

std::string Section(const std::string& code, const std::string& masking) {
  return "Link Driver KVRADETH\n"
         " network_id      SALES01\n"
         " country_code    1 1 1 11 0\n"
         " station_name    DESK0042\n"
         " encoded_name    " + code + "\n"
         " compression     yes\n"
         " data_masking    " + masking + "\n"
         " mobility        Low_Sensitivity\n"
         " node address    40000000AB01\n";
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    // The demo lays its drives in a folder of TMPDIR: inside this test's folder.
    m.Env("TMPDIR", m.root());
    answers = m.root() + "/answers";
    Answers(kSoftAnswers, SecuAnswers());
  }

  void Answers(const std::string& soft, const std::string& secu) {
    WriteHostFile(answers + "/kvsoft.answers", soft);
    WriteHostFile(answers + "/kvsecu.answers", secu);
  }

  RunResult Install(std::vector<std::string> args) {
    args.insert(args.begin(), {"kvhost", "install"});
    return m.Run(args, "", 120);
  }

  // The folder of the demo drives, from the first line the host prints.
  static std::string DemoDrives(const RunResult& r) {
    const std::string mark = "laid in ";
    std::size_t at = r.out.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return r.out.substr(at, r.out.find('\n', at) - at);
  }

  // The line of the summary about exit name ("" when there is none).
  static std::string SummaryOf(const RunResult& r, const std::string& name) {
    std::size_t at = r.out.find("\nSummary\n");
    if (at == std::string::npos) return "";
    std::size_t line = r.out.find("\n  " + name + " ", at);
    if (line == std::string::npos) return "";
    line += 3;
    return r.out.substr(line, r.out.find('\n', line) - line);
  }

  // A drive tree of the test's own for profile runs: C: from the demo, D: with the reference
  // files of the build, A: empty.
  std::string ProfileTree() {
    std::string root = m.os2_root();
    fs::copy(kvtest::SourceDir() + "/data/demo/c", root + "/c", fs::copy_options::recursive);
    fs::create_directories(root + "/c/INSTTEMP.KVR");
    fs::copy_file(kvtest::SourceDir() + "/data/KVRIHPLB.HLP", root + "/c/INSTTEMP.KVR/KVRIHPLB.HLP");
    fs::create_directories(root + "/c/KOVRAD");
    m.Drive('D');
    m.Drive('A');
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
      fs::copy_file(kvtest::BinDir() + "/../data/" + f, root + "/d/" + f);
    std::string profile = m.root() + "/site.profile";
    WriteHostFile(profile, "# the test's workstation\n"
                           "root " + root + "\n"
                           "set QIPIFILEDIR=C:\\KOVRAD\n"
                           "set QIPISESSION=D\n"
                           "answers kvsoft " + answers + "/kvsoft.answers\n"
                           "answers kvsecu " + answers + "/kvsecu.answers\n");
    return profile;
  }

  // Every file under folder, by relative path.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadHostFile(e.path());
    return files;
  }

  Machine m;
  std::string answers;
};

TEST_F(InstallTest, DemoUnattendedCompletes) {
  RunResult r = Install({"--answers", answers});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string drives = DemoDrives(r);
  ASSERT_FALSE(drives.empty()) << r.out;

  EXPECT_EQ(ReadHostFile(drives + "/c/NETWARE/NET.CFG"), Crlf(Section(kCode, "encr")) + DemoNetCfg());
  // NET.KVR is the file kvsecu replaced: what kvsoft wrote, with the placeholder code.
  EXPECT_EQ(ReadHostFile(drives + "/c/NETWARE/NET.KVR"), Crlf(Section("000000000000000000", "none")) + DemoNetCfg());
  // kvdel removed the installation's temporary files, the list itself included.
  EXPECT_TRUE(fs::is_empty(drives + "/c/INSTTEMP.KVR")) << Files(drives + "/c/INSTTEMP.KVR").size();

  for (const char* name : {"search", "kvsoft", "kvsecu", "kvdel"})
    EXPECT_EQ(SummaryOf(r, name).rfind(std::string(name) + std::string(8 - std::strlen(name), ' ') + " completed", 0), 0u)
        << SummaryOf(r, name);
  EXPECT_NE(r.out.find("Result: every exit completed (exit status 0)"), std::string::npos) << r.out;
  // NET.CFG is shown, never the code.
  EXPECT_NE(r.out.find(" encoded_name    ******************"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kCode), std::string::npos);
}

TEST_F(InstallTest, CancelledSoftwareDialogStopsTheInstallation) {
  Answers("# the user thinks better of it\npress 7103\n", SecuAnswers());
  RunResult r = Install({"--answers", answers});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(SummaryOf(r, "kvsoft").find("cancelled by line 2 (press 7103) of " + answers + "/kvsoft.answers"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryOf(r, "kvsecu"), "kvsecu   not run");
  EXPECT_EQ(SummaryOf(r, "kvdel"), "kvdel    not run");
  EXPECT_EQ(ReadHostFile(DemoDrives(r) + "/c/NETWARE/NET.CFG"), DemoNetCfg());
}

TEST_F(InstallTest, FailingSecurityExitIsNamedWithItsMessage) {
  // kvsoft reads the reference files from the session drive D; kvsecu always from A, which
  // holds none.
  std::string profile = ProfileTree();
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(SummaryOf(r, "kvsoft").find("completed"), std::string::npos) << r.out;
  EXPECT_NE(SummaryOf(r, "kvsecu").find(
                "failed"),
            std::string::npos)
      << r.out;
  EXPECT_NE(SummaryOf(r, "kvsecu").find(
                "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryOf(r, "kvdel"), "kvdel    not run");
  // All or nothing: what kvsoft wrote before kvsecu failed never reaches the drive.
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), DemoNetCfg());
}

TEST_F(InstallTest, ValidationWarningNamesTheAnswersLine) {
  std::string soft = kSoftAnswers;
  soft.replace(soft.find("SALES01"), 7, "NET");
  Answers(soft, SecuAnswers());
  RunResult r = Install({"--answers", answers});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(SummaryOf(r, "kvsoft").find("the answers did not complete the dialog: \"Network Name must be 5 to 8 "
                                        "alphanumeric characters without space.\" after line 9 (press 7102) of " +
                                        answers + "/kvsoft.answers"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadHostFile(DemoDrives(r) + "/c/NETWARE/NET.CFG"), DemoNetCfg());
}

TEST_F(InstallTest, UnusableProfileOrAnswersNameTheLine) {
  struct Case {
    const char* what;
    std::string profile, soft;
    std::string error;  // in standard error
  };
  std::string profile = m.root() + "/bad.profile";
  const Case cases[] = {
      {"unknown exit", "exit search\nexit kvsofft\n", kSoftAnswers, profile + ":2: unknown exit 'kvsofft'"},
      {"unknown verb", "", "type 7106 SALES01\nclick 7102\n", "kvsoft.answers:2: "},
      {"unknown control", "", "type 7106 SALES01\npress 9999\n", "kvsoft.answers:2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answers(c.soft, SecuAnswers());
    std::vector<std::string> args = {"--answers", answers};
    if (!c.profile.empty()) {
      WriteHostFile(profile, c.profile);
      args.insert(args.begin(), profile);
    }
    RunResult r = Install(args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << r.out << r.err;
  }
}

TEST_F(InstallTest, DryRunChangesNothingAndShowsWhatTheRealRunDoes) {
  std::string profile = ProfileTree();
  // kvsecu reads its reference files from A: here they are there too.
  for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
    fs::copy_file(kvtest::BinDir() + "/../data/" + f, m.os2_root() + "/a/" + f);
  std::map<std::string, std::string> before = Files(m.os2_root());

  RunResult check = Install({profile, "--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(Files(m.os2_root()), before);
  EXPECT_EQ(check.out.find(kCode), std::string::npos);

  RunResult real = Install({profile});
  EXPECT_EQ(real.status, check.status) << real.out;
  std::string netcfg = kvhost::MaskCodes(kvhost::UnifiedDiff(
      before.at("c/NETWARE/NET.CFG"), m.Read("C:\\NETWARE\\NET.CFG"), "C:/NETWARE/NET.CFG (now)",
      "C:/NETWARE/NET.CFG (after the installation)"));
  ASSERT_FALSE(netcfg.empty());
  std::size_t at = check.out.find(netcfg);
  EXPECT_NE(at, std::string::npos) << check.out << "\nexpected:\n" << netcfg;
  // NET.CFG above all: its diff comes first.
  EXPECT_LT(at, check.out.find("C:/NETWARE/NET.KVR")) << check.out;
  for (const char* gone : {"KVRDEL.LST", "KVRIHPLB.HLP", "KVRINST.CAT", "KVRUNPK.TMP"}) {
    EXPECT_FALSE(m.Exists(std::string("C:\\INSTTEMP.KVR\\") + gone)) << gone;
    EXPECT_NE(check.out.find(std::string("Would be deleted: C:/INSTTEMP.KVR/") + gone), std::string::npos) << gone;
  }
}

}  // namespace

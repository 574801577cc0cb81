// kvhost install from end to end: the demo installation unattended, the ways an installation
// stops (cancel, a failing exit, answers that do not complete a dialog, unusable input), what
// the summary tells (messages, files, kvdel's leftovers), the profile's `lay` lines, paths
// taken from the user's folder, and the dry run.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common/iureuse.h"
#include "host/diff.h"
#include "host/mask.h"
#include "tests/install/install_fixture.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

TEST_F(InstallTest, DemoUnattendedCompletes) {
  RunResult r = Install({"--answers", answers});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string drives = DemoDrives(r);
  ASSERT_FALSE(drives.empty()) << r.out;

  EXPECT_EQ(ReadHostFile(drives + "/c/NETWARE/NET.CFG"), Crlf(Section(kCode, "encr")) + DemoNetCfg());
  // NET.KVR is the file kvsecu replaced: what kvsoft wrote, with the placeholder code.
  EXPECT_EQ(ReadHostFile(drives + "/c/NETWARE/NET.KVR"), Crlf(Section("000000000000000000", "none")) + DemoNetCfg());
  // The temporary files laid from A: into C:\INSTTEMP.KVR are gone again: kvdel removed them,
  // the list itself included.
  EXPECT_TRUE(fs::is_empty(drives + "/c/INSTTEMP.KVR")) << Files(drives + "/c/INSTTEMP.KVR").size();
  EXPECT_TRUE(fs::exists(drives + "/a/KVRDEL.LST"));

  for (const char* name : {"search", "kvsoft", "kvsecu", "kvdel"})
    EXPECT_EQ(SummaryOf(r, name).rfind(std::string(name) + std::string(8 - std::strlen(name), ' ') + " completed", 0), 0u)
        << SummaryOf(r, name);
  std::string summary = SummaryText(r);
  EXPECT_NE(summary.find("Result: every exit completed (exit status 0)"), std::string::npos) << r.out;
  // The files, by OS/2 name and host path; the laid and deleted temporary files are none of them.
  EXPECT_NE(summary.find("  changed  C:\\NETWARE\\NET.CFG  " + drives + "/c/NETWARE/NET.CFG\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("  created  C:\\NETWARE\\NET.KVR  " + drives + "/c/NETWARE/NET.KVR\n"), std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("INSTTEMP"), std::string::npos) << summary;
  // The demo's folder is named again at the end, once the dialogs are gone.
  EXPECT_NE(summary.find("The demo's drives are in " + drives + "\n"), std::string::npos) << summary;
  // NET.CFG is shown, never the code.
  EXPECT_NE(r.out.find(" encoded_name    ******************"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find(kCode), std::string::npos);

  // The log folder keeps what README describes: the transcripts, the trace file, and what the
  // apply left for undo (the originals in before/, the manifest, the apply's journal).
  std::string log = drives.substr(0, drives.rfind('/')) + "/log";
  EXPECT_EQ(Names(log), (std::vector<std::string>{"KVRADTRC.DBG", "apply.journal", "before", "kvsecu.transcript.jsonl",
                                                  "kvsoft.transcript.jsonl", "manifest", "search.transcript.jsonl"}));
  EXPECT_NE(summary.find("Drives: 1 created, 1 changed, 0 deleted; the originals are in " + log + "/before (kvhost undo " +
                         log + " takes the installation back)\n"),
            std::string::npos)
      << summary;
  // The dialogs said NET.CFG would be copied to NET.KVR; after both, NET.KVR holds kvsoft's
  // result: where the NET.CFG from before is, and what NET.KVR holds, are said.
  EXPECT_NE(summary.find("NET.CFG as it was before the installation is kept in " + log +
                         "/before/C/NETWARE/NET.CFG (kvhost undo puts it back); C:\\NETWARE\\NET.KVR holds NET.CFG as it "
                         "was before the last exit that rewrote it"),
            std::string::npos)
      << summary;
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
  // All or nothing: not even the temporary files laid for the exits reach the drive.
  EXPECT_FALSE(fs::exists(DemoDrives(r) + "/c/INSTTEMP.KVR"));
  std::string summary = SummaryText(r);
  EXPECT_NE(summary.find("\nDrives: nothing was changed\nResult: an exit was cancelled (exit status 1)\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("NET.CFG"), std::string::npos) << summary;
  // Nothing was applied: the log folder keeps the transcripts and the trace file alone.
  std::string log = DemoDrives(r).substr(0, DemoDrives(r).rfind('/')) + "/log";
  EXPECT_EQ(Names(log), (std::vector<std::string>{"KVRADTRC.DBG", "kvsoft.transcript.jsonl", "search.transcript.jsonl"}));
}

// A relative runtime folder (or TMPDIR, where the host makes its private one) is the host's:
// the exits, which start in the log folder, are given it whole, so that what they post reaches
// the host and no second runtime folder appears in the log folder.
TEST_F(InstallTest, ARelativeRuntimeFolderIsTheHostsForItsExits) {
  for (const char* var : {"OS2_RUNTIME_DIR", "TMPDIR"}) {
    SCOPED_TRACE(var);
    const std::string rel = std::string("rt-") + var;
    fs::create_directory(m.root() + "/" + rel);
    ::chmod((m.root() + "/" + rel).c_str(), 0700);
    m.Env(var, rel);
    Answers("close\n", SecuAnswers());
    const std::string log = m.root() + "/log-" + var;
    RunResult r = Install({"--answers", answers, "--log", log});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string transcript = ReadHostFile(log + "/kvsoft.transcript.jsonl");
    EXPECT_NE(transcript.find("\"delivered\":true"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("\"delivered\":false"), std::string::npos) << transcript;
    EXPECT_FALSE(fs::exists(log + "/" + rel)) << "a runtime folder of the exits' own";
    m.Env("TMPDIR", m.root());
    m.Unenv("OS2_RUNTIME_DIR");
  }
}

TEST_F(InstallTest, FailingSecurityExitIsNamedWithItsMessage) {
  // kvsoft reads the reference files from the session drive D; kvsecu always from A, which
  // holds none.
  std::string profile = ProfileTree();
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(SummaryOf(r, "kvsoft").find("completed"), std::string::npos) << r.out;
  EXPECT_NE(SummaryOf(r, "kvsecu").find("failed"), std::string::npos) << r.out;
  EXPECT_NE(SummaryOf(r, "kvsecu").find(
                "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryOf(r, "kvdel"), "kvdel    not run");
  // All or nothing: what kvsoft wrote before kvsecu failed never reaches the drive, nor do the
  // laid files; the summary says so.
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), DemoNetCfg());
  EXPECT_FALSE(m.Exists("C:\\INSTTEMP.KVR"));
  std::string summary = SummaryText(r);
  EXPECT_NE(summary.find("\nDrives: nothing was changed\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("  changed  "), std::string::npos) << summary;
}

// Every message an exit showed is in the summary, also those before the one that ended it.
TEST_F(InstallTest, EveryMessageShownIsInTheSummary) {
  // Neither the countries file nor the help library: kvsoft says both.
  std::string profile = ProfileTree("", false);
  fs::remove(m.os2_root() + "/d/KVRADCTY.DAT");
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  std::string summary = SummaryText(r);
  EXPECT_NE(SummaryOf(r, "kvsoft").find("Fatal Error: Impossible to read KVRADCTY.DAT"), std::string::npos) << summary;
  EXPECT_NE(summary.find("           showed \"Installation Error\": Help facility creation failed!\n"), std::string::npos)
      << summary;
  // The message the reason quotes is not said twice.
  EXPECT_EQ(summary.find("showed \"Installation Error\": Fatal Error"), std::string::npos) << summary;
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

// A profile or answers file that cannot be read is no empty one: status 3 with the reason,
// and nothing runs.
TEST_F(InstallTest, UnreadableProfileOrAnswersAreRefusedWithTheReason) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());
  fs::create_directories(m.root() + "/folder.profile");
  fs::create_directories(m.root() + "/folder.answers");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"profile is a folder", {m.root() + "/folder.profile"},
       "kvhost install: cannot read the profile " + m.root() + "/folder.profile: Is a directory"},
      {"missing profile", {m.root() + "/none.profile"},
       "kvhost install: cannot read the profile " + m.root() + "/none.profile: No such file or directory"},
      {"answers file is a folder", {profile, "--answers-file", "kvsoft=" + m.root() + "/folder.answers"},
       "kvhost install: cannot read the answers of kvsoft " + m.root() + "/folder.answers: Is a directory"},
      {"answers folder without the files", {profile, "--answers", m.root() + "/folder.answers"},
       "kvhost install: cannot read the answers of kvsecu " + m.root() +
           "/folder.answers/kvsecu.answers: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Install(c.args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(c.error + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("started"), std::string::npos) << r.out;
    EXPECT_EQ(Files(m.os2_root()), before);
  }
}

// A secret code that another user may read is warned of; the published sample code is no
// secret, and a file in a folder nobody else may pass cannot be read by anybody else.
TEST_F(InstallTest, AnswersFileWithASecretCodeOthersCanReadIsWarnedOf) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  const std::string secret = "4B1C3E5A7D2F9E42D2";  // a valid code: its last data byte changed, and the check value
  ASSERT_EQ(IUUTI_CheckCodeCRC(secret.c_str()), 1);
  const std::string warning = "warning: " + answers + "/kvsecu.answers holds a security code and is readable by "
                              "others (mode 0644); keep it yours alone: chmod 600 " + answers + "/kvsecu.answers";
  WriteHostFile(answers + "/kvsoft.answers", kSoftAnswers, 0644);  // no code in it: no warning
  // Every folder down to the answers lets others through.
  for (fs::path p = answers; p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    if ((st.st_mode & S_IXOTH) == 0) ::chmod(p.c_str(), st.st_mode | S_IXOTH);
  }
  WriteHostFile(answers + "/kvsecu.answers", SecuAnswers(secret), 0644);
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("kvhost install: " + warning + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("kvsoft.answers holds"), std::string::npos) << r.err;
  // Said again at the end, where the dialogs cannot hide it.
  EXPECT_NE(SummaryText(r).find("Warning: " + warning.substr(9) + "\n"), std::string::npos) << r.out;

  struct Case {
    const char* what;
    std::string code;
    mode_t file, folder;
  } quiet[] = {
      {"the file is private", secret, 0600, 0755},
      {"nobody else may pass its folder", secret, 0644, 0700},
      {"the sample code is no secret", kCode, 0644, 0755},
  };
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.what);
    WriteHostFile(answers + "/kvsecu.answers", SecuAnswers(c.code), c.file);
    ::chmod(answers.c_str(), c.folder);
    r = Install({profile});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("readable by others"), std::string::npos) << r.out << r.err;
  }
}

// kvdel ends with 0 whatever it left: the host looks at its list and names what is still there.
TEST_F(InstallTest, FilesKvdelLeftAreNamed) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  // A read-only file cannot be deleted; the list names it.
  WriteHostFile(m.os2_root() + "/a/KVRDEL.LST", ReadHostFile(m.os2_root() + "/a/KVRDEL.LST") + "STUCK.TMP\r\n");
  m.Write("C:\\INSTTEMP.KVR\\STUCK.TMP", "kept\r\n", 0444);
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(m.Exists("C:\\INSTTEMP.KVR\\STUCK.TMP"));
  EXPECT_NE(SummaryText(r).find("  kvdel    completed"), std::string::npos) << r.out;
  EXPECT_NE(SummaryText(r).find("           left C:\\INSTTEMP.KVR\\STUCK.TMP (" + m.os2_root() +
                                "/c/INSTTEMP.KVR/STUCK.TMP)\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(m.Exists("C:\\INSTTEMP.KVR\\KVRDEL.LST"));
}

// A second installation on the same tree finds the help library again: the profile lays the
// temporary files from the installation source each time, and kvdel removes them each time.
TEST_F(InstallTest, LaidFilesComeBackForEveryInstallation) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult r = Install({profile});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Help facility creation failed!"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(m.HostPath("C:\\INSTTEMP.KVR")));
  }
}

TEST_F(InstallTest, MissingLaySourceIsUnusableAndNamesItsLine) {
  std::string profile = ProfileTree("lay A:\\KVRNONE.HLP C:\\INSTTEMP.KVR\\KVRNONE.HLP\n");
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("kvhost install: " + profile + ":11: lay: the source A:\\KVRNONE.HLP (" + m.os2_root() +
                       "/a/KVRNONE.HLP): No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("started"), std::string::npos) << r.out;
  // Nothing was laid: the other sources are checked before any file is.
  EXPECT_EQ(Files(m.os2_root()), before);
}

// A target is a file of the installation's drives: a host path inside a drive is laid as that
// drive's file (in the view, applied with the rest); one outside every drive is refused, since
// neither the view nor undo could take it back.
TEST_F(InstallTest, LayTargetsAreOnTheDrives) {
  std::string inside = m.os2_root() + "/c/INSTTEMP.KVR/KVRHOST.LST";
  std::string profile = ProfileTree("lay A:\\KVRDEL.LST " + inside + "\n");
  ReferenceFilesOnA();
  Answers("press 7103\n", SecuAnswers());
  RunResult r = Install({profile});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_FALSE(fs::exists(inside)) << "laid past the view";
  Answers(kSoftAnswers, SecuAnswers());
  r = Install({profile});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadHostFile(inside), ReadHostFile(m.os2_root() + "/a/KVRDEL.LST"));
  EXPECT_NE(SummaryText(r).find("  created  C:\\INSTTEMP.KVR\\KVRHOST.LST"), std::string::npos) << r.out;

  std::string outside = m.root() + "/elsewhere/KVRDEL.LST";
  std::string text = ReadHostFile(profile);
  WriteHostFile(profile, text.replace(text.find(inside), inside.size(), outside));
  r = Install({profile});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("kvhost install: " + profile + ":11: lay: the target " + outside +
                       " is on none of the installation's drives\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(m.root() + "/elsewhere"));
}

// A CONFIG.SYS that leads to no LSL.SYS: NET.CFG is made in QIPIFILEDIR, and the summary says
// that it was created rather than found.
TEST_F(InstallTest, CreatedNetCfgIsSaidSo) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  fs::remove(m.os2_root() + "/c/NETWARE/LSL.SYS");
  RunResult r = Install({profile});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string host = m.os2_root() + "/c/KOVRAD/NET.CFG";
  std::string summary = SummaryText(r);
  EXPECT_NE(summary.find("  created  C:\\KOVRAD\\NET.CFG  " + host + "\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("NET.CFG was created, not found: C:\\KOVRAD\\NET.CFG (" + host + ") is new."),
            std::string::npos)
      << summary;
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.CFG"), DemoNetCfg());
}

// Every path of the command line is taken from the folder the user is in, also where the exits
// run elsewhere (the log folder).
TEST_F(InstallTest, RelativePathsAreTakenFromTheUsersFolder) {
  ProfileTree();
  ReferenceFilesOnA();
  fs::create_directories(m.root() + "/work");
  RunResult r = Install({"../site.profile", "--answers", "../answers", "--log", "log"}, m.root() + "/work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Names(m.root() + "/work/log"),
            (std::vector<std::string>{"KVRADTRC.DBG", "apply.journal", "before", "kvsecu.transcript.jsonl",
                                      "kvsoft.transcript.jsonl", "manifest", "search.transcript.jsonl"}));
  EXPECT_NE(r.out.find("Transcripts and the trace file are in " + m.root() + "/work/log\n"), std::string::npos) << r.out;
  r = Install({"../site.profile", "--answers-file", "kvsoft=../answers/kvsoft.answers", "--answers-file",
               "kvsecu=../answers/kvsecu.answers", "--log=log2"},
              m.root() + "/work");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(InstallTest, DryRunChangesNothingAndShowsWhatTheRealRunDoes) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());

  RunResult check = Install({profile, "--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(Files(m.os2_root()), before);
  EXPECT_EQ(check.out.find(kCode), std::string::npos);

  RunResult real = Install({profile});
  EXPECT_EQ(real.status, check.status) << real.out;
  std::string host = m.os2_root() + "/c/NETWARE/NET.CFG";
  std::string netcfg = kvhost::MaskCodes(kvhost::UnifiedDiff(before.at("c/NETWARE/NET.CFG"), m.Read("C:\\NETWARE\\NET.CFG"),
                                                             "C:\\NETWARE\\NET.CFG (now: " + host + ")",
                                                             "C:\\NETWARE\\NET.CFG (after the installation)"));
  ASSERT_FALSE(netcfg.empty());
  std::size_t at = check.out.find(netcfg);
  EXPECT_NE(at, std::string::npos) << check.out << "\nexpected:\n" << netcfg;
  // NET.CFG above all: its diff comes first.
  EXPECT_LT(at, check.out.find("C:\\NETWARE\\NET.KVR")) << check.out;
  // The dry run lists what the real run lists.
  std::string files = SummaryText(check).substr(SummaryText(check).find("\nFiles"));
  files = files.substr(files.find('\n', 1) + 1);
  files = files.substr(0, files.find("\nGroup and other permissions"));
  EXPECT_NE(SummaryText(real).find(files), std::string::npos) << files << "\n" << real.out;
  // ... and says what the real run will do to the code's file, as the real run says it did.
  EXPECT_NE(SummaryText(check).find("Group and other permissions would be removed from C:\\NETWARE\\NET.CFG"),
            std::string::npos);
  EXPECT_NE(SummaryText(real).find("Group and other permissions were removed from C:\\NETWARE\\NET.CFG"),
            std::string::npos);
}

// A NET.CFG with LF line ends: the change of line ends is one note line, the diff shows the
// lines that really change.
TEST_F(InstallTest, DryRunSaysOnceThatLineEndsBecomeCrLf) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::string lf = kvhost::MaskCodes(ReadHostFile(m.os2_root() + "/c/NETWARE/NET.CFG"));
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  WriteHostFile(m.os2_root() + "/c/NETWARE/NET.CFG", lf);
  RunResult check = Install({profile, "--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::string host = m.os2_root() + "/c/NETWARE/NET.CFG";
  EXPECT_NE(check.out.find("C:\\NETWARE\\NET.CFG: line ends become CR LF\n"
                           "--- C:\\NETWARE\\NET.CFG (now: " + host + ")\n"
                           "+++ C:\\NETWARE\\NET.CFG (after the installation)\n"
                           "@@ -1,3 +1,12 @@\n"
                           "+Link Driver KVRADETH\n"),
            std::string::npos)
      << check.out;
  // The lines of the old file stand as context, none removed.
  EXPECT_EQ(check.out.find("\n-Link Support"), std::string::npos) << check.out;
  EXPECT_EQ(ReadHostFile(host), lf);
}

// The example profile works from a fresh clone: its drive tree stands beside it.
TEST_F(InstallTest, ExampleProfileChecksOnItsOwnTree) {
  std::string examples = SourceDir() + "/examples";
  std::map<std::string, std::string> before = Files(examples);
  RunResult r = Install({examples + "/workstation.profile", "--check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("--- C:\\NETWARE\\NET.CFG (now: " + examples + "/workstation/c/NETWARE/NET.CFG)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Files(examples), before);
  // The installation source of the example holds the files of the build and of data/.
  EXPECT_EQ(ReadHostFile(examples + "/workstation/a/KVRADFYL.DAT"), ReadHostFile(BinDir() + "/../data/KVRADFYL.DAT"));
  for (const char* f : {"KVRADCTY.DAT", "KVRIHPLB.HLP"})
    EXPECT_EQ(ReadHostFile(examples + "/workstation/a/" + f), ReadHostFile(SourceDir() + "/data/" + f)) << f;
}

}  // namespace
}  // namespace kvtest

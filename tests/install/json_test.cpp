// kvhost install --json: one JSON document on standard output, the progress on standard error,
// never a security code; and answers given without a file on disk (--answers-file from
// standard input, a pipe or a descriptor), which reach the exits through no file either.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/install/install_fixture.h"
#include "tests/support/json.h"
#include "tests/support/strace.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

class InstallJsonTest : public InstallTest {
 protected:
  // The whole of standard output as one JSON document.
  static Json Document(const RunResult& r) {
    Json doc;
    std::string error;
    EXPECT_TRUE(ParseJson(r.out, doc, error)) << error << "\n" << r.out;
    return doc;
  }

  // kvhost install ARGS run by a shell, so that a test can give standard input and descriptors.
  RunResult Shell(const std::string& command) {
    return m.Run({"/bin/sh", "-c", command, BinDir() + "/kvhost"}, "", 120);
  }

  // No file below folder holds the code, nor has one held it under any name the test can read.
  static void NoCodeIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().filename().string();
      // NET.CFG and NET.KVR are where the code belongs.
      if (name == "NET.CFG" || name == "NET.KVR") continue;
      EXPECT_EQ(ReadHostFile(e.path()).find(kCode), std::string::npos) << e.path();
    }
  }
};

TEST_F(InstallJsonTest, CompletedDemoIsOneDocument) {
  RunResult r = Install({"--answers", answers, "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Json doc = Document(r);
  EXPECT_EQ(doc["status"].str, "completed");
  EXPECT_EQ(doc["exit_status"].num, 0);
  EXPECT_TRUE(doc["changed"].b);
  EXPECT_EQ(doc["check"].kind, Json::Bool);
  EXPECT_FALSE(doc["check"].b);
  EXPECT_EQ(doc["message"].str, "every exit completed; 2 files changed");
  ASSERT_EQ(doc["exits"].arr.size(), 4u);
  const char* names[] = {"search", "kvsoft", "kvsecu", "kvdel"};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& e = doc["exits"].arr[i];
    EXPECT_EQ(e["name"].str, names[i]);
    EXPECT_EQ(e["result"].str, "completed");
    EXPECT_EQ(e["seconds"].kind, Json::Number);
    EXPECT_EQ(e["why"].str, "");
    EXPECT_EQ(e["answers_line"].kind, Json::Null);
    EXPECT_EQ(e["messages"].kind, Json::Array);
  }
  ASSERT_EQ(doc["exits"].arr[1]["messages"].arr.size(), 1u);
  const Json& box = doc["exits"].arr[1]["messages"].arr[0];
  EXPECT_EQ(box["title"].str, "Installation Information");
  EXPECT_EQ(box["style"].num, 16432);
  std::string drives = DemoDrives(r);
  ASSERT_EQ(doc["files"].arr.size(), 2u);
  EXPECT_EQ(doc["files"].arr[0]["name"].str, "C:\\NETWARE\\NET.CFG");
  EXPECT_EQ(doc["files"].arr[0]["path"].str, drives + "/c/NETWARE/NET.CFG");
  EXPECT_EQ(doc["files"].arr[0]["change"].str, "changed");
  EXPECT_EQ(doc["files"].arr[1]["change"].str, "created");
  // A real run gives what it changed as a diff too, as it stands now, the code masked.
  EXPECT_EQ(doc["diff"].str.rfind("C:\\NETWARE\\NET.CFG: permissions became 0600 (were 0644)\n"
                                  "--- C:\\NETWARE\\NET.CFG (before the installation)\n"
                                  "+++ C:\\NETWARE\\NET.CFG (now: " + drives + "/c/NETWARE/NET.CFG)\n", 0),
            0u)
      << doc["diff"].str;
  EXPECT_NE(doc["diff"].str.find("+ encoded_name    ******************\n"), std::string::npos) << doc["diff"].str;
  EXPECT_EQ(doc["log_dir"].str, drives.substr(0, drives.rfind('/')) + "/log");
  EXPECT_EQ(doc["before_dir"].str, doc["log_dir"].str + "/before");
  // The progress went to standard error; no code anywhere.
  EXPECT_NE(r.err.find("[4/4] kvdel completed"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find(kCode), std::string::npos);
}

TEST_F(InstallJsonTest, DryRunGivesTheMaskedDiffAndChangesNothing) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  std::map<std::string, std::string> before = Files(m.os2_root());
  RunResult r = Install({profile, "--check", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Json doc = Document(r);
  EXPECT_TRUE(doc["check"].b);
  EXPECT_TRUE(doc["changed"].b);
  EXPECT_EQ(doc["message"].str, "every exit completed; 2 files would change");
  // NET.CFG first: its note on the permissions the code's file loses, then its diff.
  EXPECT_EQ(doc["diff"].str.rfind("C:\\NETWARE\\NET.CFG: permissions become 0600 (now 0644)\n"
                                  "--- C:\\NETWARE\\NET.CFG (now: " + m.os2_root() + "/c/NETWARE/NET.CFG)\n", 0),
            0u)
      << doc["diff"].str;
  EXPECT_NE(doc["diff"].str.find("+ encoded_name    ******************\n"), std::string::npos) << doc["diff"].str;
  EXPECT_EQ(Files(m.os2_root()), before);
  EXPECT_EQ((r.out + r.err).find(kCode), std::string::npos);
  // Given no log folder, the dry run leaves none, and nothing in the temporary folder.
  EXPECT_EQ(doc["log_dir"].kind, Json::Null);
  EXPECT_FALSE(fs::exists(m.root() + "/state/kvhost")) << "a log folder was made";
  for (const auto& e : fs::directory_iterator(m.root()))
    EXPECT_NE(e.path().filename().string().rfind("kv", 0), 0u) << "left in TMPDIR: " << e.path();
}

TEST_F(InstallJsonTest, FailuresNameTheExitAndTheAnswersLine) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  // A code whose check digits are wrong: kvsecu refuses it at OK, line 3 of its answers.
  std::string wrong = std::string(kCode).substr(0, 16) + "00";
  Answers(kSoftAnswers, "# a code with a typing error\ntype 8301 " + wrong + "\npress 8303\n");
  RunResult r = Install({profile, "--json"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  Json doc = Document(r);
  EXPECT_EQ(doc["status"].str, "failed");
  EXPECT_EQ(doc["exit_status"].num, 2);
  const Json& secu = doc["exits"].arr[2];
  EXPECT_EQ(secu["result"].str, "failed");
  EXPECT_FALSE(secu["why"].str.empty());
  EXPECT_EQ(doc["message"].str, "kvsecu failed: " + secu["why"].str + "; nothing was changed");
  EXPECT_FALSE(doc["changed"].b);
  EXPECT_TRUE(doc["files"].arr.empty());
  EXPECT_EQ(doc["before_dir"].kind, Json::Null);
  ASSERT_EQ(secu["answers_line"].kind, Json::Object) << r.out;
  EXPECT_EQ(secu["answers_line"]["file"].str, answers + "/kvsecu.answers");
  EXPECT_EQ(secu["answers_line"]["line"].num, 3);
  EXPECT_EQ(secu["answers_line"]["text"].str, "press 8303");
  // The field at fault: the code's, to which the dialog went back after its warning.
  EXPECT_EQ(secu["answers_line"]["control"].num, 8301);
  EXPECT_EQ(doc["exits"].arr[3]["result"].str, "not run");
  EXPECT_EQ((r.out + r.err).find(wrong), std::string::npos);

  // The line at fault is a code line: its code is masked.
  Answers(kSoftAnswers, "type 8301 " + wrong + "\n");
  r = Install({profile, "--json"});
  doc = Document(r);
  const Json& line = doc["exits"].arr[2]["answers_line"];
  if (line.kind == Json::Object) {
    EXPECT_EQ(line["text"].str.find(wrong), std::string::npos);
  }
  EXPECT_EQ((r.out + r.err).find(wrong), std::string::npos) << r.out << r.err;
}

// A malformed answers line that holds the code (a tab where a blank belongs, a code on a line
// of another verb) is refused with its line named; neither standard error nor the document
// quotes the code.
TEST_F(InstallJsonTest, MalformedCodeLinesAreRefusedWithoutTheCode) {
  const std::string code = kCode;
  const std::string lines[] = {
      "type 8301\t" + code, "type\t8301\t" + code, "press 8301 " + code, "press " + code,
      "check 8302 " + code, "key " + code,           code,
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Answers(kSoftAnswers, "# the code\n" + line + "\npress 8303\n");
    RunResult r = Install({"--answers", answers, "--json"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    Json doc = Document(r);
    EXPECT_EQ(doc["status"].str, "unusable");
    EXPECT_EQ(doc["message"].str.rfind(answers + "/kvsecu.answers:2: ", 0), 0u) << doc["message"].str;
    EXPECT_NE(r.err.find("kvhost install: " + answers + "/kvsecu.answers:2: "), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find(code.substr(4, 6)), std::string::npos) << r.out << r.err;
  }
}

// An answers line that holds the code and cannot be played (the code typed into a static text,
// picked from a field that is no list, typed into a control that is not there): the dialog is
// closed, the line quoted in the summary and the document, and never with the code, whether
// the answers come from a file or from standard input.
TEST_F(InstallJsonTest, AnUnplayableLineIsQuotedWithoutTheCode) {
  const std::string code = kCode;
  const std::string lines[] = {"type 8306 " + code, "select 8301 " + code, "type 830 " + code};
  for (const std::string& line : lines) {
    for (bool from_stdin : {false, true}) {
      SCOPED_TRACE(line + (from_stdin ? " (standard input)" : " (a file)"));
      const std::string secu = "# the code\n" + line + "\npress 8303\n";
      Answers(kSoftAnswers, secu);
      RunResult r = from_stdin ? Shell("\"$0\" install --answers " + answers + " --json --answers-file kvsecu=- < " +
                                       answers + "/kvsecu.answers")
                               : Install({"--answers", answers, "--json"});
      EXPECT_NE(r.status, 0) << r.out << r.err;
      Json doc = Document(r);
      const Json& quoted = doc["exits"].arr[2]["answers_line"];
      ASSERT_EQ(quoted.kind, Json::Object) << r.out;
      EXPECT_EQ(quoted["line"].num, 2);
      EXPECT_EQ(quoted["text"].str, line.substr(0, line.size() - code.size()) + std::string(code.size(), '*'));
      EXPECT_EQ((r.out + r.err).find(code.substr(2, 12)), std::string::npos) << r.out << r.err;
      // Nor the summary of the same run.
      RunResult summary = Install({"--answers", answers});
      EXPECT_NE(summary.out.find(answers + "/kvsecu.answers:2: "), std::string::npos) << summary.out;
      EXPECT_EQ((summary.out + summary.err).find(code.substr(2, 12)), std::string::npos) << summary.out << summary.err;
    }
  }
}

TEST_F(InstallJsonTest, UnusableCommandLineAndProfileAreDocumentsToo) {
  RunResult r = Install({"--json", "--bogus"});
  EXPECT_EQ(r.status, 3);
  Json doc = Document(r);
  EXPECT_EQ(doc["status"].str, "unusable");
  EXPECT_EQ(doc["message"].str, "unknown option '--bogus'");
  EXPECT_EQ(doc["log_dir"].kind, Json::Null);
  EXPECT_NE(r.err.find("kvhost install: unknown option '--bogus'\nTry 'kvhost install --help'"), std::string::npos)
      << r.err;

  fs::create_directories(m.root() + "/folder.profile");
  r = Install({m.root() + "/folder.profile", "--json"});
  EXPECT_EQ(r.status, 3);
  doc = Document(r);
  EXPECT_EQ(doc["exit_status"].num, 3);
  EXPECT_EQ(doc["message"].str, "cannot read the profile " + m.root() + "/folder.profile: Is a directory");
  EXPECT_TRUE(doc["exits"].arr.empty());
}

// The code comes on standard input, through a pipe or on a descriptor; it is read once, and
// the exit gets it from memory: no file of the log folder, TMPDIR or the tree holds it.
TEST_F(InstallJsonTest, AnswersWithoutAFileOnDisk) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  fs::remove(answers + "/kvsecu.answers");
  const std::string code_answers = "printf 'type 8301 %s\\ncheck 8302 on\\npress 8303\\n' " + std::string(kCode);
  struct Case {
    const char* what;
    std::string command;
  } cases[] = {
      {"standard input", code_answers + " | \"$0\" install " + profile + " --json --answers-file kvsecu=-"},
      {"a descriptor", code_answers + " | \"$0\" install " + profile + " --json --answers-file kvsecu=/dev/fd/3 3<&0 </dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Shell(c.command);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Json doc = Document(r);
    EXPECT_EQ(doc["status"].str, "completed") << r.out;
    EXPECT_EQ(doc["exits"].arr[2]["result"].str, "completed");
    // It reached kvsecu: the code is in NET.CFG.
    EXPECT_NE(m.Read("C:\\NETWARE\\NET.CFG").find(" encoded_name    " + std::string(kCode)), std::string::npos);
    EXPECT_EQ((r.out + r.err).find(kCode), std::string::npos);
    NoCodeIn(m.root());
  }
}

// A named pipe (FIFO) as an answers file would hold the installation until some program writes
// to it, for ever when none does: it is refused at once, as what else is no file, and nothing
// runs. The pipes a caller hands over ('-', /dev/fd/N) are read (above).
TEST_F(InstallJsonTest, ANamedPipeForAnswersIsRefusedAtOnce) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  const std::string fifo = m.root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunResult r = Install({profile, "--answers-file", "kvsecu=" + fifo});
  EXPECT_FALSE(r.timed_out) << "it waited for a writer";
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot read the answers of kvsecu " + fifo + ": a named pipe, not a file"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("started"), std::string::npos) << r.out;
}

TEST_F(InstallJsonTest, AnswersFileOptionsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--answers-file", "search=x"}, "--answers-file: 'search' takes no answers (kvsoft or kvsecu do)"},
      {{"--answers-file", "kvsoft"}, "--answers-file takes NAME=FILE, not 'kvsoft'"},
      {{"--answers-file", "kvsoft=a", "--answers-file", "kvsoft=b"}, "--answers-file: the answers of kvsoft are given twice"},
      {{"--answers-file", "kvsoft=-", "--answers-file", "kvsecu=-"},
       "--answers-file: standard input can give the answers of one exit only"},
  };
  for (const Case& c : cases) {
    RunResult r = Install(c.args);
    EXPECT_EQ(r.status, 3) << c.error;
    EXPECT_NE(r.err.find("kvhost install: " + c.error + "\n"), std::string::npos) << r.err;
  }
}

// A report that standard output cannot take (a full disk) is no success, whichever form it
// has; what was installed stays installed.
// A progress line that standard output could not take (an I/O error once): the summary's error
// names that error, not whatever a later call left in errno.
TEST_F(InstallJsonTest, TheFailedProgressLineNamesItsOwnError) {
  if (StracePath().empty()) GTEST_SKIP() << kNoStrace;
  // LeakSanitizer cannot run under ptrace; the other sanitizers can.
  const char* asan = std::getenv("ASAN_OPTIONS");
  m.Env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  const std::string out = m.root() + "/out.txt";
  RunResult r = Shell("exec '" + StracePath() + "' -f -qq -o /dev/null -P " + out +
                      " -e trace=write -e inject=write:error=EIO:when=1 \"$0\" install --answers " + answers + " > " + out);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("kvhost install: cannot write the summary to standard output: Input/output error"),
            std::string::npos)
      << r.err;
}

TEST_F(InstallJsonTest, AReportStandardOutputCannotTakeIsNoSuccess) {
  std::string profile = ProfileTree();
  ReferenceFilesOnA();
  const std::string netcfg = m.os2_root() + "/c/NETWARE/NET.CFG";
  struct Case {
    const char* what;
    std::string options;
    const char* said;
  } cases[] = {
      {"the JSON document", "--json", "cannot write the JSON document to standard output"},
      {"the summary", "", "cannot write the summary to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Shell("exec \"$0\" install " + profile + " " + c.options + " >/dev/full");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // Installed all the same, and kept (the first run adds the section, the second finds it).
    EXPECT_NE(ReadHostFile(netcfg).find("Link Driver KVRADETH"), std::string::npos);
  }
}

}  // namespace
}  // namespace kvtest

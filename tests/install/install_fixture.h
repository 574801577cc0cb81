// What the tests of kvhost install share: a private machine with the demo's answers, the
// drive tree of a profile, and readers of the host's output.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace kvtest {

inline const char kCode[] = "4B1C3E5A7D2F9E0191";  // the checksum of the first sixteen digits is 91

// The demo's answers to kvsoft for workstation `station`.
inline std::string SoftAnswers(const std::string& station = "DESK0042") {
  return "type 7106 SALES01\n"
         "type 7107 " + station + "\n"
         "select 7108 United States and Canada\n"
         "check 7101 on\n"
         "select 7116 OS/2 Ethernet bridged\n"
         "select 7119 Low sensitivity\n"
         "type 7117 40000000ab01\n"
         "press 7102\n";
}

inline const std::string kSoftAnswers = "# the demo workstation\n" + SoftAnswers();

inline std::string SecuAnswers(const std::string& code = kCode) {
  return "type 8301 " + code + "\ncheck 8302 on\npress 8303\n";
}

// NET.CFG of the demo before the installation, and the section kvsoft and kvsecu make of it.
inline std::string DemoNetCfg() { return ReadHostFile(SourceDir() + "/data/demo/c/NETWARE/NET.CFG"); }

inline std::string Section(const std::string& code, const std::string& masking) {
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
    // The demo lays its drives in a folder of TMPDIR, the default log folders go below
    // XDG_STATE_HOME: both inside this test's folder.
    m.Env("TMPDIR", m.root());
    m.Env("XDG_STATE_HOME", m.root() + "/state");
    answers = m.root() + "/answers";
    Answers(kSoftAnswers, SecuAnswers());
  }

  // The answers files of the two dialogs, readable by their owner alone.
  void Answers(const std::string& soft, const std::string& secu) {
    WriteHostFile(answers + "/kvsoft.answers", soft, 0600);
    WriteHostFile(answers + "/kvsecu.answers", secu, 0600);
  }

  RunResult Install(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), {"kvhost", "install"});
    return m.Run(args, cwd, 120);
  }

  // The folder of the demo drives, from the first line the host prints.
  static std::string DemoDrives(const RunResult& r) {
    const std::string mark = "laid in ";
    std::string all = r.out + r.err;
    std::size_t at = all.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return all.substr(at, all.find('\n', at) - at);
  }

  // The summary: from its heading to the end of the output.
  static std::string SummaryText(const RunResult& r) {
    std::size_t at = r.out.find("\nSummary\n");
    return at == std::string::npos ? "" : r.out.substr(at + 1);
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

  // The drive tree of the test's own for profile runs: C: from the demo, D: with the reference
  // files of the build, A: with the demo's installation source but without the reference
  // files (so that kvsecu, which reads them from A:, fails unless a test adds them).
  // Without help, the help library is neither on A: nor laid.
  std::string ProfileTree(const std::string& extra = "", bool help = true) {
    namespace fs = std::filesystem;
    std::string root = m.os2_root();
    fs::copy(SourceDir() + "/data/demo/c", root + "/c", fs::copy_options::recursive);
    fs::create_directories(root + "/c/KOVRAD");
    m.Drive('D');
    m.Drive('A');
    fs::copy(SourceDir() + "/data/demo/a", root + "/a", fs::copy_options::recursive);
    if (help) fs::copy_file(SourceDir() + "/data/KVRIHPLB.HLP", root + "/a/KVRIHPLB.HLP");
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"}) fs::copy_file(BinDir() + "/../data/" + f, root + "/d/" + f);
    std::string profile = m.root() + "/site.profile";
    WriteHostFile(profile, "# the test's workstation\n"
                           "root " + root + "\n"
                           "set QIPIFILEDIR=C:\\KOVRAD\n"
                           "set QIPISESSION=D\n" +
                           std::string(help ? "lay A:\\KVRIHPLB.HLP C:\\INSTTEMP.KVR\\KVRIHPLB.HLP\n" : "# no help library\n") +
                           "lay A:\\KVRINST.CAT C:\\INSTTEMP.KVR\\KVRINST.CAT\n"
                           "lay A:\\KVRUNPK.TMP C:\\INSTTEMP.KVR\\KVRUNPK.TMP\n"
                           "lay A:\\KVRDEL.LST C:\\INSTTEMP.KVR\\KVRDEL.LST\n"
                           "answers kvsoft " + answers + "/kvsoft.answers\n"
                           "answers kvsecu " + answers + "/kvsecu.answers\n" + extra);
    return profile;
  }

  // kvsecu reads its reference files from A:; with them there the profile's installation completes.
  void ReferenceFilesOnA() {
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
      std::filesystem::copy_file(BinDir() + "/../data/" + f, m.os2_root() + "/a/" + f);
  }

  // Every file under folder, by relative path.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadHostFile(e.path());
    return files;
  }

  // The names in folder (files and folders, not descending).
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Machine m;
  std::string answers;
};

}  // namespace kvtest

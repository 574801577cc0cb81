// A machine for the scenario tests of tests/hostile: the demo installation's drives, and
// installations run on them from a profile, unattended, under a deadline.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace hostile {

// Long enough for a whole installation on a slow machine, short beside a hang.
inline constexpr int kDeadlineSeconds = 30;

// A machine holding the demo installation's drives: C: from the demo tree with the temporary
// files and the help library in C:\INSTTEMP.KVR and the installation directory C:\KOVRAD, A: with the reference
// files. Installations run from a profile of this machine, unattended.
class DemoMachine : public kvtest::Machine {
 public:
  DemoMachine() {
    const std::string data = kvtest::SourceDir() + "/data";
    std::filesystem::copy(data + "/demo/c", Drive('c'), std::filesystem::copy_options::recursive);
    // The temporary files as the demo lays them from its source, kvdel's list among them.
    std::filesystem::copy(data + "/demo/a", HostPath("C:\\") + "/INSTTEMP.KVR", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(data + "/KVRIHPLB.HLP", HostPath("C:\\INSTTEMP.KVR\\KVRIHPLB.HLP"));
    std::filesystem::create_directory(HostPath("C:\\KOVRAD"));
    std::filesystem::copy_file(data + "/KVRADCTY.DAT", Drive('a') + "/KVRADCTY.DAT");
    std::filesystem::copy_file(kvtest::BinDir() + "/../data/KVRADFYL.DAT", HostPath("A:\\KVRADFYL.DAT"));
  }

  // kvhost install with a profile that runs these exits (each a profile line's arguments).
  kvtest::RunResult Install(const std::vector<std::string>& exits) {
    const std::string answers = kvtest::SourceDir() + "/examples/answers";
    std::string profile = "root " + os2_root() + "\nset QIPIFILEDIR=C:\\KOVRAD\nset QIPISESSION=A\n" +
                          "answers kvsoft " + answers + "/kvsoft.answers\n" + "answers kvsecu " + answers +
                          "/kvsecu.answers\n";
    for (const std::string& e : exits) profile += "exit " + e + "\n";
    std::string path = root() + "/run" + std::to_string(++runs_) + ".profile";
    kvtest::WriteHostFile(path, profile);
    return Run({"kvhost", "install", "--log", root() + "/log" + std::to_string(runs_), path}, "", kDeadlineSeconds);
  }

  // Every temporary file of a replacement left anywhere in the drives (or in folder under).
  std::vector<std::string> Leftovers(const std::string& under = "") const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(under.empty() ? os2_root() : under))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path());
    return found;
  }

 private:
  int runs_ = 0;
};

}  // namespace hostile

// Fault injection with strace (installed by scripts/deps.sh): a program run under
// `strace -e inject=...` sees the chosen system calls fail, or is killed as it enters one.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

// The strace program, or "" when it is not installed or cannot trace on this machine (a
// container without ptrace). Tests skip themselves then, saying so.
inline const std::string& StracePath() {
  static const std::string path = [] {
    const char* env = std::getenv("PATH");
    std::istringstream dirs(env != nullptr ? env : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      std::string candidate = (dir.empty() ? "." : dir) + "/strace";
      if (::access(candidate.c_str(), X_OK) != 0) continue;
      std::string probe = "'" + candidate + "' -qq -o /dev/null /bin/true >/dev/null 2>&1";
      return std::system(probe.c_str()) == 0 ? candidate : std::string();
    }
    return std::string();
  }();
  return path;
}

inline constexpr char kNoStrace[] = "strace is not installed or cannot trace here (scripts/deps.sh installs it)";

// The command line that runs program under strace with the given -e expressions, its log
// (every traced call, and how the program ended) written to log.
inline std::vector<std::string> UnderStrace(const std::string& log, const std::vector<std::string>& expressions,
                                            const std::vector<std::string>& program) {
  std::vector<std::string> argv = {StracePath(), "-q", "-o", log};
  for (const auto& e : expressions) {
    argv.push_back("-e");
    argv.push_back(e);
  }
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// The same with strace's -P for each of paths: only the calls whose arguments name one of them
// (a path, or a descriptor open on it) are traced and see the injections, and a when=N counts
// among those calls alone. A test then finds its points by what a call works on, whatever else
// the program does around it.
inline std::vector<std::string> UnderStraceOn(const std::string& log, const std::vector<std::string>& paths,
                                              const std::vector<std::string>& expressions,
                                              const std::vector<std::string>& program) {
  std::vector<std::string> argv = UnderStrace(log, expressions, program);
  auto at = argv.begin() + 4;  // after strace -q -o log
  for (const auto& p : paths) at = argv.insert(argv.insert(at, "-P") + 1, p) + 1;
  return argv;
}

// The system calls that change what a folder holds or make it durable: a program killed as it
// enters each of them in turn has been stopped between every two steps of its file work.
inline const std::vector<std::string>& FileStepCalls() {
  static const std::vector<std::string> calls = {
      "link", "linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "chmod",
      "fchmod", "fchmodat", "fchown", "fsync", "fdatasync", "exit_group"};
  return calls;
}

}  // namespace kvtest

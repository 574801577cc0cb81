// Starting an exit as a process of its own and waiting for it while the owner window's
// messages come in.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kvhost {

// The folder of the running kvhost program.
std::string ProgramDir();

// Where program is found: a name with a '/' as it stands; a bare name in the exits' folder of
// an installed kvhost (<its folder>/../libexec/kvhost), then beside kvhost (the build tree),
// then along PATH. "" when it is found nowhere.
std::string FindProgram(const std::string& name);

struct ChildOptions {
  std::vector<std::string> env_set;    // NAME=VALUE entries added to (or replacing in) the environment
  std::vector<std::string> env_unset;  // names removed from the environment
  std::string cwd;                     // "" for the current folder
  std::vector<int> inherit_fds;        // descriptors the program gets under the same numbers
};

// Starts argv (argv[0] resolved with FindProgram). Returns the pid, or -1 with error set
// ("cannot start NAME: reason").
pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string& error);

// Waits for the child. While it runs, calls on_ready whenever fd (when >= 0) is readable.
// SIGINT and SIGQUIT, which the terminal sends to the exit as well, are ignored meanwhile;
// SIGTERM and SIGHUP are passed on to the exit. Returns the exit status, or 128 + the signal
// that ended it.
int WaitChild(pid_t pid, int fd, const std::function<void()>& on_ready);

}  // namespace kvhost

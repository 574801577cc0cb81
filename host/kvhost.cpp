// kvhost: the installation host. It owns the variable pool and the owner window, and starts
// the installation exits as processes of their own.
//
//   kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]
//   kvhost install [PROFILE] [OPTION]...
//   kvhost undo LOGDIR [--force]
//   kvhost --help | --version

#include <sys/prctl.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/install.h"
#include "host/run.h"
#include "host/undo_command.h"

namespace {

const char kUsage[] =
    "usage: kvhost COMMAND [OPTION]...\n"
    "       kvhost --help | --version\n"
    "The installation host of the Kovrad wireless LAN adapter's installation exits.\n"
    "\n"
    "Commands:\n"
    "  install [PROFILE]          run an installation (without one: the demo)\n"
    "  undo LOGDIR                take back the installation logged in LOGDIR\n"
    "  run -- PROGRAM [ARG...]    run one program under the smallest host\n"
    "\n"
    "Options:\n"
    "  -h, --help                 show this help and exit\n"
    "      --version              show the version and exit\n"
    "\n"
    "'kvhost COMMAND --help' shows the options of a command.\n";

int Refuse(const std::string& why) { return kvhost::RefuseCommandLine("kvhost", why, 2); }

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_DUMPABLE, 0);  // no core dump, no ptrace by the user: it holds security codes
  // A parent that ignores SIGCHLD passes that on through exec: the kernel would then reap the
  // exits itself, and their statuses could not be had.
  std::signal(SIGCHLD, SIG_DFL);
  if (argc < 2) return Refuse("no command given");
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--version") return kvhost::PrintUsage(std::string("kvhost ") + KV_VERSION + "\n");
  if (command == "--help" || command == "-h") return kvhost::PrintUsage(kUsage);
  if (command == "run") return kvhost::RunCommand(args);
  if (command == "install") return kvhost::InstallCommand(args);
  if (command == "undo") return kvhost::UndoCommand(args);
  if (!command.empty() && command[0] == '-') return Refuse("unknown option '" + command + "'");
  return Refuse("unknown command '" + command + "'");
}

// kvhost: the installation host. It owns the variable pool and the owner window, and starts
// the installation exits as processes of their own.
//
//   kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]
//   kvhost install [PROFILE] [--answers DIR] [--check] [--log DIR]
//   kvhost undo LOGDIR [--force]

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/install.h"
#include "host/run.h"
#include "host/undo.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]\n"
               "       kvhost install [PROFILE] [--answers DIR] [--check] [--log DIR]\n"
               "       kvhost undo LOGDIR [--force]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  if (std::strcmp(argv[1], "--version") == 0) return std::printf("kvhost %s\n", KV_VERSION) < 0 ? 1 : 0;
  if (std::strcmp(argv[1], "run") == 0) return kvhost::RunCommand(args);
  if (std::strcmp(argv[1], "install") == 0) return kvhost::InstallCommand(args);
  if (std::strcmp(argv[1], "undo") == 0) return kvhost::UndoCommand(args);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage();
    return 0;
  }
  return Usage();
}

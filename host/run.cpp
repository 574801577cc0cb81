#include "host/run.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/exit_contract.h"
#include "host/child.h"
#include "host/command_line.h"
#include "host/pool.h"
#include "os2/dos/session.h"
#include "os2/pm/endpoint.h"

namespace kvhost {

namespace {

// What the command line of kvhost run says: the variables to publish, in their order.
struct RunLine {
  std::vector<std::pair<std::string, std::string>> sets;
  bool pool_dump = false;
};

bool TakeSet(RunLine& r, const std::string& nv, std::string& error) {
  std::size_t eq = nv.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--set needs NAME=VALUE, not '" + nv + "'";
    return false;
  }
  r.sets.emplace_back(nv.substr(0, eq), nv.substr(eq + 1));
  return true;
}

const OptionSpec<RunLine> kRunOptions[] = {
    {"--set", "NAME=VALUE", "publish NAME=VALUE in the pool first; repeatable", TakeSet},
    {"--pool-dump", "", "print the pool as NAME=value lines once PROGRAM ended",
     [](RunLine& r, const std::string&, std::string&) { return r.pool_dump = true, true; }},
};

// The words after "--" are the program and its arguments.
const CommandLine<RunLine> kRunLine{
    .command = "kvhost run", .options = kRunOptions, .dashes_end_options = true, .column = 18};

std::string RunUsage() {
  return "usage: kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]\n"
         "Runs PROGRAM as the smallest installation host, its own window QIPIOWNER.\n"
         "\n" +
         OptionLines(kRunLine) +
         "\n"
         "Exit status: PROGRAM's; 127 when it cannot be started, 2 for a command line\n"
         "that cannot be used.\n";
}

}  // namespace

int RunCommand(const std::vector<std::string>& args) {
  RunLine given;
  std::string why;
  std::size_t i = 0;
  switch (ParseCommandLine(kRunLine, args, given, why, &i)) {
    case Parsed::kHelpAsked: return PrintUsage(RunUsage());
    case Parsed::kWordRefused: return RefuseCommandLine(kRunLine, why, 2);
    case Parsed::kRun: break;
  }
  if (i >= args.size()) return RefuseCommandLine(kRunLine, "no program given after --", 2);
  std::vector<std::pair<std::string, std::string>>& sets = given.sets;
  std::vector<std::string> program(args.begin() + static_cast<long>(i), args.end());

  // What killed hosts and exits of the user left: session folders nobody holds any more.
  os2::SweepDeadSessions();
  std::string error;
  std::unique_ptr<os2::pm::Endpoint> owner = os2::pm::Endpoint::Create(error);
  if (!owner) {
    std::fprintf(stderr, "kvhost run: cannot create the owner window: %s\n", error.c_str());
    return 1;
  }
  // The first write creates the pool when the session has none; this process then holds it
  // until it ends, so the pool vanishes with the host.
  sets.insert(sets.begin(), {KV_VAR_OWNER, std::to_string(owner->hwnd())});
  if (!PublishAll(sets, error)) {
    std::fprintf(stderr, "kvhost run: %s\n", error.c_str());
    return 1;
  }

  pid_t pid = StartChild(program, ChildOptions{}, error);
  if (pid < 0) {
    std::fprintf(stderr, "kvhost run: %s\n", error.c_str());
    return 127;
  }
  // On a terminal the lines wait until the exit has ended: an exit posts its failure before it
  // gives the terminal back, and a line written meanwhile lands in its screen, in its modes.
  const bool hold = ::isatty(STDOUT_FILENO) == 1;
  std::vector<std::string> held;
  auto drain = [&] {
    os2::pm::PostedMessage m;
    while (owner->Receive(m)) {
      char line[80];
      std::snprintf(line, sizeof line, "posted: msg=%u mp1=%u mp2=%u\n", m.msg, m.mp1, m.mp2);
      if (hold) {
        held.emplace_back(line);
      } else {
        std::fputs(line, stdout);
        std::fflush(stdout);
      }
    }
  };
  ChildEnd end = WaitChild(pid, owner->fd(), drain);
  drain();  // what the exit posted just before it ended
  for (const std::string& line : held) std::fputs(line.c_str(), stdout);
  if (end.end_signal != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvhost run: ended by %s; %s was ended first\n", SignalText(end.end_signal).c_str(),
                 program[0].c_str());
    return 128 + end.end_signal;
  }

  if (given.pool_dump) {
    for (const std::string& entry : PoolEntries()) std::printf("%s\n", entry.c_str());
  }
  std::fflush(stdout);
  return end.status;
}

}  // namespace kvhost

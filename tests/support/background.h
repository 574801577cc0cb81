// A program of a scenario test started in the background, in a process group of its own, so
// that a test can signal it (or its whole group, as a terminal's Ctrl-C does) while it runs,
// and look at the processes it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace kvtest {

class Background {
 public:
  // Starts argv (a bare name is taken from BinDir()) with the machine's environment, in
  // folder cwd (the machine's root when empty), standard input from /dev/null, standard
  // output and error to files of the machine's root. pid() is -1 when it could not start
  // (start_error() says why).
  Background(const Machine& m, const std::vector<std::string>& argv, const std::string& cwd = "");
  // Kills the group and reaps the process when it still runs; removes the output files.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& start_error() const { return start_error_; }
  // To the process alone; to its process group (the process is the group's leader).
  void Signal(int sig) const;
  void SignalGroup(int sig) const;

  // Waits up to timeout_ms for the process to end: true with status (its exit status, or 128
  // + the signal that ended it) when it did.
  bool Wait(int timeout_ms, int& status);
  bool running() const { return pid_ > 0 && !ended_; }

  std::string Out() const;  // standard output and error so far
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string out_, err_;
  std::string start_error_;
};

// The content of a file a program writes (a pid file, say), once it is there with a whole
// line, waiting up to timeout_ms for it; "" when it never came.
std::string WaitForLine(const std::string& path, int timeout_ms = 30000);

// Whether process pid has ended (gone, or a zombie that nobody reaped), waiting up to
// timeout_ms for it.
bool Gone(pid_t pid, int timeout_ms);

}  // namespace kvtest

// "kvhost run": the smallest installation host.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// kvhost run [--set NAME=VALUE]... [--pool-dump] -- PROGRAM [ARG...]
//
// Creates the variable pool of the session (or uses the one that exists), publishes QIPIOWNER
// (the handle of its own owner window) and each --set variable, starts PROGRAM as a process of
// its own, prints each message posted to the owner window as "posted: msg=M mp1=A mp2=B",
// with --pool-dump prints the pool's entries in pool order as NAME=value lines after the
// program ended, and returns the program's exit status: 127 when it cannot be started, 2 for
// a command line it cannot use. A host asked to end while the program runs (SIGTERM, SIGHUP,
// a second Ctrl-C) ends the program first and returns 128 + that signal (130 for Ctrl-C).
// args are the words after "run".
int RunCommand(const std::vector<std::string>& args);

}  // namespace kvhost

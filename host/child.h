// Starting an exit as a process of its own and waiting for it while the owner window's
// messages come in.
//
// An exit never outlives its host. It is started with PR_SET_PDEATHSIG, so that the kernel
// sends it SIGTERM when the host dies, even by SIGKILL (the host is single-threaded: the
// thread that started the exit is the host itself); an exit whose host was gone before that
// took effect does not start at all. A host that is asked to end while it waits (SIGTERM,
// SIGHUP, a second Ctrl-C) ends its exit first. The exit stays in the host's process group,
// which is the terminal's foreground group: it reads the keyboard, and Ctrl-C reaches both.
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

// Starts argv (argv[0] resolved with FindProgram) with the default dispositions of the signals
// the host handles. Returns the pid, or -1 with error set ("cannot start NAME: reason"); once
// the host was asked to end (HostEndSignal), nothing is started. A started child is to be
// waited for with WaitChild at once: until then SIGINT, SIGTERM, SIGHUP and SIGQUIT are held
// back, so that the wait meets the interrupts that came as soon as the exit ran.
pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string& error);

// How a child ended, and what reached the host meanwhile.
struct ChildEnd {
  int status = 0;      // the exit status, or 128 + the signal that ended the child
  int interrupt = 0;   // the first of SIGINT, SIGTERM and SIGHUP that reached the host while the
                       // child ran (SIGINT: Ctrl-C, which the terminal sends to the child as well); 0: none
  int end_signal = 0;  // the signal that asked the host to end (SIGTERM, SIGHUP, a second SIGINT); 0: none
};

// Waits for the child. While it runs, calls on_ready whenever fd (when >= 0) is readable.
// Meanwhile SIGQUIT is ignored; a first SIGINT is noted (the exit, which the terminal sent it
// too, ends as after Cancel); SIGTERM, SIGHUP or a second SIGINT ask the host to end: the
// child then gets SIGTERM (with SIGCONT, should it be stopped) and, when it has not ended
// after a grace of two seconds, SIGKILL. Once it ended, the socket files its windows left in
// the session folder are removed. The host's dispositions and signal mask are as before
// afterwards.
ChildEnd WaitChild(pid_t pid, int fd, const std::function<void()>& on_ready);

// The signal that asked this host to end while it waited for a child, 0 when none did. From
// then on no child is started; the host ends with the status 128 + that signal.
int HostEndSignal();

// "Ctrl-C (SIGINT)", "SIGTERM", "the terminal hung up (SIGHUP)": a signal that reached the
// host, for a person.
std::string SignalText(int sig);

}  // namespace kvhost

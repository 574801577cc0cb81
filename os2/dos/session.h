// The running "machine" a process belongs to: OS2_SESSION and OS2_RUNTIME_DIR, and the
// lifetime of session folders.
//
// A session folder ($OS2_RUNTIME_DIR/<session>) holds the window endpoints of the session's
// processes. Every process that makes an endpoint there holds a share of the folder (a shared
// flock on it) for as long as it has one. A folder that no process holds belongs to a dead
// session: the sockets in it are what killed processes left, unless one answers: a peer that
// binds its window's socket without taking a share is as live as one with it. The last holder
// removes the folder when it lets go, and SweepDeadSessions removes those whose last holder was
// killed, when no socket in them answers. Only sockets named hwnd-* that answer no more are
// removed; a folder that holds anything else stays.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace os2 {

// The session name from OS2_SESSION ("default" when unset). Returns false and sets error to
// a message naming the variable when the value is not 1 to 64 letters, digits, '.', '_' or '-'.
// "." and ".." are refused as well: the name becomes a folder name under the runtime folder.
bool SessionName(std::string& name, std::string& error);

// A session name nobody can foresee: stem, '-' and 16 hex digits from the kernel's random
// source. Valid for SessionName when stem is 1 to 47 such characters.
std::string UniqueSessionName(const std::string& stem);

// The session's folder of window endpoints: $OS2_RUNTIME_DIR/<session>, OS2_RUNTIME_DIR
// defaulting to $XDG_RUNTIME_DIR/os2, else /tmp/os2-<uid>. Creates the runtime folder and the
// session folder with mode 0700 when missing; refuses (false, error set) a folder that does not
// belong to the user or that has group or other permissions, and a symbolic link in place of
// either folder.
bool SessionDir(std::string& dir, std::string& error);

// The same folder with the same checks, never created: false with error set when it does not
// exist. For a process that only posts, which must not leave folders behind.
bool FindSessionDir(std::string& dir, std::string& error);

// Takes a share of the session folder (SessionDir), created when missing: true with dir set,
// false with error set as SessionDir does, or when the folder is being removed for seconds.
// Each HoldSessionDir is matched by a ReleaseSessionDir of the same dir; the share lasts
// until the last of this process's, or until the process ends (its normal end lets go as
// ReleaseSessionDir does; a killed process leaves the folder to the next sweep). A forked
// child takes a share of its own.
bool HoldSessionDir(std::string& dir, std::string& error);
void ReleaseSessionDir(const std::string& dir);

// Removes the folders of dead sessions in the runtime folder, with the sockets in them. Never
// waits: a folder that another process holds, takes up or removes at that moment is passed
// over.
void SweepDeadSessions();

// Whether the socket name in the folder open as folder is bound by a live process (a datagram
// connect to it is not refused): a peer may make its window so without holding the folder, and
// such a socket is never removed. Also true when it cannot be told.
bool SocketAnswers(int folder, const char* name);

// For a host when neither OS2_RUNTIME_DIR nor XDG_RUNTIME_DIR is set: makes a runtime folder
// of its own ($TMPDIR or /tmp, "os2-<uid>.XXXXXX" by mkdtemp, mode 0700), which nobody can
// plant beforehand as /tmp/os2-<uid> can be, and sets OS2_RUNTIME_DIR to it for itself and the
// processes it starts. The process holds the folder for its life and removes it at its
// normal end; the private runtime folders of hosts that are gone are removed first (as the
// sweep does), unless sweep_gone is false: the caller then runs GoneRuntimeSweep() itself. True
// when either variable is set (nothing to do) or the folder was made; false with error set
// when it cannot be made.
bool UsePrivateRuntimeDir(std::string& error, bool sweep_gone = true);

// The removal of the private runtime folders of hosts that are gone, for a process that made
// one of its own with sweep_gone false (an empty function otherwise): it lists the temporary
// folder, which can be long, so that a host may run it on a thread of its own beside its other
// work. It takes a folder only when nobody holds it (this process's own is held), and reads
// the environment, which must not change while it runs.
std::function<void()> GoneRuntimeSweep();

// This process's id. Kept once asked for (window handles and allocations ask on every use);
// a child made by fork() gets its own.
pid_t ProcessId();

}  // namespace os2

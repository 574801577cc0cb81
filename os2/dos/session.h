// The running "machine" a process belongs to: OS2_SESSION and OS2_RUNTIME_DIR.
#pragma once

#include <sys/types.h>

#include <string>

namespace os2 {

// The session name from OS2_SESSION ("default" when unset). Returns false and sets error to
// a message naming the variable when the value is not 1 to 64 letters, digits, '.', '_' or '-'.
// "." and ".." are refused as well: the name becomes a folder name under the runtime folder.
bool SessionName(std::string& name, std::string& error);

// The session's folder of window endpoints: $OS2_RUNTIME_DIR/<session>, OS2_RUNTIME_DIR
// defaulting to $XDG_RUNTIME_DIR/os2, else /tmp/os2-<uid>. Creates the runtime folder and the
// session folder with mode 0700 when missing; refuses (false, error set) a folder that does not
// belong to the user or that has group or other permissions, and a symbolic link in place of
// either folder.
bool SessionDir(std::string& dir, std::string& error);

// This process's id. Kept once asked for (window handles and allocations ask on every use);
// a child made by fork() gets its own.
pid_t ProcessId();

}  // namespace os2

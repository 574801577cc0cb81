// The user's own folders: the home folder and the XDG base folders, looked up in one place by
// the platform layer (the drives' root, the runtime folder) and the host (its state).
//
// Every value is an absolute path or "": a relative HOME or XDG_* variable is ignored, as the
// XDG base directory rules say, since a program that starts in another folder would take it
// for another place.
#pragma once

#include <sys/types.h>

#include <string>

namespace os2 {

// HOME when it is an absolute path, else the home folder of the effective user in the password
// file (/etc/passwd, read directly, as a program linked statically can); "" when
// neither gives an absolute path.
std::string HomeDir();

// The folder an XDG variable names (XDG_STATE_HOME, XDG_RUNTIME_DIR, ...) when it is an
// absolute path, else HomeDir() followed by below_home ("/.local/state"); "" when below_home
// is null or there is no home. Trailing slashes are taken off.
std::string XdgDir(const char* variable, const char* below_home);

// The home folder of user uid in the password file passwd (lines name:password:uid:gid:gecos:
// home:shell), "" when no line has that uid or the file cannot be read: HomeDir's way when
// HOME is unset or relative.
std::string HomeInPasswd(const char* passwd, uid_t uid);

}  // namespace os2

// The host's own state folder, $XDG_STATE_HOME/kvhost (~/.local/state/kvhost): the default
// parent of the log folders, the registry of applies under way (applying/) and the locks of
// the drive folders (locks/). What is there decides what an installation completes and whom
// it waits for, so it is the user's alone: made 0700 whatever the umask, and refused when it
// is not the user's own or others can change it.
#pragma once

#include <string>

namespace kvhost {

// Where the state folder is, whether it is there or not: "" when the user has no home (HOME
// unset or relative and none in the password file) and XDG_STATE_HOME is no absolute path.
std::string StateHome();

// The state folder, or the folder below it that `below` names ("" for the state folder itself,
// kApplyingName, kLocksName of layout.h), made with the folders above it that are missing
// (each 0700). True with dir set; false with error set when the user has no home (HOME unset
// or relative and none in the password file), when a folder cannot be made, or when the state
// folder or the folder below it is not the user's own, is no real folder, or group or others
// may write it.
bool StateFolder(const std::string& below, std::string& dir, std::string& error);

// Whether the folder at path is the user's own and private enough to hold what only the user
// may change: a folder owned by the effective user that neither group nor others may write,
// and no symbolic link unless follow (then the folder it leads to is judged). False with error
// naming it, its owner or its mode otherwise.
bool OwnFolder(const std::string& path, std::string& error, bool follow = false);

// Makes folder path (mode 0700 whatever the umask) with the folders above it that are missing,
// each 0700 too; an existing folder is left as it is. False with error set to the folder that
// could not be made and why ("PATH: reason").
bool MakePrivateFolders(const std::string& path, std::string& error);

// The mode of a file as a person reads it: "0755".
std::string OctalMode(unsigned mode);

}  // namespace kvhost

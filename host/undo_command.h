// "kvhost undo LOGDIR [--force]": the tree put back as it was before the installation whose
// log folder is LOGDIR: the originals of LOGDIR/before/ restored, each in one piece, the files
// the installation created removed (record/undo.h puts them back). A file changed after the
// installation (the manifest says what the installation left) is named and the undo refused,
// unless --force.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// The command; args are the words after "undo". 0 done, 2 refused or failed, 3 unusable.
int UndoCommand(const std::vector<std::string>& args);

}  // namespace kvhost

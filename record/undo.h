// The tree put back as it was before an installation, from its record: the originals of
// LOGDIR/before/ restored, each in one piece, the files the installation created removed. A
// file changed after the installation (the manifest says what the installation left) is named
// and nothing put back, unless forced. "kvhost undo" (host/undo_command.h) and an apply that
// takes itself back both come here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/manifest.h"

namespace kvhost {

// Puts back the first count entries of m (in the reverse of their order), the originals taken
// from log_dir/before/. Entries as they were before are passed over; an entry that is neither
// as it was nor as the installation left it is named in refused and stops everything unless
// force. False with error set when refused or when a step fails; put_back (when given) counts
// the entries put back before a step failed (0 when nothing was tried).
bool PutBack(const Manifest& m, const std::string& log_dir, std::size_t count, bool force,
             std::vector<std::string>& refused, std::string& error, std::size_t* put_back = nullptr);

}  // namespace kvhost

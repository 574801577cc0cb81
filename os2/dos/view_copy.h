// Internal to os2/dos: a drive's file copied into the installation's view (view.h) before a
// process changes it, through a replacement (replace.h), so that a copy cut short is never
// taken for the file.
#pragma once

#include <string>

#include "os2/dos/place.h"

namespace os2::view {

// Copies the lower file of place (a symbolic link followed) to its upper path: content, mode,
// and owner where this process may give it. 0 or an errno; the upper path is untouched on
// failure.
int CopyUp(const Place& place);

// The host path to open place at for writing without replacing it (update, append, or a new
// file when create): under the view a lower file is copied up first and a new file goes to the
// upper folder, whose folders are made. Without the view, place's own host path. 0 or an errno.
// A file made this way must be followed by Unmark once it exists.
int ForWriting(const Place& place, bool create, std::string& path);

}  // namespace os2::view

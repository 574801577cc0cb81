// Internal to os2/pm: window handles, unique across the processes of a session.
//
// A handle is (pid << 10) | n with n from 1 to 1023: Linux process ids are below 2^22, so the
// handle fits 32 bits, two live processes never share one, and none is 0, 1 (HWND_DESKTOP)
// or 2 (HWND_OBJECT). A process has at most 1023 windows at a time; a destroyed window's
// number is given out again only after all the others were used, so that a message still on
// its way to an old window rarely meets a new one.
#pragma once

#include "os2/pm/pmdef.h"

namespace os2::pm {

// A new handle of this process, 0 when 1023 windows are alive.
HWND AllocateHandle();
// Gives the handle back; handles of other processes are ignored.
void ReleaseHandle(HWND hwnd);
// True when the handle was built from this process's id.
bool IsOwnHandle(HWND hwnd);

}  // namespace os2::pm

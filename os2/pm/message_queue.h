// Internal to os2/pm: the message queue of the program's one thread. Messages posted to this
// process's own windows, and those other processes posted to the dialogs' endpoints, wait here
// until a modal loop delivers them.
#pragma once

#include "os2/pm/pmdef.h"

namespace os2::pm {

// A message for a window of this process joins the end of the queue.
void PostToOwnWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Reads what other processes posted to the dialogs' endpoints into the queue.
void CollectEndpointMessages();
// Delivers the oldest message: to its dialog's procedure or its control's. A message for a
// window that is gone goes with it. False when none waits.
bool DispatchPostedMessage();
// Forgets every message that waits (the queue, or the windows, went away).
void DropPostedMessages();

}  // namespace os2::pm

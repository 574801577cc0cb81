// What the Presentation Manager offers the Help Manager (os2/help) beyond the calls of pm.h:
// handles for help instances, the hook that WinDefDlgProc calls for WM_HELP, what a help
// request is about, and the help window. os2/help uses nothing else of os2/pm's insides.
#pragma once

#include <string>
#include <vector>

#include "os2/pm/pmdef.h"

namespace os2::pm {

// A window handle for a help instance, unique across the session like every window's; 0 when
// the process has none left. Given back with ReleaseHelpInstanceHandle.
HWND AllocateHelpInstanceHandle();
void ReleaseHelpInstanceHandle(HWND hwnd);

// Called by WinDefDlgProc for WM_HELP (F1, a help button) with the dialog's handle. One hook
// for the process; nullptr: help requests do nothing.
using HelpRequestHook = void (*)(HWND hwndDialog);
void SetHelpRequestHook(HelpRequestHook hook);

// Whether a help request in the dialog can show help, for the terminal's key line (which
// offers F1 only then). One hook for the process, set by the Help Manager; without it no dialog
// has help.
using HelpPresenceHook = bool (*)(HWND hwndDialog);
void SetHelpPresenceHook(HelpPresenceHook hook);
bool DialogHasHelp(HWND hwndDialog);

// What a help request is about: a dialog of this process and its control with the focus.
struct HelpSubject {
  USHORT dialogId = 0;
  unsigned long dialogSerial = 0;  // tells the dialog from a later one that gets the same handle
  bool hasFocus = false;
  USHORT focusId = 0;  // the focused control's id, when hasFocus
};
// False when hwndDialog names no live dialog of this process.
bool QueryHelpSubject(HWND hwndDialog, HelpSubject& subject);

struct HelpWindowRequest {
  std::string windowTitle;  // the help instance's title
  USHORT panel = 0;
  std::string heading;      // the panel's title
  bool showPanelId = false;
  // The panel's text: each entry one paragraph to be wrapped; "" is an empty line.
  std::vector<std::string> paragraphs;
};

// Writes the `help` event and shows the panel through the back end until the user closes it.
void ShowHelpWindow(const HelpWindowRequest& help);

}  // namespace os2::pm

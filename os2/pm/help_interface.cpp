// The Presentation Manager's side of help: handles for help instances, the WM_HELP hook, what
// a request is about, and the help window.
#include "os2/pm/help_interface.h"

#include "os2/pm/backend.h"
#include "os2/pm/dialog.h"
#include "os2/pm/handles.h"
#include "os2/pm/transcript.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

// Passes help requests out of the dialog code through two process-wide function pointers. Both
// start null, which means no help, and a later Set call replaces the earlier hook. A hook gets
// only the dialog's handle; QueryHelpSubject turns that into ids, and ShowHelpWindow puts the
// panel up.
HelpRequestHook gHelpHook = nullptr;
HelpPresenceHook gPresenceHook = nullptr;

}  // namespace

HWND AllocateHelpInstanceHandle() { return AllocateHandle(); }

void ReleaseHelpInstanceHandle(HWND hwnd) { ReleaseHandle(hwnd); }

void SetHelpRequestHook(HelpRequestHook hook) { gHelpHook = hook; }

void SetHelpPresenceHook(HelpPresenceHook hook) { gPresenceHook = hook; }

bool DialogHasHelp(HWND hwndDialog) { return gPresenceHook != nullptr && gPresenceHook(hwndDialog); }

void RunHelpRequestHook(HWND hwndDialog) {
  if (gHelpHook != nullptr) gHelpHook(hwndDialog);
}

bool QueryHelpSubject(HWND hwndDialog, HelpSubject& subject) {
  WindowRef w = FindWindow(hwndDialog);
  // An index of 0 or more means that the handle names a control, not the dialog itself.
  if (!w || w.index >= 0) return false;
  subject = HelpSubject{};
  subject.dialogId = w.dlg->id;
  subject.dialogSerial = w.dlg->serial;
  if (const Control* focus = w.dlg->Focused()) {
    subject.hasFocus = true;
    subject.focusId = focus->id;
  }
  return true;
}

void ShowHelpWindow(const HelpWindowRequest& help) {
  TranscriptHelp(help.panel);
  // Without an active back end the event above is still written.
  if (Backend* be = ActiveBackend()) be->ShowHelp(help);
}

}  // namespace os2::pm

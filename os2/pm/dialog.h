// Internal to os2/pm: dialogs made from templates, what the dialog procedure hears, the
// default dialog procedure, dismissal, the focus and the modal loop.
//
// Both back ends drive this model: the terminal with the keys the user presses (keyboard.h),
// the script player with the actions of its script. Everything here runs on the program's one
// thread; a dialog procedure may call back into the model from any message it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os2/pm/controls.h"
#include "os2/pm/pmdef.h"
#include "os2/pm/resource.h"

namespace os2::pm {

class Endpoint;

struct Dialog {
  HWND hwnd = 0;
  USHORT id = 0;
  unsigned long serial = 0;       // unique among the dialogs of the process, never given again
  std::string title;
  const DialogTemplate* tmpl = nullptr;
  PFNWP proc = nullptr;
  HWND parent = 0;
  HWND owner = 0;
  std::vector<Control> controls;  // template order; never resized after creation
  int focus = -1;                 // index of the control with the focus
  bool programFocus = false;      // the program gave the focus during WM_INITDLG
  bool initialised = false;       // WM_INITDLG has returned
  bool visible = false;           // shown (the `dialog` event has been written)
  bool dismissed = false;
  ULONG result = 0;
  bool destroying = false;        // WM_DESTROY is being sent
  bool destroyed = false;
  int modal = 0;                  // depth of WinProcessDlg loops running for it
  std::unique_ptr<Endpoint> endpoint;

  Dialog();
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int IndexOf(USHORT id) const;  // -1 when no live control has the id
  int DefaultButton() const;     // -1 when there is none
  Control* Focused() { return focus >= 0 && !controls[focus].destroyed ? &controls[focus] : nullptr; }
  const Control* Focused() const { return focus >= 0 && !controls[focus].destroyed ? &controls[focus] : nullptr; }
  // Shown to the user: visible, not dismissed, not destroyed.
  bool OnScreen() const { return visible && !dismissed && !destroyed; }
};

// ---- Making and destroying ------------------------------------------------------------------

// Makes a dialog and its controls from a checked template; nullptr when no handles are left.
std::shared_ptr<Dialog> CreateDialog(const DialogTemplate& tmpl, HWND parent, HWND owner, PFNWP proc);
// Sends WM_DESTROY, frees the handles and the endpoint. The object lives on while a caller
// still holds it (a modal loop, a message being handled).
void DestroyDialog(const std::shared_ptr<Dialog>& dlg);
// One control goes; the others keep their places.
void DestroyControl(Dialog& dlg, int index);
// WinTerminate: every dialog goes, without messages, and the messages posted to them too.
void DestroyAllDialogs();

// ---- Messages -------------------------------------------------------------------------------

// The second parameter of WM_COMMAND and WM_HELP: where the command came from (CMDSRC_*), and
// that it did not come from the pointer.
inline MPARAM CommandSource(USHORT src) { return MPFROM2SHORT(src, FALSE); }

MRESULT SendToDialog(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT DefaultDialogProc(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// WM_HELP in the default dialog procedure: the Help Manager's hook shows the panel
// (help_interface.h).
void RunHelpRequestHook(HWND hwndDialog);

// The program's WinDismissDlg. The first dismissal counts; it writes the `dismiss` event. The
// controls keep their texts for the program to query until the dialog is destroyed, which
// clears them from memory.
void DismissDialog(Dialog& dlg, ULONG result);

// WinProcessDlg: shows the dialog if needed and runs it until it is dismissed, delivering the
// messages posted meanwhile.
ULONG RunModal(const std::shared_ptr<Dialog>& dlg);

// ---- The focus ------------------------------------------------------------------------------

// Gives the focus to a control (-1: to none). The control that loses it closes its list and
// forgets its selection; with select set, an entry field that gets it selects its text, as
// when Tab brings the focus there.
void MoveFocus(Dialog& dlg, int index, bool select);
// The program's WinSetFocus: writes the `focus` event.
void ProgramSetFocus(Dialog& dlg, int index);
// The user moves the focus to a control (a click, or the script's actions); nothing happens
// for a control that cannot take it.
void UserFocus(Dialog& dlg, int index, bool select);
// The system menu's Close.
void UserClose(Dialog& dlg);

}  // namespace os2::pm

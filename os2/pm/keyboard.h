// Internal to os2/pm: the keyboard in a dialog, as a Presentation Manager user knows it.
//
// A key goes to the control with the focus when the control wants it (controls.h says which
// keys each kind wants). Every other key is the dialog's:
//
//   Tab, Shift+Tab      the next, previous tab stop, in template order, around the end
//   arrows              the next, previous control of the group, around its ends
//   Enter               the default push button
//   Esc                 WM_COMMAND DID_CANCEL
//   F1                  WM_HELP
//   Alt+F4              the system menu's Close
//   Alt+letter          the button whose text marks the letter with '~' (a letter alone, too,
//                       where the focused control does not take letters)
#pragma once

#include "os2/pm/keys.h"

namespace os2::pm {

struct Dialog;

// The user presses a key in the dialog; nothing happens in a dialog that has ended.
void UserKey(Dialog& dlg, const KeyEvent& key);

// The user cancels the dialog as Esc does where no list is open: every open list closes and
// the dialog hears WM_COMMAND DID_CANCEL from the keyboard (the terminal's Ctrl-C, and Esc on
// its too-small notice, are this).
void UserCancel(Dialog& dlg);

}  // namespace os2::pm

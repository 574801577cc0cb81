// Internal to os2/pm: the windows of this process by their handles. A handle names a dialog or
// one of its controls; a destroyed window's handle names nothing.
#pragma once

#include <memory>
#include <vector>

#include "os2/pm/pmdef.h"

namespace os2::pm {

struct Control;
struct Dialog;

// What a handle names: a dialog (index -1) or one of its controls.
struct WindowRef {
  std::shared_ptr<Dialog> dlg;
  int index = -1;
  explicit operator bool() const { return dlg != nullptr; }
  Control* control() const;
};

// The live window of a handle; an empty reference for a handle that names nothing.
WindowRef FindWindow(HWND hwnd);

// Every dialog alive, in the order they were made.
const std::vector<std::shared_ptr<Dialog>>& Dialogs();

// A new dialog and its controls come into the registry; handles of the dialog and of each
// control must be set.
void RegisterDialog(const std::shared_ptr<Dialog>& dlg);
// A dialog's handles leave the registry and are given back (a control destroyed before gave
// its own back already), and the dialog leaves the list.
void UnregisterDialog(const std::shared_ptr<Dialog>& dlg);
// One control's handle leaves the registry and is given back.
void UnregisterControl(const Control& control);

}  // namespace os2::pm

// The program frame of the two dialog exits, kvsoft and kvsecu: the whole of their main, with
// the dialog, its procedure and one hook as parameters.
//
// The steps, in this order: the process made non-dumpable; private files for what the exit
// creates; Presentation Manager; the boot drive query; the message queue; the owner window from
// the pool; the dialog loaded owned by it (its initialisation, with the exit's prerequisites, runs inside the load and may
// already dismiss it); the help library searched over drives C to Z; the exit's hook; the help
// instance from the exit's help table, attached to the dialog; the modal run; teardown; the
// failure command posted to the owner window when the dialog ended with 1; the NET.CFG line
// list released on every path.
#pragma once

#include "os2/pm/pm.h"

struct DialogExitFrame {
  // The dialog template and the help table of the exit's resources (the same number).
  USHORT dialog;
  // The dialog procedure. It ends the dialog with 0 once NET.CFG was written, else with 1.
  PFNWP procedure;
  // Runs after the help library search and before the help instance is created, once the
  // dialog's initialisation is done and before the dialog can reach its OK processing. Null
  // for none.
  void (*afterHelpLibrarySearch)();
};

// Runs the exit. Returns the process return code: 1 when the dialog ended with 1 or when
// Presentation Manager, the boot drive query, the message queue or the dialog failed (nothing
// is shown or posted then), else 0. When the dialog ends with 1 and the owner window is not 0,
// WM_COMMAND KV_CMD_EXIT_FAILED is posted to it.
int RunDialogExitFrame(const DialogExitFrame& exit);

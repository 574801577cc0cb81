// kvsecu, the security exit: its main is the dialog exits' frame (exitframe/frame.h) run with
// dialog 8300 and SecuDlgProc. Unlike kvsoft it has no step of its own between the help
// library search and the help instance: its reference files are always read from drive A.
//
// Returns 0 when NET.CFG was written, 1 when the dialog was cancelled or failed, or could not
// be set up at all; the host's owner window (if any) receives WM_COMMAND 602 when the dialog
// ended with 1.

#include "exitframe/frame.h"
#include "secu/security_exit.h"

int main() { return RunDialogExitFrame({IDD_SECU, SecuDlgProc, nullptr}); }

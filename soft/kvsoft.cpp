// kvsoft: the installation exit that asks for the wireless adapter's software parameters and
// writes them into NET.CFG. Its main is the dialog exits' frame (exitframe/frame.h) run with
// dialog 7100 and SoftDlgProc; between the help library search and the help instance, the
// frame puts the session drive in front of the frequency file's path.
//
// Returns 0 when NET.CFG was written, 1 when the dialog was cancelled or failed or could not be
// set up; in the latter cases the host's owner window (if any) receives WM_COMMAND 602.

#include "exitframe/frame.h"
#include "soft/software_exit.h"

namespace {

// The frequency file is read on OK, which the dialog can reach only after this.
void ApplySessionDriveToFylPath() { SoftApplySessionDrive(FylPath); }

}  // namespace

int main() { return RunDialogExitFrame({IDD_SOFT, SoftDlgProc, ApplySessionDriveToFylPath}); }

// kvsecu, the security exit: the program frame. It brings up Presentation Manager, loads dialog
// 8300 owned by the host's owner window (its initialisation runs the prerequisites), attaches
// help, runs the dialog modally and tells the host when it did not complete.
//
// Returns 0 when NET.CFG was written, 1 when the dialog was cancelled or failed, or could not
// be set up at all.

#include "common/iureuse.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/help/help.h"
#include "os2/pm/pm.h"
#include "secu/secu0.h"

namespace {

// The help library; only its drive letter changes while it is searched for.
char HelpLibrary[] = "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP";
char HelpTitle[] = "Help - Skyrell";

// Tries the drives C to Z in order; the first that holds the library stays in the path. When
// none does, the path is left with drive Z and the Help Manager reports the missing file.
void FindHelpLibrary() {
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    HelpLibrary[0] = drive;
    HFILE file = 0;
    ULONG action = 0;
    if (DosOpen(HelpLibrary, &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) == NO_ERROR) {
      DosClose(file);
      return;
    }
  }
}

// Creates the help instance of dialog hwnd from help table 8300 and attaches it. Returns the
// instance, or 0 (after the failure message) when the dialog has to go on without help.
HWND StartHelp(HAB hab, HWND hwnd) {
  HELPINIT init{};
  init.cb = 44;
  init.ulReturnCode = 0;
  init.pszTutorialName = nullptr;
  init.phtHelpTable = HelpTableFromId(static_cast<USHORT>(SECU_DLG));  // 0xFFFF206C
  init.hmodHelpTableModule = NULLHANDLE;
  init.hmodAccelActionBarModule = NULLHANDLE;
  init.idAccelTable = 0;
  init.idActionBar = 0;
  init.pszHelpWindowTitle = HelpTitle;
  init.fShowPanelId = CMIC_HIDE_PANEL_ID;
  init.pszHelpLibraryName = HelpLibrary;

  HWND help = WinCreateHelpInstance(hab, &init);
  bool ok = help != NULLHANDLE && init.ulReturnCode == 0;
  if (ok && !WinAssociateHelpInstance(help, hwnd)) ok = false;
  if (!ok) {
    if (help != NULLHANDLE) WinDestroyHelpInstance(help);
    WinMessageBox(HWND_DESKTOP, hwnd, "Help facility creation failed!", "Installation Error", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    return NULLHANDLE;
  }
  return help;
}

int RunExit() {
  ULONG result = 0;
  HAB hab = WinInitialize(0);
  if (hab == NULLHANDLE) return 1;

  ULONG bootDrive = 0;
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &bootDrive, sizeof bootDrive) != NO_ERROR) {
    // Presentation Manager is given back as well: the terminal back end must restore the screen.
    WinTerminate(hab);
    return 1;
  }

  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (hmq == NULLHANDLE) {
    WinTerminate(hab);
    return 1;
  }

  HWND owner = getowner();
  HWND dialog = WinLoadDlg(HWND_DESKTOP, owner, SecuDlgProc, NULLHANDLE, SECU_DLG, nullptr);
  if (dialog == NULLHANDLE) {
    result = 1;
  } else {
    FindHelpLibrary();
    HWND help = StartHelp(hab, dialog);
    result = WinProcessDlg(dialog);
    if (help != NULLHANDLE) WinDestroyHelpInstance(help);
    WinDestroyWindow(dialog);
    if (result == 1 && owner != 0) {
      WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(SECU_CMD_FAILED), MPVOID);
    }
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return result == 1 ? 1 : 0;
}

}  // namespace

int main() {
  // The files this exit writes hold the workstation security code: any file it creates is
  // private to the user.
  os2_crt_private_files(true);
  int rc = RunExit();
  IUCFG_FreeList(&IUCFG_net);  // on every path, also when nothing was read
  return rc;
}

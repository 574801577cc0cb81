// kvsoft: the installation exit that asks for the wireless adapter's software parameters and
// writes them into NET.CFG. The frame: Presentation Manager, dialog 7100 owned by the host's
// owner window, help, the modal run, the word to the host when the dialog did not complete.
//
// Returns 0 when NET.CFG was written, 1 when the dialog was cancelled or failed or could not be
// set up; in the latter cases the host's owner window (if any) receives WM_COMMAND 602.

#include <cstring>

#include "common/iureuse.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/help/help.h"
#include "os2/pm/pm.h"
#include "soft/soft0.h"

namespace {

// Drive letter first: the search puts C, D ... Z in its place.
char HelpLibrary[] = "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP";
char HelpWindowTitle[] = "Help - Skyrell";

// Finds the first drive from C to Z that holds the help library; the path keeps the letter
// Z when none does.
void SearchHelpLibrary() {
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    HelpLibrary[0] = drive;
    HFILE file = 0;
    ULONG action = 0;
    if (DosOpen(HelpLibrary, &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) == NO_ERROR) {
      DosClose(file);
      return;
    }
  }
}

// Creates the help instance of dialog hwndDlg; 0 (after the failure box) when there is none.
HWND CreateHelp(HAB hab, HWND hwndDlg) {
  HELPINIT hinit;
  std::memset(&hinit, 0, sizeof hinit);
  hinit.cb = 44;
  hinit.ulReturnCode = 0;
  hinit.pszTutorialName = nullptr;
  hinit.phtHelpTable = HelpTableFromId(IDD_SOFT);
  hinit.hmodHelpTableModule = NULLHANDLE;
  hinit.hmodAccelActionBarModule = NULLHANDLE;
  hinit.idAccelTable = 0;
  hinit.idActionBar = 0;
  hinit.pszHelpWindowTitle = HelpWindowTitle;
  hinit.fShowPanelId = CMIC_HIDE_PANEL_ID;
  hinit.pszHelpLibraryName = HelpLibrary;

  HWND hwndHelp = WinCreateHelpInstance(hab, &hinit);
  bool ok = hwndHelp != 0 && hinit.ulReturnCode == 0;
  if (ok && !WinAssociateHelpInstance(hwndHelp, hwndDlg)) ok = false;
  if (!ok) {
    if (hwndHelp != 0) WinDestroyHelpInstance(hwndHelp);
    WinMessageBox(HWND_DESKTOP, hwndDlg, "Help facility creation failed!", "Installation Error", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    return 0;
  }
  return hwndHelp;
}

}  // namespace

int main() {
  // The files this exit creates may come to hold the workstation security code.
  os2_crt_private_files(true);

  ULONG result = 0;
  HAB hab = WinInitialize(0);
  if (hab == 0) {
    result = 1;
  } else {
    ULONG bootDrive = 0;
    if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &bootDrive, sizeof bootDrive) != NO_ERROR) {
      result = 1;
    } else {
      HMQ hmq = WinCreateMsgQueue(hab, 0);
      if (hmq == 0) {
        result = 1;
      } else {
        HWND owner = getowner();
        // The dialog's initialisation, with the prerequisites, runs inside the load.
        HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, owner, SoftDlgProc, NULLHANDLE, IDD_SOFT, nullptr);
        if (hwndDlg == 0) {
          result = 1;
        } else {
          SearchHelpLibrary();
          SoftApplySessionDrive(FylPath);
          HWND hwndHelp = CreateHelp(hab, hwndDlg);
          result = WinProcessDlg(hwndDlg);
          if (hwndHelp != 0) WinDestroyHelpInstance(hwndHelp);
          WinDestroyWindow(hwndDlg);
          if (result == 1 && owner != 0) {
            WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(KV_CMD_EXIT_FAILED), MPFROMSHORT(0));
          }
        }
        WinDestroyMsgQueue(hmq);
      }
    }
    WinTerminate(hab);
  }
  IUCFG_FreeList(&IUCFG_net);
  return result == 1 ? 1 : 0;
}

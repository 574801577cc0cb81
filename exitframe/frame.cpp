#include "exitframe/frame.h"

#include <sys/prctl.h>

#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/help/help.h"

// The contract's styles are the Presentation Manager's.
static_assert(KV_STYLE_ERROR == (MB_OK | MB_ERROR | MB_MOVEABLE));
static_assert(KV_STYLE_WARNING == (MB_OK | MB_WARNING | MB_MOVEABLE));
static_assert(KV_STYLE_INFORMATION == (MB_OK | MB_INFORMATION | MB_MOVEABLE));
static_assert(KV_STYLE_ICON_ERROR == MB_ERROR);

namespace {

// The help library; only its drive letter changes while it is searched for.
char HelpLibrary[] = "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP";
char HelpWindowTitle[] = "Help - Skyrell";

const char kHelpCreationFailed[] = "Help facility creation failed!";

// Tries the drives C to Z in order; the first that holds the library stays in the path. When
// none does, the path is left with drive Z and the Help Manager reports the missing file.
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

// Creates the help instance of dialog hwndDlg from help table `table` of the program's
// resources and attaches it. Returns the instance, or 0 (after the failure message) when the
// dialog has to go on without help.
HWND CreateHelp(HAB hab, HWND hwndDlg, USHORT table) {
  HELPINIT hinit{};
  hinit.cb = os2::help::kHelpInitRecordSize;
  hinit.ulReturnCode = 0;
  hinit.pszTutorialName = nullptr;
  hinit.phtHelpTable = HelpTableFromId(table);
  hinit.hmodHelpTableModule = NULLHANDLE;
  hinit.hmodAccelActionBarModule = NULLHANDLE;
  hinit.idAccelTable = 0;
  hinit.idActionBar = 0;
  hinit.pszHelpWindowTitle = HelpWindowTitle;
  hinit.fShowPanelId = CMIC_HIDE_PANEL_ID;
  hinit.pszHelpLibraryName = HelpLibrary;

  HWND hwndHelp = WinCreateHelpInstance(hab, &hinit);
  bool ok = hwndHelp != NULLHANDLE && hinit.ulReturnCode == 0;
  if (ok && !WinAssociateHelpInstance(hwndHelp, hwndDlg)) ok = false;
  if (!ok) {
    if (hwndHelp != NULLHANDLE) WinDestroyHelpInstance(hwndHelp);
    WinMessageBox(HWND_DESKTOP, hwndDlg, kHelpCreationFailed, KV_TITLE_ERROR, 0, KV_STYLE_ERROR);
    return NULLHANDLE;
  }
  return hwndHelp;
}

// From the owner window to the modal run's end; the result of the dialog, 1 when it could not
// be loaded.
ULONG RunDialog(HAB hab, const DialogExitFrame& exit) {
  HWND owner = getowner();
  // The dialog's initialisation, with the prerequisites, runs inside the load.
  HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, owner, exit.procedure, NULLHANDLE, exit.dialog, nullptr);
  if (hwndDlg == NULLHANDLE) return 1;

  SearchHelpLibrary();
  if (exit.afterHelpLibrarySearch != nullptr) exit.afterHelpLibrarySearch();
  HWND hwndHelp = CreateHelp(hab, hwndDlg, exit.dialog);
  ULONG result = WinProcessDlg(hwndDlg);
  if (hwndHelp != NULLHANDLE) WinDestroyHelpInstance(hwndHelp);
  WinDestroyWindow(hwndDlg);
  if (result == 1 && owner != 0) {
    WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(KV_CMD_EXIT_FAILED), MPFROMSHORT(0));
  }
  return result;
}

}  // namespace

int RunDialogExitFrame(const DialogExitFrame& exit) {
  // Both exits come to hold the workstation security code (kvsoft the stored one it reads from
  // NET.CFG, kvsecu the typed one too): no core dump of it is written into their working
  // folder, the log folder, and no other process of the user may read their memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // The files these exits create come to hold the workstation security code: they are private
  // to the user.
  os2_crt_private_files(true);

  ULONG result = 1;
  HAB hab = WinInitialize(0);
  if (hab != NULLHANDLE) {
    ULONG bootDrive = 0;
    if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &bootDrive, sizeof bootDrive) == NO_ERROR) {
      HMQ hmq = WinCreateMsgQueue(hab, 0);
      if (hmq != NULLHANDLE) {
        result = RunDialog(hab, exit);
        WinDestroyMsgQueue(hmq);
      }
    }
    // Also after a failed boot drive query or queue: the terminal back end restores the screen.
    WinTerminate(hab);
  }
  IUCFG_FreeList(&IUCFG_net);  // on every path, also when nothing was read
  return result == 1 ? 1 : 0;
}

// The Presentation Manager calls that the exits and the host make. Their types, messages and
// styles are in pmdef.h, which this header includes.
//
// Handles are 32-bit numbers unique across the processes of one session (OS2_SESSION).
// Which back end draws the windows is chosen by OS2_PM: "tui" (the terminal), "script"
// (headless, plays OS2_PM_SCRIPT) or "none" (WinInitialize fails).
#pragma once

#include "os2/pm/pmdef.h"

// ---- Calls --------------------------------------------------------------------------------

HAB WinInitialize(ULONG flOptions);  // 0 when no back end can be brought up
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);  // 0 on failure
BOOL WinDestroyMsgQueue(HMQ hmq);

// Creates a dialog from the template idDlg among the program's resources (hmod NULLHANDLE)
// and sends it WM_INITDLG (mp2 = pCreateParams) before it returns. The procedure may already
// dismiss the dialog then; WinProcessDlg of such a dialog returns at once with its result.
// 0 when the template is unknown.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);  // runs the dialog modally; its dismiss result
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND hwnd);

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts to a window of this process or, through its endpoint, of another process of the
// session. FALSE when the window does not exist or the message cannot be delivered.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

HWND WinWindowFromID(HWND hwndParent, ULONG id);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 characters and a NUL; returns the length copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);  // the control that has the focus, 0 when none

// Modal to hwndOwner; one OK button. Returns MBID_OK, MBID_ERROR when it cannot be shown.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

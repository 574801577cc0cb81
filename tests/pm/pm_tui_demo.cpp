// A small Presentation Manager program for the terminal tests: it shows test dialog 500 with
// its help and, when the dialog ends, writes what the user left in it to a file.
//
//   pm_tui_demo HELP-LIBRARY RESULT-FILE [PID-FILE]
//
// The result file gets one line: "result=N name=... secret=... colour=... loud=0|1". The pid
// file, when named, gets the program's process id as soon as it starts.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "os2/help/help.h"
#include "os2/help/helptable.h"
#include "os2/pm/pm.h"
#include "os2/pm/resource.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::kNoId;

constexpr ULONG kLabel = SS_TEXT | WS_VISIBLE;
constexpr ULONG kField = ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE;

const os2::pm::ControlTemplate kItems[] = {
    {ControlClass::Static, "Name", kNoId, 8, 96, 40, 8, kLabel | WS_GROUP},
    // Entry fields 2 units inside the list's edges: their margin lies outside them, as on OS/2.
    {ControlClass::EntryField, "", 501, 54, 96, 76, 8, kField},
    {ControlClass::Static, "Secret", kNoId, 8, 80, 40, 8, kLabel},
    {ControlClass::EntryField, "", 502, 54, 80, 76, 8, kField | ES_UNREADABLE},
    {ControlClass::Static, "Colour", kNoId, 8, 64, 40, 8, kLabel},
    {ControlClass::ComboBox, "", 503, 52, 40, 80, 32, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Loud", 504, 8, 44, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "~OK", 505, 8, 8, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Cancel", 506, 60, 8, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Help", 507, 112, 8, 40, 14, BS_PUSHBUTTON | BS_HELP | WS_TABSTOP | WS_VISIBLE},
};
const os2::pm::DialogTemplate kDialog = {500, "Terminal Test Dialog", 437, 10, 10, 160, 120,
                                         FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE, kNoId,
                                         kItems, std::size(kItems)};
const os2::pm::DialogResource kDialogRes(kDialog);

const os2::help::HelpItem kHelp[] = {{500, 500, 600}};
const os2::help::HelpSubItem kHelpSub[] = {{501, 601}, {502, 602}, {503, 603}};
const os2::help::HelpTableResource kHelpRes({500, kHelp, std::size(kHelp)});
const os2::help::HelpSubTableResource kHelpSubRes({500, kHelpSub, std::size(kHelpSub)});

MRESULT DemoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSendDlgItemMsg(hwnd, 501, EM_SETTEXTLIMIT, MPFROMSHORT(6), MPVOID);
      for (const char* c : {"Red", "Green", "Blue"})
        WinSendDlgItemMsg(hwnd, 503, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(c));
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case HM_ERROR:
      WinMessageBox(HWND_DESKTOP, hwnd, "Help error!", "Installation Error", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: pm_tui_demo HELP-LIBRARY RESULT-FILE [PID-FILE]\n");
    return 2;
  }
  if (argc == 4) {
    if (std::FILE* f = std::fopen(argv[3], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
      std::fclose(f);
    }
  }
  HAB hab = WinInitialize(0);
  if (hab == 0) return 3;
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DemoProc, NULLHANDLE, 500, nullptr);
  HELPINIT hi;
  std::memset(&hi, 0, sizeof hi);
  hi.cb = os2::help::kHelpInitRecordSize;
  hi.phtHelpTable = HelpTableFromId(500);
  hi.pszHelpWindowTitle = const_cast<char*>("Help - Test");
  hi.pszHelpLibraryName = argv[1];
  HWND help = WinCreateHelpInstance(hab, &hi);
  if (help != 0 && hi.ulReturnCode == 0) WinAssociateHelpInstance(help, dlg);
  ULONG result = WinProcessDlg(dlg);
  char name[64], secret[64], colour[64];
  WinQueryDlgItemText(dlg, 501, sizeof name, name);
  WinQueryDlgItemText(dlg, 502, sizeof secret, secret);
  WinQueryDlgItemText(dlg, 503, sizeof colour, colour);
  ULONG loud = LONGFROMMR(WinSendDlgItemMsg(dlg, 504, BM_QUERYCHECK, MPVOID, MPVOID));
  if (help != 0) WinDestroyHelpInstance(help);
  WinDestroyWindow(dlg);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  // Written last and renamed into place, so that a test that sees the file sees all of it.
  std::string tmp = std::string(argv[2]) + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "result=%u name=%s secret=%s colour=%s loud=%u\n", result, name, secret, colour, loud);
    std::fclose(f);
    std::rename(tmp.c_str(), argv[2]);
  }
  return 0;
}

// Test support for the dialog model's tests (os2/pm): test dialog 900 with one control of each
// kind, a dialog procedure that records what it hears and that a test may extend, and a
// fixture that loads the dialog in a private session and plays scripts in it.
//
// Dialog 900, in tab order: static texts (one without id, 901), entry field 902 (text limit 5),
// unreadable entry field 903, list 904 (Alpha, Beta, beta, Gamma), check box 905; the buttons
// form the last group: OK 906 (default, mnemonic 'o'), Cancel 907, Help 908.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "os2/pm/dialog.h"
#include "os2/pm/pm.h"
#include "os2/pm/resource.h"
#include "os2/pm/window_registry.h"
#include "tests/support/pmtest.h"

namespace pmtest {

using Lines = std::vector<std::string>;

inline constexpr ULONG kTestField = ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE;
inline constexpr ULONG kTestPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

inline const os2::pm::ControlTemplate kTestItems[] = {
    {os2::pm::ControlClass::Static, "Label", os2::pm::kNoId, 8, 100, 40, 8, SS_TEXT | WS_GROUP | WS_VISIBLE},
    {os2::pm::ControlClass::Static, "Status", 901, 8, 90, 40, 8, SS_TEXT | WS_VISIBLE},
    {os2::pm::ControlClass::EntryField, "", 902, 52, 100, 80, 8, kTestField},
    {os2::pm::ControlClass::EntryField, "", 903, 52, 90, 80, 8, kTestField | ES_UNREADABLE},
    {os2::pm::ControlClass::ComboBox, "", 904, 52, 50, 80, 32, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE},
    {os2::pm::ControlClass::Button, "Flag", 905, 8, 40, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {os2::pm::ControlClass::Button, "~OK", 906, 8, 8, 40, 14, kTestPush | BS_DEFAULT | WS_GROUP},
    {os2::pm::ControlClass::Button, "Cancel", 907, 60, 8, 40, 14, kTestPush},
    {os2::pm::ControlClass::Button, "Help", 908, 112, 8, 40, 14, kTestPush | BS_HELP},
};
inline const os2::pm::DialogTemplate kTestDialog = {900, "Test Dialog", 437, 10, 10, 160, 120,
                                                    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE,
                                                    os2::pm::kNoId, kTestItems, std::size(kTestItems)};
// Registered once for the test program, however many test files include this header.
inline const os2::pm::DialogResource kTestDialogResource(kTestDialog);

// What the dialog procedure heard, one line a message, and what a test adds to its behaviour.
inline Lines gHeard;
inline std::function<bool(HWND, ULONG, MPARAM, MPARAM)> gExtra;  // true: handled, returns 0

inline std::string Describe(ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: return "INITDLG";
    case WM_CONTROL: return "CONTROL " + std::to_string(SHORT1FROMMP(mp1)) + " " + std::to_string(SHORT2FROMMP(mp1));
    case WM_COMMAND: return "COMMAND " + std::to_string(SHORT1FROMMP(mp1)) + " src " + std::to_string(SHORT1FROMMP(mp2));
    case WM_HELP: return "HELP";
    case WM_CLOSE: return "CLOSE";
    case WM_SYSCOMMAND: return "SYSCOMMAND " + std::to_string(SHORT1FROMMP(mp1));
    case WM_DESTROY: return "DESTROY";
    default: return "MSG " + std::to_string(msg) + " " + std::to_string(LONGFROMMP(mp1));
  }
}

inline MRESULT TestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  gHeard.push_back(Describe(msg, mp1, mp2));
  if (msg == WM_INITDLG) {
    WinSendDlgItemMsg(hwnd, 902, EM_SETTEXTLIMIT, MPFROMSHORT(5), MPVOID);
    for (const char* item : {"Alpha", "Beta", "beta", "Gamma"})
      WinSendDlgItemMsg(hwnd, 904, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(item));
  }
  if (gExtra && gExtra(hwnd, msg, mp1, mp2)) return nullptr;
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gHeard.clear();
    gExtra = nullptr;
  }
  void TearDown() override { gExtra = nullptr; }

  // Loads dialog 900; WM_INITDLG has run.
  HWND Load() {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 900, nullptr);
    EXPECT_NE(hwnd, 0u);
    return hwnd;
  }
  // Plays script in dialog 900 until it ends; its result.
  ULONG Play(const std::string& script) {
    s.Start(script);
    HWND hwnd = Load();
    ULONG result = WinProcessDlg(hwnd);
    WinDestroyWindow(hwnd);
    return result;
  }
  // The heard messages that begin with prefix.
  Lines Heard(const std::string& prefix) {
    Lines out;
    for (const std::string& h : gHeard) {
      if (h.rfind(prefix, 0) == 0) out.push_back(h);
    }
    return out;
  }
  std::string Text(HWND hwnd, ULONG id) {
    char buf[256];
    WinQueryDlgItemText(hwnd, id, sizeof buf, buf);
    return buf;
  }
  LONG Send(HWND hwnd, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(hwnd, id, msg, mp1, mp2)));
  }
  os2::pm::Dialog& Model(HWND hwnd) { return *os2::pm::FindWindow(hwnd).dlg; }

  Session s;
};

}  // namespace pmtest

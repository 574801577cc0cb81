// Dialogs with the headless back end: loading, what the procedure hears during initialisation,
// dismissal, destruction, window handles, and the modal loop's posted messages.
#include "os2/pm/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::gExtra;
using pmtest::gHeard;
using pmtest::TestProc;

using os2::pm::ControlClass;

// A template that this layer does not implement: a drop-down combination box.
const os2::pm::ControlTemplate kBadItems[] = {
    {ControlClass::ComboBox, "", 1, 8, 8, 40, 30, CBS_DROPDOWN | WS_VISIBLE},
};
const os2::pm::DialogTemplate kBadDialog = {901, "Bad", 437, 0, 0, 100, 50, 0, WS_VISIBLE, os2::pm::kNoId, kBadItems, 1};
// The tests never name this object; WinLoadDlg reaches template 901 through it by number alone.
const os2::pm::DialogResource kBadDialogRes(kBadDialog);

// ---- Loading and dismissing ---------------------------------------------------------------

TEST_F(DialogTest, DismissedDuringInitialisation) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    if (msg != WM_INITDLG) return false;
    WinMessageBox(HWND_DESKTOP, hwnd, "Fatal Error: gone.", "Installation Error", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    WinDismissDlg(hwnd, 1);
    WinDismissDlg(hwnd, 7);  // the first dismissal counts
    return true;
  };
  s.Start("press 906\n");
  HWND hwnd = Load();
  ASSERT_NE(hwnd, 0u);
  // RunModal returns the stored result at once for a dialog that is already dismissed. It is never
  // shown and the script's press is never played, so the events below hold no "dialog 900".
  EXPECT_EQ(WinProcessDlg(hwnd), 1u);
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"msgbox 900 Fatal Error: gone.", "dismiss 900 1"}));
}

TEST_F(DialogTest, FocusGivenDuringInitialisationComesFirst) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    if (msg == WM_INITDLG) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, 903));
    return false;
  };
  s.Start("key enter\n");
  HWND hwnd = Load();
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hwnd, 903));
  WinProcessDlg(hwnd);
  // The focus event comes first because it is written while the dialog loads, whereas the dialog
  // event waits until the modal loop shows it. Enter in the entry field then ends the dialog with
  // 906.
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"focus 903", "dialog 900", "dismiss 900 906"}));
}

TEST_F(DialogTest, LoadFailsForUnknownOrUnsupportedTemplates) {
  s.Start();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 4242, nullptr), 0u);
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 901, nullptr), 0u);
  // Template 900 itself is good; here the load fails because of the module handle 77.
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 77, 900, nullptr), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no dialog template 4242"), std::string::npos);
  EXPECT_NE(err.find("CBS_DROPDOWNLIST"), std::string::npos);
  // A failed load must not call the procedure at all, not even with WM_INITDLG.
  EXPECT_TRUE(gHeard.empty());
  EXPECT_EQ(WinProcessDlg(12345), DID_ERROR);
}

// ---- Windows ------------------------------------------------------------------------------

TEST_F(DialogTest, WindowsAreUniqueAndDestroyedWithTheirDialog) {
  s.Start();
  HWND a = Load();
  HWND b = Load();
  std::vector<HWND> all = {a, b};
  for (HWND d : {a, b}) {
    for (ULONG id = 901; id <= 908; ++id) all.push_back(WinWindowFromID(d, id));
  }
  for (HWND h : all) {
    EXPECT_GT(h, 2u);
    // A handle carries the id of the process that made it above its low ten bits, which keeps
    // handles of different processes apart.
    EXPECT_EQ(h >> 10, static_cast<HWND>(::getpid()));
  }
  std::sort(all.begin(), all.end());
  // After sorting, equal handles would be neighbours, so finding no equal pair proves all 18
  // distinct.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  HWND control = WinWindowFromID(a, 902);
  EXPECT_TRUE(WinDestroyWindow(a));
  // The procedure hears a single WM_DESTROY for the whole dialog, none for its controls.
  EXPECT_EQ(Heard("DESTROY"), Lines{"DESTROY"});
  EXPECT_FALSE(WinSetWindowText(control, "x"));
  EXPECT_FALSE(WinDestroyWindow(a));
  // Both dialogs have the id 900; with the first gone, the search from the desktop finds the
  // second.
  EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, 900), b);
}

TEST_F(DialogTest, DestroyedAgainWhileItHearsWmDestroy) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    if (msg == WM_DESTROY) {
      // The handle is still valid at this point, so the call succeeds, but the destroying flag
      // makes DestroyDialog return at once. Without that flag this handler would call itself
      // without end.
      EXPECT_TRUE(WinDestroyWindow(hwnd));
    }
    return false;
  };
  s.Start();
  HWND hwnd = Load();
  EXPECT_TRUE(WinDestroyWindow(hwnd));
  EXPECT_EQ(Heard("DESTROY"), Lines{"DESTROY"});
  EXPECT_FALSE(WinDestroyWindow(hwnd));
}

// ---- The modal loop -----------------------------------------------------------------------

TEST_F(DialogTest, MessagesPostedToOwnWindowsArriveInTheModalLoop) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == 0x1234u) {
      WinDismissDlg(hwnd, LONGFROMMP(mp1));
      return true;
    }
    return false;
  };
  s.Start("press 907\n");  // never played: the posted message comes first
  HWND hwnd = Load();
  EXPECT_TRUE(WinPostMsg(hwnd, 0x1234u, MPFROMLONG(77), MPVOID));
  EXPECT_EQ(gHeard.back(), "INITDLG");  // posted, not sent
  // The modal loop delivers posted messages before it waits for the back end, so the dialog ends
  // with 77 before the script gets a turn.
  EXPECT_EQ(WinProcessDlg(hwnd), 77u);
  // Neither no window nor the desktop can be posted to; the call reports failure.
  EXPECT_FALSE(WinPostMsg(0, WM_COMMAND, MPVOID, MPVOID));
  EXPECT_FALSE(WinPostMsg(HWND_DESKTOP, WM_COMMAND, MPVOID, MPVOID));
}

}  // namespace

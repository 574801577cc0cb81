// The script player: lines that cannot be played, and dialogs that will not end.
#include "os2/pm/backend.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::Session;
using pmtest::gExtra;

TEST_F(DialogTest, ScriptErrorsNameTheLineAndEndTheScript) {
  struct Case {
    std::string script, error;
  } cases[] = {
      {"tipe 902 x", "script-error 1 unknown action \"tipe\" (type, select, check, press, key, close)"},
      {"# comment\n\npress 999", "script-error 3 control 999 is not in dialog 900"},
      {"type 904 x", "script-error 1 control 904 is not an entry field"},
      {"select 902 x", "script-error 1 control 902 is not a list"},
      {"check 906 on", "script-error 1 control 906 is not a check box"},
      {"press 905", "script-error 1 control 905 is not a push button"},
      {"press 901", "script-error 1 control 901 cannot be used (hidden, disabled or static)"},
      {"type 902 a\tb", "script-error 1 the text for control 902 holds a control character"},
      // The rest of a line with a tab for a blank may be a typed code: the transcript does not quote it.
      {"type 902\t4B1C3E5A7D2F9E0191",
       "script-error 1 the control id is not a decimal number from 0 to 65535 (one blank separates the action and "
       "its arguments, not a tab)"},
      {"press 902 4B1C3E5A7D2F9E0191", "script-error 1 press takes a control id and nothing after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Session local;
    local.Start(c.script + "\npress 906\n");
    HWND hwnd = Load();
    EXPECT_EQ(WinProcessDlg(hwnd), DID_CANCEL);  // closed, and the press after it is dropped
    EXPECT_EQ(pmtest::ShortEvents(local), (Lines{"dialog 900", c.error, "dismiss 900 2"}));
    WinDestroyWindow(hwnd);
  }
}

TEST_F(DialogTest, ScriptCannotSelectAnItemThatIsNotThere) {
  EXPECT_EQ(Play("select 904 beta\nselect 904 Delta\npress 906\n"), 2u);
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"dialog 900", "script-error 2 list 904 has no item \"Delta\"", "dismiss 900 2"}));
}

// A procedure that ignores the close would keep a headless run waiting for ever: the player
// dismisses the dialog itself.
TEST_F(DialogTest, DialogThatIgnoresTheCloseStillEnds) {
  gExtra = [](HWND, ULONG msg, MPARAM mp1, MPARAM) {
    return msg == WM_CLOSE || (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_CANCEL);
  };
  for (const char* script : {"", "close\n", "bogus\n"}) {
    SCOPED_TRACE(script);
    Session local;
    local.Start(script);
    testing::internal::CaptureStderr();
    HWND hwnd = Load();
    EXPECT_EQ(WinProcessDlg(hwnd), DID_CANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stayed open"), std::string::npos);
    WinDestroyWindow(hwnd);
  }
}

}  // namespace

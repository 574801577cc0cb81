// The controls with the headless back end: what entry fields, lists and check boxes do with the
// user's actions and the program's messages, and what their owner hears.
#include "os2/pm/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os2/pm/keyboard.h"
#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::Session;
using pmtest::gExtra;
using pmtest::gHeard;

// The cast keeps the low 16 bits, so a negative index constant such as -1 travels in the message
// parameter as 0xFFFF.
MPARAM Short(LONG v) { return MPFROMSHORT(static_cast<USHORT>(v)); }

// ---- Entry fields -------------------------------------------------------------------------

TEST_F(DialogTest, TypingStopsAtTheTextLimit) {
  struct Case {
    const char* name;
    int limit;  // -1: the default limit
    std::string typed, kept;
  } cases[] = {
      {"longer than the limit", 5, "ABCDEFGH", "ABCDE"},
      {"exactly the limit", 5, "ABCDE", "ABCDE"},
      {"limit 0", 0, "AB", ""},
      {"empty text clears", 5, "", ""},
      {"default limit of 32", -1, std::string(40, 'x'), std::string(32, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session local;
    // The second type action has to replace the first text, not add to it. Starting from "old"
    // also gives the empty case something to clear; on an untouched field it would pass without
    // proving anything.
    local.Start("type 902 old\ntype 902 " + c.typed + "\npress 906\n");
    // Cases with limit 5 send no message and rely on the limit the field already has. The others
    // set theirs during WM_INITDLG, before the script types: 0 goes as it is and -1 becomes 32.
    gExtra = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
      if (msg == WM_INITDLG && c.limit != 5)
        WinSendDlgItemMsg(hwnd, 902, EM_SETTEXTLIMIT, MPFROMSHORT(static_cast<USHORT>(c.limit < 0 ? 32 : c.limit)), MPVOID);
      return false;
    };
    HWND hwnd = Load();
    EXPECT_EQ(WinProcessDlg(hwnd), 906u);
    // A dismissed dialog keeps its controls until it is destroyed, so the text can still be read
    // here, but not after WinDestroyWindow.
    EXPECT_EQ(Text(hwnd, 902), c.kept);
    WinDestroyWindow(hwnd);
  }
}

TEST_F(DialogTest, TextSetByTheProgramIsKeptWholeAndTheLimitGovernsTyping) {
  s.Start();
  HWND hwnd = Load();
  WinSetDlgItemText(hwnd, 902, "ABCDEFGHIJ");
  EXPECT_EQ(Text(hwnd, 902), "ABCDEFGHIJ");
  // Typing at the end of an over-long text adds nothing; deleting works.
  os2::pm::Dialog& d = Model(hwnd);
  // With select false, MoveFocus neither selects the text nor moves the cursor, which is why the
  // End key has to come first.
  os2::pm::UserFocus(d, d.IndexOf(902), false);
  os2::pm::UserKey(d, {os2::pm::Key::End, 0});
  os2::pm::UserKey(d, {os2::pm::Key::Char, 'K'});
  os2::pm::UserKey(d, {os2::pm::Key::Backspace, 0});
  // One check covers both keys: K is refused and Backspace takes the J. Had K been accepted,
  // Backspace would have removed it instead and left all ten characters.
  EXPECT_EQ(Text(hwnd, 902), "ABCDEFGHI");
  // The query also resets the changed flag, so the same question asked again at once gives 0.
  EXPECT_EQ(Send(hwnd, 902, EM_QUERYCHANGED, MPVOID, MPVOID), 1);
  EXPECT_EQ(Send(hwnd, 902, EM_QUERYCHANGED, MPVOID, MPVOID), 0);
}

TEST_F(DialogTest, UnreadableFieldIsMaskedEverywhereButForTheProgram) {
  std::string seen;
  gExtra = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    // The field is read while the command is being handled, so the trace is on during the very
    // call that returns the clear text.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 906) seen = Text(hwnd, 903);
    return false;
  };
  s.Set("OS2_TRACE", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play("type 903 hunter2\npress 906\n"), 906u);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen, "hunter2");
  EXPECT_EQ(s.Transcript().find("hunter2"), std::string::npos);
  // The mask has one asterisk for each character typed, seven here.
  EXPECT_NE(s.Transcript().find("\"903\":\"*******\""), std::string::npos);
  EXPECT_EQ(trace.find("hunter2"), std::string::npos);
  // This shows that the trace did record the reading of the text; without it, the check above
  // would also pass on an empty trace.
  EXPECT_NE(trace.find("WinQueryWindowText"), std::string::npos);
}

// ---- Combination boxes --------------------------------------------------------------------

TEST_F(DialogTest, ListNotificationsComeAsPresentationManagerSendsThem) {
  struct Case {
    const char* name;
    std::string script;
    std::function<void(HWND)> program;  // run after WM_INITDLG
    // Code 1 comes when the text changes, whoever changes it; code 4 comes only when the user
    // picks an item. Picking Beta twice therefore gives 4, 1, 4: the second pick leaves the text
    // as it was.
    Lines notifications;
    LONG selection;
    std::string text;
  } cases[] = {
      {"the user selects", "select 904 Beta\n", nullptr, {"CONTROL 904 4", "CONTROL 904 1"}, 1, "Beta"},
      {"selecting the selected item again", "select 904 Beta\nselect 904 Beta\n", nullptr,
       {"CONTROL 904 4", "CONTROL 904 1", "CONTROL 904 4"}, 1, "Beta"},
      {"the program selects", "", [](HWND h) { WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE)); },
       {"CONTROL 904 1"}, 2, "beta"},
      {"the program sets the text", "",
       [](HWND h) {
         // Selecting Alpha and then setting Zeta changes the text twice, hence two notifications.
         // The selection stays at 0 although the text no longer names that item.
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
         WinSetDlgItemText(h, 904, "Zeta");
       },
       {"CONTROL 904 1", "CONTROL 904 1"}, 0, "Zeta"},
      {"deselecting all keeps the text", "",
       [](HWND h) {
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(3), MPFROMLONG(TRUE));
         // Deselecting leaves Gamma in the field, so only the selection before it is heard.
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, Short(LIT_NONE), MPFROMLONG(FALSE));
       },
       {"CONTROL 904 1"}, LIT_NONE, "Gamma"},
      {"an index outside the list changes nothing", "",
       [](HWND h) { EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(4), MPFROMLONG(TRUE))), 0u); },
       {}, LIT_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of messages is global, so without this a case would also count the notifications
    // of the cases before it.
    gHeard.clear();
    Session local;
    // The final press ends the modal loop even for the cases whose own script is empty.
    local.Start(c.script + "press 906\n");
    HWND hwnd = Load();
    if (c.program) c.program(hwnd);
    WinProcessDlg(hwnd);
    EXPECT_EQ(Heard("CONTROL"), c.notifications);
    EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), c.selection);
    EXPECT_EQ(Text(hwnd, 904), c.text);
    WinDestroyWindow(hwnd);
  }
}

// The owner may change the list when it hears that it drops down, as the software dialog does
// with its first drop; the user then picks from the list as it is.
TEST_F(DialogTest, OwnerMayChangeTheListBeforeItDropsDown) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    // In WM_CONTROL the low half of mp1 holds the control's id and the high half the notification
    // code.
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CBN_SHOWLIST) {
      WinSendDlgItemMsg(hwnd, 904, LM_SELECTITEM, Short(LIT_NONE), MPFROMLONG(FALSE));
      WinSendDlgItemMsg(hwnd, 904, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP("Omega"));
    }
    return false;
  };
  s.Start("select 904 Omega\npress 906\n");
  HWND hwnd = Load();
  // Beta is selected first so that the owner has a selection to take away. Omega is not in the
  // list until the owner hears of the drop, so the player must look the name up after that
  // notification, not before.
  WinSendDlgItemMsg(hwnd, 904, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  WinProcessDlg(hwnd);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), 0);
  EXPECT_EQ(Text(hwnd, 904), "Omega");
}

TEST_F(DialogTest, ListMessages) {
  s.Start();
  HWND hwnd = Load();  // Alpha, Beta, beta, Gamma
  // The flags go in the low half of the first parameter and the start index in the high half.
  auto search = [&](USHORT flags, LONG start, const char* text) {
    return Send(hwnd, 904, LM_SEARCHSTRING, MPFROM2SHORT(flags, static_cast<USHORT>(start)), MPFROMP(text));
  };
  // The list wraps: from index 2 the search for Beta goes on to 3, then 0, and finds it at 1. A
  // start outside the list gives LIT_ERROR, which is distinct from LIT_NONE for a text that is not
  // found.
  struct Case {
    const char* name;
    USHORT flags;
    LONG start;
    const char* text;
    LONG found;
  } searches[] = {
      {"case-sensitive from the first", LSS_CASESENSITIVE, LIT_FIRST, "beta", 2},
      {"case-sensitive, other case", LSS_CASESENSITIVE, LIT_FIRST, "BETA", LIT_NONE},
      {"either case finds the first", 0, LIT_FIRST, "beta", 1},
      {"after an index, wrapping around", LSS_CASESENSITIVE, 2, "Beta", 1},
      {"prefix", LSS_PREFIX | LSS_CASESENSITIVE, LIT_FIRST, "Ga", 3},
      {"substring", LSS_SUBSTRING, LIT_FIRST, "MM", 3},
      {"whole text only by default", LSS_CASESENSITIVE, LIT_FIRST, "Alp", LIT_NONE},
      {"start outside the list", 0, 9, "Alpha", LIT_ERROR},
  };
  for (const Case& c : searches) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search(c.flags, c.start, c.text), c.found);
  }

  EXPECT_EQ(Send(hwnd, 904, LM_QUERYITEMCOUNT, MPVOID, MPVOID), 4);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), LIT_NONE);
  EXPECT_EQ(Send(hwnd, 904, LM_INSERTITEM, MPFROMSHORT(9), MPFROMP("x")), LIT_ERROR);
  // Inserting before the selection moves it with its item.
  WinSendDlgItemMsg(hwnd, 904, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  EXPECT_EQ(Send(hwnd, 904, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP("First")), 0);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), 2);
  // Given an index, the query looks for the next selected item after it. Only item 2 is selected,
  // so nothing follows.
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, MPFROMSHORT(2), MPVOID), LIT_NONE);
  char buf[4];
  // Gamma is now at index 4, behind the inserted item. The buffer's four bytes include the
  // terminating zero, so three characters are copied and counted, while the length query below
  // still reports all five.
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYITEMTEXT, MPFROM2SHORT(4, sizeof buf), MPFROMP(buf)), 3);
  EXPECT_STREQ(buf, "Gam");
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(4), MPVOID), 5);
  // The result is the number of items left, 4 of 5. The deleted item was the selected one, and the
  // selection goes with it instead of passing to a neighbour.
  EXPECT_EQ(Send(hwnd, 904, LM_DELETEITEM, MPFROMSHORT(2), MPVOID), 4);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), LIT_NONE);
}

// ---- Check boxes --------------------------------------------------------------------------

TEST_F(DialogTest, CheckBox) {
  s.Start();
  HWND hwnd = Load();
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 0);
  EXPECT_EQ(Send(hwnd, 905, BM_SETCHECK, MPFROMSHORT(1), MPVOID), 0);  // the previous state
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 1);
  os2::pm::Dialog& d = Model(hwnd);
  // Keys go to the control with the focus, so the box must have it before the space can toggle it
  // from 1 to 0.
  os2::pm::UserFocus(d, d.IndexOf(905), false);
  os2::pm::UserKey(d, {os2::pm::Key::Char, ' '});
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 0);
}

TEST_F(DialogTest, CheckActionClicksOnlyWhenTheStateDiffers) {
  EXPECT_EQ(Play("check 905 on\ncheck 905 on\npress 906\n"), 906u);
  // The box starts unchecked. If the second action clicked as well, it would switch the box off
  // again and the transcript would show 0.
  EXPECT_NE(s.Transcript().find("\"905\":1"), std::string::npos);
}

}  // namespace

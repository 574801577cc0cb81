// The dialog model with the headless back end: what the controls do with the user's actions and
// the program's messages, what the dialog procedure hears and in which order, and the transcript.
#include "os2/pm/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <iterator>

#include "os2/pm/keyboard.h"
#include "os2/pm/resource.h"
#include "os2/pm/transcript.h"
#include "os2/pm/window_registry.h"
#include "tests/support/pmtest.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::kNoId;
using pmtest::Session;
using Lines = std::vector<std::string>;

constexpr ULONG kField = ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Tab stops 902..908 in this order; the buttons form the last group.
const os2::pm::ControlTemplate kItems[] = {
    {ControlClass::Static, "Label", kNoId, 8, 100, 40, 8, SS_TEXT | WS_GROUP | WS_VISIBLE},
    {ControlClass::Static, "Status", 901, 8, 90, 40, 8, SS_TEXT | WS_VISIBLE},
    {ControlClass::EntryField, "", 902, 52, 100, 80, 8, kField},
    {ControlClass::EntryField, "", 903, 52, 90, 80, 8, kField | ES_UNREADABLE},
    {ControlClass::ComboBox, "", 904, 52, 50, 80, 32, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Flag", 905, 8, 40, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "~OK", 906, 8, 8, 40, 14, kPush | BS_DEFAULT | WS_GROUP},
    {ControlClass::Button, "Cancel", 907, 60, 8, 40, 14, kPush},
    {ControlClass::Button, "Help", 908, 112, 8, 40, 14, kPush | BS_HELP},
};
const os2::pm::DialogTemplate kDialog = {900, "Test Dialog", 437, 10, 10, 160, 120,
                                         FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE, kNoId,
                                         kItems, std::size(kItems)};
const os2::pm::DialogResource kDialogRes(kDialog);

const os2::pm::ControlTemplate kBadItems[] = {
    {ControlClass::ComboBox, "", 1, 8, 8, 40, 30, CBS_DROPDOWN | WS_VISIBLE},
};
const os2::pm::DialogTemplate kBadDialog = {901, "Bad", 437, 0, 0, 100, 50, 0, WS_VISIBLE, kNoId, kBadItems, 1};
const os2::pm::DialogResource kBadDialogRes(kBadDialog);

// What the dialog procedure heard, one line a message, and what a test adds to its behaviour.
Lines gHeard;
std::function<bool(HWND, ULONG, MPARAM, MPARAM)> gExtra;  // true: handled, returns 0

std::string Describe(ULONG msg, MPARAM mp1, MPARAM mp2) {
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

MRESULT TestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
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

MPARAM Short(LONG v) { return MPFROMSHORT(static_cast<USHORT>(v)); }

// ---- Entry fields ---------------------------------------------------------------------------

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
    local.Start("type 902 old\ntype 902 " + c.typed + "\npress 906\n");
    gExtra = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
      if (msg == WM_INITDLG && c.limit != 5)
        WinSendDlgItemMsg(hwnd, 902, EM_SETTEXTLIMIT, MPFROMSHORT(static_cast<USHORT>(c.limit < 0 ? 32 : c.limit)), MPVOID);
      return false;
    };
    HWND hwnd = Load();
    EXPECT_EQ(WinProcessDlg(hwnd), 906u);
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
  os2::pm::UserFocus(d, d.IndexOf(902), false);
  os2::pm::UserKey(d, {os2::pm::Key::End, 0});
  os2::pm::UserKey(d, {os2::pm::Key::Char, 'K'});
  os2::pm::UserKey(d, {os2::pm::Key::Backspace, 0});
  EXPECT_EQ(Text(hwnd, 902), "ABCDEFGHI");
  EXPECT_EQ(Send(hwnd, 902, EM_QUERYCHANGED, MPVOID, MPVOID), 1);
  EXPECT_EQ(Send(hwnd, 902, EM_QUERYCHANGED, MPVOID, MPVOID), 0);
}

TEST_F(DialogTest, UnreadableFieldIsMaskedEverywhereButForTheProgram) {
  std::string seen;
  gExtra = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 906) seen = Text(hwnd, 903);
    return false;
  };
  s.Set("OS2_TRACE", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play("type 903 hunter2\npress 906\n"), 906u);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen, "hunter2");
  EXPECT_EQ(s.Transcript().find("hunter2"), std::string::npos);
  EXPECT_NE(s.Transcript().find("\"903\":\"*******\""), std::string::npos);
  EXPECT_EQ(trace.find("hunter2"), std::string::npos);
  EXPECT_NE(trace.find("WinQueryWindowText"), std::string::npos);
}

// ---- Combination boxes ------------------------------------------------------------------------

TEST_F(DialogTest, ListNotificationsComeAsPresentationManagerSendsThem) {
  struct Case {
    const char* name;
    std::string script;
    std::function<void(HWND)> program;  // run after WM_INITDLG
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
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
         WinSetDlgItemText(h, 904, "Zeta");
       },
       {"CONTROL 904 1", "CONTROL 904 1"}, 0, "Zeta"},
      {"deselecting all keeps the text", "",
       [](HWND h) {
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(3), MPFROMLONG(TRUE));
         WinSendDlgItemMsg(h, 904, LM_SELECTITEM, Short(LIT_NONE), MPFROMLONG(FALSE));
       },
       {"CONTROL 904 1"}, LIT_NONE, "Gamma"},
      {"an index outside the list changes nothing", "",
       [](HWND h) { EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(h, 904, LM_SELECTITEM, MPFROMSHORT(4), MPFROMLONG(TRUE))), 0u); },
       {}, LIT_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gHeard.clear();
    Session local;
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
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CBN_SHOWLIST) {
      WinSendDlgItemMsg(hwnd, 904, LM_SELECTITEM, Short(LIT_NONE), MPFROMLONG(FALSE));
      WinSendDlgItemMsg(hwnd, 904, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP("Omega"));
    }
    return false;
  };
  s.Start("select 904 Omega\npress 906\n");
  HWND hwnd = Load();
  WinSendDlgItemMsg(hwnd, 904, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  WinProcessDlg(hwnd);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), 0);
  EXPECT_EQ(Text(hwnd, 904), "Omega");
}

TEST_F(DialogTest, ListMessages) {
  s.Start();
  HWND hwnd = Load();  // Alpha, Beta, beta, Gamma
  auto search = [&](USHORT flags, LONG start, const char* text) {
    return Send(hwnd, 904, LM_SEARCHSTRING, MPFROM2SHORT(flags, static_cast<USHORT>(start)), MPFROMP(text));
  };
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
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, MPFROMSHORT(2), MPVOID), LIT_NONE);
  char buf[4];
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYITEMTEXT, MPFROM2SHORT(4, sizeof buf), MPFROMP(buf)), 3);
  EXPECT_STREQ(buf, "Gam");
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(4), MPVOID), 5);
  EXPECT_EQ(Send(hwnd, 904, LM_DELETEITEM, MPFROMSHORT(2), MPVOID), 4);
  EXPECT_EQ(Send(hwnd, 904, LM_QUERYSELECTION, Short(LIT_FIRST), MPVOID), LIT_NONE);
}

TEST_F(DialogTest, ScriptCannotSelectAnItemThatIsNotThere) {
  EXPECT_EQ(Play("select 904 beta\nselect 904 Delta\npress 906\n"), 2u);
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"dialog 900", "script-error 2 list 904 has no item \"Delta\"", "dismiss 900 2"}));
}

// ---- Check boxes and buttons -------------------------------------------------------------------

TEST_F(DialogTest, CheckBox) {
  s.Start();
  HWND hwnd = Load();
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 0);
  EXPECT_EQ(Send(hwnd, 905, BM_SETCHECK, MPFROMSHORT(1), MPVOID), 0);  // the previous state
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 1);
  os2::pm::Dialog& d = Model(hwnd);
  os2::pm::UserFocus(d, d.IndexOf(905), false);
  os2::pm::UserKey(d, {os2::pm::Key::Char, ' '});
  EXPECT_EQ(Send(hwnd, 905, BM_QUERYCHECK, MPVOID, MPVOID), 0);
}

TEST_F(DialogTest, CheckActionClicksOnlyWhenTheStateDiffers) {
  EXPECT_EQ(Play("check 905 on\ncheck 905 on\npress 906\n"), 906u);
  EXPECT_NE(s.Transcript().find("\"905\":1"), std::string::npos);
}

// ---- Keyboard -------------------------------------------------------------------------------

TEST_F(DialogTest, TabOrderAndArrowsFollowTheTemplate) {
  using os2::pm::Key;
  struct Step {
    Key key;
    USHORT focus;
  } steps[] = {
      {Key::Tab, 903},     {Key::Tab, 904},     {Key::Tab, 905},     {Key::Tab, 906},
      {Key::Tab, 907},     {Key::Tab, 908},     {Key::Tab, 902},     // around
      {Key::BackTab, 908}, {Key::BackTab, 907},
      {Key::Down, 908},    {Key::Down, 906},    {Key::Up, 908},      // the buttons' group wraps
      {Key::Right, 906},   {Key::Left, 908},
      {Key::Tab, 902},     {Key::Down, 903},    {Key::Up, 902},      // the first group
  };
  s.Start();
  HWND hwnd = Load();
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hwnd, 902));  // the first tab stop
  os2::pm::Dialog& d = Model(hwnd);
  int i = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    os2::pm::UserKey(d, {st.key, 0});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hwnd, st.focus));
  }
}

TEST_F(DialogTest, EnterEscAndCloseSendWhatTheDialogProcedureExpects) {
  struct Case {
    const char* name;
    std::string script;
    ULONG result;
    Lines heard;  // COMMAND, SYSCOMMAND and CLOSE messages
  } cases[] = {
      {"Enter in a field presses the default button", "type 902 ab\nkey enter\n", 906, {"COMMAND 906 src 1"}},
      {"Enter on a push button presses it", "key backtab\nkey backtab\nkey enter\n", 907, {"COMMAND 907 src 1"}},
      {"Enter in an open list picks, not the default", "select 904 Gamma\nkey enter\n", 906, {"COMMAND 906 src 1"}},
      {"Esc cancels", "key esc\n", DID_CANCEL, {"COMMAND 2 src 3"}},
      {"Close goes through WM_CLOSE", "close\n", DID_CANCEL, {"SYSCOMMAND 32772", "CLOSE", "COMMAND 2 src 0"}},
      {"the end of the script closes", "", DID_CANCEL, {"SYSCOMMAND 32772", "CLOSE", "COMMAND 2 src 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gHeard.clear();
    Session local;
    local.Start(c.script);
    HWND hwnd = Load();
    EXPECT_EQ(WinProcessDlg(hwnd), c.result);
    Lines heard;
    for (const std::string& h : gHeard) {
      if (h.rfind("COMMAND", 0) == 0 || h.rfind("SYSCOMMAND", 0) == 0 || h == "CLOSE") heard.push_back(h);
    }
    EXPECT_EQ(heard, c.heard);
    WinDestroyWindow(hwnd);
  }
}

TEST_F(DialogTest, MnemonicPressesItsButton) {
  s.Start();
  HWND hwnd = Load();
  os2::pm::Dialog& d = Model(hwnd);
  os2::pm::UserKey(d, {os2::pm::Key::Mnemonic, 'o'});
  EXPECT_TRUE(d.dismissed);
  EXPECT_EQ(d.result, 906u);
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

// ---- Loading and dismissing ---------------------------------------------------------------------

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
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"focus 903", "dialog 900", "dismiss 900 906"}));
}

TEST_F(DialogTest, LoadFailsForUnknownOrUnsupportedTemplates) {
  s.Start();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 4242, nullptr), 0u);
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 901, nullptr), 0u);
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 77, 900, nullptr), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no dialog template 4242"), std::string::npos);
  EXPECT_NE(err.find("CBS_DROPDOWNLIST"), std::string::npos);
  EXPECT_TRUE(gHeard.empty());
  EXPECT_EQ(WinProcessDlg(12345), DID_ERROR);
}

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
    EXPECT_EQ(h >> 10, static_cast<HWND>(::getpid()));
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  HWND control = WinWindowFromID(a, 902);
  EXPECT_TRUE(WinDestroyWindow(a));
  EXPECT_EQ(Heard("DESTROY"), Lines{"DESTROY"});
  EXPECT_FALSE(WinSetWindowText(control, "x"));
  EXPECT_FALSE(WinDestroyWindow(a));
  EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, 900), b);
}

TEST_F(DialogTest, DestroyedAgainWhileItHearsWmDestroy) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    if (msg == WM_DESTROY) {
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

TEST_F(DialogTest, WithoutQueueThereAreNoWindows) {
  s.Set("OS2_PM", "script");
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 900, nullptr), 0u);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "t", "c", 0, MB_OK), MBID_ERROR);
  testing::internal::GetCapturedStderr();
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  EXPECT_NE(hmq, 0u);
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u);  // one queue a thread
  EXPECT_TRUE(WinDestroyMsgQueue(hmq));
  EXPECT_TRUE(WinTerminate(hab));
  EXPECT_FALSE(WinTerminate(hab));
}

// ---- Message boxes ----------------------------------------------------------------------------

TEST_F(DialogTest, MessageBoxes) {
  s.Start();
  HWND hwnd = Load();
  struct Case {
    HWND owner;
    ULONG style;
    ULONG result;
    const char* event;  // "" when none is written
  } cases[] = {
      {hwnd, MB_OK | MB_ERROR | MB_MOVEABLE, MBID_OK, "\"style\":16448,\"owner\":900"},
      {WinWindowFromID(hwnd, 902), MB_OK | MB_WARNING | MB_MOVEABLE, MBID_OK, "\"style\":16416,\"owner\":900"},
      {HWND_DESKTOP, MB_OK | MB_INFORMATION | MB_MOVEABLE, MBID_OK, "\"style\":16432,\"owner\":\"desktop\""},
      {NULLHANDLE, MB_OK, MBID_OK, "\"style\":0,\"owner\":\"desktop\""},
      {hwnd, 0x0001u /* OK and Cancel */, MBID_ERROR, ""},
      {hwnd, 0x0010u /* a query icon */, MBID_ERROR, ""},
  };
  testing::internal::CaptureStderr();
  std::size_t seen = s.Events().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, c.owner, "Text", "Title", 0, c.style), c.result);
    Lines events = s.Events();
    if (*c.event) {
      ASSERT_EQ(events.size(), seen + 1);
      EXPECT_EQ(events.back(), std::string("{\"ev\":\"msgbox\",\"title\":\"Title\",\"text\":\"Text\",") + c.event + "}");
    } else {
      EXPECT_EQ(events.size(), seen);
    }
    seen = events.size();
  }
  testing::internal::GetCapturedStderr();
}

// ---- Transcript -------------------------------------------------------------------------------

TEST_F(DialogTest, TranscriptLinesAreExact) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_INITDLG) {
      WinSetDlgItemText(hwnd, 901, "caf\x82 \"quoted\"\\");
    } else if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 906) {
      WinMessageBox(HWND_DESKTOP, hwnd, "line one\nline two", "Installation Warning", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, 902));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Play("# a comment\n\ntype 902 ab\ntype 903 xyz\nselect 904 Beta\ncheck 905 on\npress 906\n"), DID_CANCEL);
  const std::string initial =
      "{\"901\":\"caf\\u0082 \\\"quoted\\\"\\\\\",\"902\":\"\",\"903\":\"\","
      "\"904\":{\"text\":\"\",\"selected\":-1,\"items\":[\"Alpha\",\"Beta\",\"beta\",\"Gamma\"]},\"905\":0}";
  const std::string final =
      "{\"901\":\"caf\\u0082 \\\"quoted\\\"\\\\\",\"902\":\"ab\",\"903\":\"***\","
      "\"904\":{\"text\":\"Beta\",\"selected\":1,\"items\":[\"Alpha\",\"Beta\",\"beta\",\"Gamma\"]},\"905\":1}";
  EXPECT_EQ(s.Events(), (Lines{
                            "{\"ev\":\"dialog\",\"id\":900,\"title\":\"Test Dialog\",\"state\":" + initial + "}",
                            // What the script's line 7 led to names the line.
                            "{\"ev\":\"msgbox\",\"title\":\"Installation Warning\",\"text\":\"line one\\nline two\","
                            "\"style\":16416,\"owner\":900,\"line\":7}",
                            "{\"ev\":\"focus\",\"id\":902,\"line\":7}",
                            "{\"ev\":\"script-end\"}",
                            "{\"ev\":\"dismiss\",\"id\":900,\"result\":2,\"state\":" + final + "}",
                        }));
}

TEST(JsonString, EachByteIsTheCharacterOfTheSameNumber) {
  struct Case {
    std::string bytes, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("\x80\xe9\xff", 3), "\"\\u0080\\u00e9\\u00ff\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::pm::JsonString(c.bytes), c.json) << c.json;
}

// ---- Scripts --------------------------------------------------------------------------------

TEST_F(DialogTest, ScriptErrorsNameTheLineAndEndTheScript) {
  struct Case {
    std::string script, error;
  } cases[] = {
      {"tipe 902 x", "script-error 1 unknown action \"tipe\""},
      {"# comment\n\npress 999", "script-error 3 control 999 is not in dialog 900"},
      {"type 904 x", "script-error 1 control 904 is not an entry field"},
      {"select 902 x", "script-error 1 control 902 is not a list"},
      {"check 906 on", "script-error 1 control 906 is not a check box"},
      {"press 905", "script-error 1 control 905 is not a push button"},
      {"press 901", "script-error 1 control 901 cannot be used (hidden, disabled or static)"},
      {"type 902 a\tb", "script-error 1 the text for control 902 holds a control character"},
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

TEST_F(DialogTest, UnreadableScriptMakesInitialisationFail) {
  s.Set("OS2_PM_SCRIPT", s.dir() + "/missing.txt");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinInitialize(0), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read the script"), std::string::npos);
  s.Set("OS2_PM", "bogus");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinInitialize(0), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("names no back end"), std::string::npos);
  s.Set("OS2_PM", "none");
  EXPECT_EQ(WinInitialize(0), 0u);
}

// ---- Posted messages ----------------------------------------------------------------------------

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
  EXPECT_EQ(WinProcessDlg(hwnd), 77u);
  EXPECT_FALSE(WinPostMsg(0, WM_COMMAND, MPVOID, MPVOID));
  EXPECT_FALSE(WinPostMsg(HWND_DESKTOP, WM_COMMAND, MPVOID, MPVOID));
}

}  // namespace

// Help instances: the record, the tables among the resources, and what a help request shows.
#include "os2/help/help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "os2/help/helptable.h"
#include "os2/pm/resource.h"
#include "tests/support/pmtest.h"

namespace {

using os2::pm::ControlClass;
using Lines = std::vector<std::string>;

constexpr ULONG kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// The order sets the Tab path the scripts count on: focus starts on 961, Tab goes to 962 and then
// 963, and Backtab from 961 wraps round to the Help button 964.
const os2::pm::ControlTemplate kItems[] = {
    {ControlClass::EntryField, "", 961, 8, 60, 80, 8, ES_MARGIN | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::EntryField, "", 962, 8, 50, 80, 8, ES_MARGIN | WS_TABSTOP | WS_VISIBLE},  // not in the subtable
    {ControlClass::EntryField, "", 963, 8, 40, 80, 8, ES_MARGIN | WS_TABSTOP | WS_VISIBLE},  // its panel is missing
    {ControlClass::Button, "OK", 965, 8, 8, 40, 14, kPush | BS_DEFAULT | WS_GROUP},
    {ControlClass::Button, "Help", 964, 60, 8, 40, 14, kPush | BS_HELP},
};
const os2::pm::DialogTemplate kDialog = {960, "Help Test", 437, 0, 0, 120, 80, FCF_TITLEBAR, WS_VISIBLE,
                                         os2::pm::kNoId, kItems, std::size(kItems)};
const os2::pm::DialogResource kDialogRes(kDialog);

// Window 960 takes subtable 960 and extended panel 970. In the subtable, 962 is left out so that
// it falls back to 970, and 963 points to panel 973, which kLibrary does not define.
const os2::help::HelpItem kTable[] = {{960, 960, 970}};
const os2::help::HelpSubItem kSubTable[] = {{961, 971}, {963, 973}, {964, 960}};
const os2::help::HelpTableResource kTableRes({960, kTable, std::size(kTable)});
const os2::help::HelpSubTableResource kSubTableRes({960, kSubTable, std::size(kSubTable)});

// A table whose item names a subtable that the program does not have.
const os2::help::HelpItem kOrphanTable[] = {{960, 4444, 970}};
// Registered under 966, but its item is still for window 960. The lookup therefore finds the item
// and fails at the subtable, not earlier.
const os2::help::HelpTableResource kOrphanRes({966, kOrphanTable, std::size(kOrphanTable)});

const char kLibrary[] =
    "KVHLP 1\n"
    ":panel 960 The help button\nIts text.\n"
    ":panel 970 The dialog\nIts text.\n"
    ":panel 971 First field\nIts text.\n";

// Last code that Proc got with HM_ERROR; 0 means that none came. It is global because a dialog
// procedure has no access to the fixture, so it must be reset before each run that checks it.
ULONG gHelpError = 0;

// Notes the error code on its way and still passes the message on, so the dialog keeps its default
// behaviour.
MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == HM_ERROR) gHelpError = LONGFROMMP(mp1);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global outlives a test, so a code left by an earlier one would show up here.
    gHelpError = 0;
    pmtest::WriteFile(s.dir() + "/root/c/KVRIHPLB.HLP", kLibrary);
  }
  // A valid record that tests then spoil in one place. The zeroed rest matters: a module handle
  // other than NULLHANDLE would be refused for a resource-form table, and a tutorial, accelerator
  // table or action bar would print a message.
  HELPINIT Init(PHELPTABLE table = HelpTableFromId(960), const char* library = "C:\\KVRIHPLB.HLP") {
    HELPINIT hi;
    std::memset(&hi, 0, sizeof hi);
    hi.cb = os2::help::kHelpInitRecordSize;
    hi.phtHelpTable = table;
    hi.pszHelpWindowTitle = const_cast<char*>("Help - Test");
    hi.fShowPanelId = CMIC_HIDE_PANEL_ID;
    hi.pszHelpLibraryName = const_cast<char*>(library);
    return hi;
  }
  // Runs dialog 960 with a help instance made from init and the script; the events.
  Lines Run(const std::string& script, HELPINIT init) {
    s.Start(script);
    // The dialog is loaded but not yet processed, because the association needs its handle and
    // must be in place before the script's first key.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Proc, NULLHANDLE, 960, nullptr);
    HWND help = WinCreateHelpInstance(s.hab(), &init);
    EXPECT_NE(help, 0u);
    EXPECT_EQ(init.ulReturnCode, 0u);
    EXPECT_TRUE(WinAssociateHelpInstance(help, dlg));
    WinProcessDlg(dlg);
    // Destroying the instance also drops its associations, so the dialog is already without help
    // when its window goes.
    WinDestroyHelpInstance(help);
    WinDestroyWindow(dlg);
    return pmtest::ShortEvents(s);
  }
  // GoogleTest builds a new fixture object for each test, so sessions and their directories are
  // not shared between tests.
  pmtest::Session s;
};

// Follows OnHelpRequest from the focused control to a panel. With one Tab the focus is on 962,
// which has no subtable entry, so 970 shows. With two it is on 963, whose panel 973 is not in the
// library, so HM_ERROR comes instead of a window.
TEST_F(HelpTest, RequestShowsThePanelOfTheFocusedControl) {
  struct Case {
    const char* name;
    std::string script;
    Lines help;  // the help events
    ULONG error;
  } cases[] = {
      {"F1 on a control of the subtable", "key f1\n", {"help 971"}, 0},
      {"F1 on a control outside it: the extended help", "key tab\nkey f1\n", {"help 970"}, 0},
      {"the help button: help for the control the user is on", "press 964\n", {"help 971"}, 0},
      {"the help button with the focus on it", "key backtab\nkey enter\n", {"help 960"}, 0},
      {"a panel the library lacks", "key tab\nkey tab\nkey f1\n", {}, HMERR_PANEL_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gHelpError = 0;
    // Every case has its own script and so its own session; the fixture's session is never started
    // here, and the library has to be written again.
    pmtest::Session local;
    pmtest::WriteFile(local.dir() + "/root/c/KVRIHPLB.HLP", kLibrary);
    local.Start(c.script);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Proc, NULLHANDLE, 960, nullptr);
    HELPINIT init = Init();
    HWND help = WinCreateHelpInstance(local.hab(), &init);
    ASSERT_TRUE(WinAssociateHelpInstance(help, dlg));
    EXPECT_EQ(WinProcessDlg(dlg), DID_CANCEL);  // the dialog goes on after help; the script's end closes it
    Lines events;
    for (const std::string& e : pmtest::ShortEvents(local)) {
      // rfind with position 0 matches at the start alone, which drops events such as "dialog 960"
      // and "script-end".
      if (e.rfind("help", 0) == 0) events.push_back(e);
    }
    EXPECT_EQ(events, c.help);
    EXPECT_EQ(gHelpError, c.error);
    WinDestroyHelpInstance(help);
    WinDestroyWindow(dlg);
  }
}

TEST_F(HelpTest, TableInMemoryWorksAsTheResourceForm) {
  // The leading 2 is the item size in USHORTs, then come the pairs 961 to 971 and 964 to 960, and
  // the 0 ends the list. Without that 0 the copy would run past the array.
  USHORT sub[] = {2, 961, 971, 964, 960, 0};
  HELPTABLE table[] = {{960, sub, 970}, {0, nullptr, 0}};
  EXPECT_EQ(Run("key f1\nkey tab\nkey f1\n", Init(table)),
            (Lines{"dialog 960", "help 971", "help 970", "script-end", "dismiss 960 2"}));
}

TEST_F(HelpTest, WithoutAnInstanceThereIsNoHelp) {
  s.Start("key f1\npress 964\n");
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Proc, NULLHANDLE, 960, nullptr);
  HELPINIT init = Init();
  HWND help = WinCreateHelpInstance(s.hab(), &init);
  ASSERT_TRUE(WinAssociateHelpInstance(help, dlg));
  // This also removes the association, so the later F1 and Help button find no instance. That case
  // is silent: no help window and no HM_ERROR. The second call returns FALSE because the handle is
  // no longer known.
  EXPECT_TRUE(WinDestroyHelpInstance(help));
  EXPECT_FALSE(WinDestroyHelpInstance(help));
  WinProcessDlg(dlg);
  EXPECT_EQ(pmtest::ShortEvents(s), (Lines{"dialog 960", "script-end", "dismiss 960 2"}));
  EXPECT_EQ(gHelpError, 0u);
}

TEST_F(HelpTest, InitialisationRecord) {
  pmtest::WriteFile(s.dir() + "/root/c/BAD.HLP", "KVHLP 1\ntext before any panel\n");
  // instance and rc are separate expectations: a bad size or table gives no instance, while a
  // library that fails to load still gives one, with the reason in ulReturnCode.
  struct Case {
    const char* name;
    std::function<void(HELPINIT&)> change;
    bool instance;
    ULONG rc;
  } cases[] = {
      {"as the exits fill it", [](HELPINIT&) {}, true, NO_ERROR},
      {"cb of the whole structure", [](HELPINIT& h) { h.cb = sizeof(HELPINIT); }, true, NO_ERROR},
      {"cb of another size", [](HELPINIT& h) { h.cb = 40; }, false, ERROR_INVALID_PARAMETER},
      {"library on no drive", [](HELPINIT& h) { h.pszHelpLibraryName = const_cast<char*>("Z:\\INSTTEMP.KVR\\KVRIHPLB.HLP"); },
       true, HMERR_OPEN_LIB_FILE},
      {"no library named", [](HELPINIT& h) { h.pszHelpLibraryName = nullptr; }, true, HMERR_OPEN_LIB_FILE},
      {"library that is not one", [](HELPINIT& h) { h.pszHelpLibraryName = const_cast<char*>("C:\\BAD.HLP"); }, true,
       HMERR_READ_LIB_FILE},
      {"help table the program lacks", [](HELPINIT& h) { h.phtHelpTable = HelpTableFromId(1234); }, false,
       HMERR_HELPTABLE_UNDEFINE},
      {"no help table", [](HELPINIT& h) { h.phtHelpTable = nullptr; }, false, HMERR_HELPTABLE_UNDEFINE},
      {"table of another module", [](HELPINIT& h) { h.hmodHelpTableModule = 5; }, false, HMERR_LOAD_DLL},
  };
  s.Start();
  // A library that opens but does not parse is reported on standard error; one that cannot be
  // opened goes to the trace at most.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HELPINIT hi = Init();
    // A value that no case expects, so that NO_ERROR afterwards proves the call wrote the field.
    hi.ulReturnCode = 0xABCD;
    c.change(hi);
    HWND help = WinCreateHelpInstance(s.hab(), &hi);
    EXPECT_EQ(help != 0, c.instance);
    EXPECT_EQ(hi.ulReturnCode, c.rc);
    if (help != 0) {
      EXPECT_TRUE(WinDestroyHelpInstance(help));
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("BAD.HLP: line 2: text before the first :panel"), std::string::npos);
  HELPINIT hi = Init();
  EXPECT_EQ(WinCreateHelpInstance(0, &hi), 0u);
  EXPECT_EQ(WinCreateHelpInstance(s.hab(), nullptr), 0u);
}

// Item 960 of table 966 names subtable 4444, which is not registered. The table is accepted at
// creation, and the error comes with the request, even though the item has an extended panel.
TEST_F(HelpTest, SubtableTheProgramLacksIsAHelpError) {
  EXPECT_EQ(Run("key f1\n", Init(HelpTableFromId(966))), (Lines{"dialog 960", "script-end", "dismiss 960 2"}));
  EXPECT_EQ(gHelpError, HMERR_HELPSUBITEM_NOT_FOUND);
}

TEST_F(HelpTest, AssociationNeedsAnInstanceAndADialog) {
  s.Start();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Proc, NULLHANDLE, 960, nullptr);
  HELPINIT init = Init();
  HWND help = WinCreateHelpInstance(s.hab(), &init);
  // Refused in turn: a control instead of a dialog, a handle that names no window, and a dialog
  // handle given as the instance.
  EXPECT_FALSE(WinAssociateHelpInstance(help, WinWindowFromID(dlg, 961)));
  EXPECT_FALSE(WinAssociateHelpInstance(help, 12345));
  EXPECT_FALSE(WinAssociateHelpInstance(dlg, dlg));
  EXPECT_TRUE(WinAssociateHelpInstance(help, dlg));
  EXPECT_TRUE(WinAssociateHelpInstance(NULLHANDLE, dlg));  // takes the help away again
  EXPECT_TRUE(WinDestroyHelpInstance(help));
}

}  // namespace

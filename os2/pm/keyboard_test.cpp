// The keyboard in a dialog: which keys the focused control takes, and what the others do.
#include "os2/pm/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::Session;
using pmtest::gHeard;

// An open list takes every key but those that leave it (Tab, Shift+Tab, F1, Alt+F4), which
// close it on their way and then do what they do elsewhere.
TEST_F(DialogTest, OpenListTakesEveryKeyButThoseThatLeaveIt) {
  using os2::pm::Key;
  struct Case {
    const char* name;
    os2::pm::KeyEvent key;
    bool open;          // the list is still down
    LONG highlight;     // the highlighted item afterwards, while it is down
    USHORT focus;       // the control with the focus afterwards (0: the dialog is dismissed)
    const char* heard;  // the last message the dialog procedure heard
  } cases[] = {
      {"Down moves the highlight", {Key::Down, 0}, true, 1, 904, "CONTROL 904 4"},
      {"a letter moves to its item", {Key::Char, 'g'}, true, 3, 904, "CONTROL 904 4"},
      {"a mnemonic letter is the list's", {Key::Mnemonic, 'o'}, true, 0, 904, "CONTROL 904 4"},
      {"Left does nothing", {Key::Left, 0}, true, 0, 904, "CONTROL 904 4"},
      {"Enter picks the item", {Key::Enter, 0}, false, 0, 904, "CONTROL 904 1"},
      {"Esc closes the list only", {Key::Esc, 0}, false, 0, 904, "CONTROL 904 4"},
      {"Tab closes it and moves on", {Key::Tab, 0}, false, 0, 905, "CONTROL 904 4"},
      {"Shift+Tab closes it and moves back", {Key::BackTab, 0}, false, 0, 903, "CONTROL 904 4"},
      {"F1 closes it and asks for help", {Key::F1, 0}, false, 0, 904, "HELP"},
      {"Alt+F4 closes it and the dialog", {Key::Close, 0}, false, 0, 0, "COMMAND 2 src 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gHeard.clear();
    Session local;
    local.Start();
    HWND hwnd = Load();
    os2::pm::Dialog& d = Model(hwnd);
    int list = d.IndexOf(904);
    os2::pm::UserFocus(d, list, false);
    os2::pm::UserKey(d, {Key::OpenList, 0});
    ASSERT_TRUE(d.controls[list].listOpen);
    os2::pm::UserKey(d, c.key);
    EXPECT_EQ(d.controls[list].listOpen, c.open);
    if (c.open) {
      EXPECT_EQ(d.controls[list].highlight, c.highlight);
    }
    if (c.focus != 0) {
      EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hwnd, c.focus));
    }
    EXPECT_EQ(d.dismissed, c.focus == 0);
    EXPECT_EQ(gHeard.back(), c.heard);
    WinDestroyWindow(hwnd);
  }
}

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

}  // namespace

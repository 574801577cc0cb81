// The dialog's keys: Tab order, groups, Enter on the default button, Esc, F1, Alt+F4 and
// mnemonics, once the focused control has declined the key.
#include "os2/pm/keyboard.h"

#include <cctype>
#include <string>

#include "os2/pm/controls.h"
#include "os2/pm/dialog.h"

namespace os2::pm {

namespace {

// The next control that can take the focus by Tab (dir +1) or Shift+Tab (dir -1).
int NextTabStop(const Dialog& dlg, int from, int dir) {
  int n = static_cast<int>(dlg.controls.size());
  if (n == 0) return -1;
  // Without a focus, Tab starts at the first control and Shift+Tab at the last.
  int i = from >= 0 ? from : (dir > 0 ? n - 1 : 0);
  for (int step = 0; step < n; ++step) {
    i = ((i + dir) % n + n) % n;
    const Control& c = dlg.controls[i];
    if (c.Focusable() && c.TabStop()) return i;
  }
  return from;
}

// The group of a control: from the nearest control at or before it that starts a group, up to
// the control before the next one that starts a group.
void GroupOf(const Dialog& dlg, int index, int& first, int& last) {
  int n = static_cast<int>(dlg.controls.size());
  first = index;
  while (first > 0 && !dlg.controls[first].StartsGroup()) --first;
  last = index + 1;
  while (last < n && !dlg.controls[last].StartsGroup()) ++last;
  --last;
}

// The arrow keys move inside the group, wrapping around at its ends.
int NextInGroup(const Dialog& dlg, int from, int dir) {
  if (from < 0) return NextTabStop(dlg, from, dir);
  int first, last;
  GroupOf(dlg, from, first, last);
  int size = last - first + 1;
  int i = from;
  for (int step = 1; step < size; ++step) {
    i = first + ((i - first + dir) % size + size) % size;
    if (dlg.controls[i].Focusable()) return i;
  }
  return from;
}

// The button whose text marks ch with '~'; -1 when none does.
int MnemonicControl(const Dialog& dlg, unsigned char ch) {
  int want = std::tolower(ch);
  for (std::size_t i = 0; i < dlg.controls.size(); ++i) {
    const Control& c = dlg.controls[i];
    if (!c.Focusable() || c.cls != ControlClass::Button) continue;
    std::size_t t = c.text.find('~');
    if (t != std::string::npos && t + 1 < c.text.size() &&
        std::tolower(static_cast<unsigned char>(c.text[t + 1])) == want)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void UserKey(Dialog& dlg, const KeyEvent& k) {
  if (dlg.dismissed || dlg.destroyed) return;
  int f = dlg.focus;
  Control* c = dlg.Focused();
  if (c == nullptr) f = -1;

  // The focused control first, when it wants the key. A key it leaves to the dialog takes
  // its open list up first.
  if (c != nullptr) {
    if (ControlWantsKey(*c, k)) {
      ControlKey(dlg, f, k);
      return;
    }
    ControlLeavesKey(*c);
  }

  switch (k.key) {
    case Key::Tab:
      MoveFocus(dlg, NextTabStop(dlg, f, +1), true);
      return;
    case Key::BackTab:
      MoveFocus(dlg, NextTabStop(dlg, f, -1), true);
      return;
    case Key::Up:
    case Key::Left:
      MoveFocus(dlg, NextInGroup(dlg, f, -1), true);
      return;
    case Key::Down:
    case Key::Right:
      MoveFocus(dlg, NextInGroup(dlg, f, +1), true);
      return;
    case Key::Enter: {
      int def = dlg.DefaultButton();
      if (def >= 0 && dlg.controls[def].Focusable()) PressButton(dlg, def);
      return;
    }
    case Key::Esc:
      UserCancel(dlg);
      return;
    case Key::F1:
      SendToDialog(dlg, WM_HELP, MPFROMSHORT(0), CommandSource(CMDSRC_ACCELERATOR));
      return;
    case Key::Close:
      UserClose(dlg);
      return;
    case Key::Mnemonic:
    case Key::Char: {
      // Away from an entry field a letter alone works as its mnemonic.
      int m = MnemonicControl(dlg, k.ch);
      if (m >= 0) UserClick(dlg, m);
      return;
    }
    default:
      return;
  }
}

void UserCancel(Dialog& dlg) {
  if (dlg.dismissed || dlg.destroyed) return;
  for (Control& c : dlg.controls) c.listOpen = false;
  SendToDialog(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), CommandSource(CMDSRC_ACCELERATOR));
}

}  // namespace os2::pm

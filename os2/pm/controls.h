// Internal to os2/pm: the controls of a dialog (static text, entry field, drop-down list
// combination box, check box, push button). For each kind, controls.cpp keeps together its
// window procedure (the EM_*, LM_* and BM_* messages a program sends it), the keys it wants
// while it has the focus and what it does with them, and what a click on it does.
//
// The dialog's keyboard (keyboard.h) asks the focused control whether it wants a key, as a
// dialog manager asks a control for its dialog code; a key the control does not want is the
// dialog's (Tab, the arrows between controls, Enter on the default button, Esc, F1, mnemonics).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "os2/pm/keys.h"
#include "os2/pm/pmdef.h"
#include "os2/pm/resource.h"

namespace os2::pm {

struct Dialog;

inline constexpr LONG kDefaultTextLimit = 32;  // the text limit of a new entry field, as on OS/2
inline constexpr LONG kListPageItems = 8;      // an open list shows up to this many items; PageUp
                                               // and PageDown move by as many

// Clears every byte of the buffer s holds, its spare capacity too, and empties s: the text of
// an entry field may be a secret (kvsecu's security code), and std::string leaves the old bytes
// in a buffer it shortens, and in one it gives up when it grows.
void WipeText(std::string& s);

struct Control {
  Control() = default;
  Control(const Control&) = default;
  Control& operator=(const Control&) = default;
  ~Control() { WipeText(text); }

  HWND hwnd = 0;
  USHORT id = kNoId;
  ControlClass cls = ControlClass::Static;
  ULONG style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  std::string text;  // for a combination box: the text of its entry part
  bool destroyed = false;

  // Entry field.
  LONG limit = kDefaultTextLimit;
  std::size_t cursor = 0;    // insertion point, 0 to text.size()
  std::size_t scroll = 0;    // first character shown (see ScrollToCursor)
  bool selectedAll = false;  // the whole text is selected: typing replaces it
  bool changed = false;      // EM_QUERYCHANGED

  // Combination box (drop-down list).
  std::vector<std::string> items;
  LONG selection = LIT_NONE;
  bool listOpen = false;
  LONG highlight = 0;  // the item under the cursor while the list is open
  LONG listTop = 0;    // first item shown (see ScrollToHighlight)

  // Check box.
  bool checked = false;

  bool IsStatic() const { return cls == ControlClass::Static; }
  bool IsEntry() const { return cls == ControlClass::EntryField; }
  bool IsCombo() const { return cls == ControlClass::ComboBox; }
  bool IsCheckBox() const { return cls == ControlClass::Button && (style & kButtonKindBits) == BS_AUTOCHECKBOX; }
  bool IsPushButton() const { return cls == ControlClass::Button && (style & kButtonKindBits) == BS_PUSHBUTTON; }
  bool IsHelpButton() const { return IsPushButton() && (style & BS_HELP) != 0; }
  bool IsDefault() const { return IsPushButton() && (style & BS_DEFAULT) != 0; }
  bool Unreadable() const { return IsEntry() && (style & ES_UNREADABLE) != 0; }
  bool TabStop() const { return (style & WS_TABSTOP) != 0; }
  bool StartsGroup() const { return (style & WS_GROUP) != 0; }
  // Can take the focus from the keyboard.
  bool Focusable() const {
    return !destroyed && !IsStatic() && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
  }
  // The text as it may be shown or logged: an unreadable field's text as one '*' a character.
  std::string ShownText() const { return Unreadable() ? std::string(text.size(), '*') : text; }
};

// ---- The program's messages ---------------------------------------------------------------

// The window procedure of a control: EM_*, LM_*, BM_* as the controls of this layer know them.
// A message the control does not know returns 0 (and says so in the trace).
MRESULT SendToControl(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2);

// The control's text as the program sets it: a combination box notifies CBN_EFCHANGE. What
// the control held before is cleared from memory.
void SetControlText(Dialog& dlg, int index, const std::string& text);

// ---- The keyboard -------------------------------------------------------------------------

// True when the control wants the key while it has the focus; nothing changes.
bool ControlWantsKey(const Control& c, const KeyEvent& key);
// Plays a key that the control wants.
void ControlKey(Dialog& dlg, int index, const KeyEvent& key);
// The dialog is about to act on a key the focused control did not want: an open list closes
// first (it would not stay open under a help window, nor while the focus moves on).
void ControlLeavesKey(Control& c);

// ---- The user's clicks --------------------------------------------------------------------

// A click on a control: presses a push button, toggles a check box, opens or closes a list.
void UserClick(Dialog& dlg, int index);
// A push button is pressed: WM_COMMAND to the dialog, or WM_HELP for a help button.
void PressButton(Dialog& dlg, int index);
// Drops the list of a combination box down (CBN_SHOWLIST first) or closes it again.
void UserOpenList(Dialog& dlg, int index);
void UserCloseList(Dialog& dlg, int index);
// Picks an item of an open list: it becomes the selection and the entry part's text
// (CBN_EFCHANGE), and the list closes. False for an index outside the list.
bool UserChooseItem(Dialog& dlg, int index, LONG item);

// ---- Scrolling ----------------------------------------------------------------------------

// An entry field shown `columns` characters wide scrolls its text so that the cursor shows.
void ScrollToCursor(Control& c, std::size_t columns);
// An open list shown `rows` items high scrolls so that the highlighted item shows.
void ScrollToHighlight(Control& c, int rows);

}  // namespace os2::pm

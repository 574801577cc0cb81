// The dialog model: dialogs made from templates, their controls, the keyboard as a
// Presentation Manager user knows it, posted messages and the modal loop.
//
// Both back ends drive this model: the terminal with the keys the user presses, the script
// player with the actions of its script. Everything here runs on the program's one thread;
// a dialog procedure may call back into the model from any message it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os2/pm/pm.h"
#include "os2/pm/resource.h"

namespace os2::pm {

class Endpoint;

// The keys the model knows, already freed of terminal encodings.
enum class Key {
  Char,      // a code page 437 character (ch), blank included
  Tab,
  BackTab,   // Shift+Tab
  Enter,
  Esc,
  F1,        // help
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Backspace,
  Delete,
  OpenList,  // Alt+Down or F4: drops a list down or up again
  Close,     // Alt+F4: the system menu's Close
  Mnemonic,  // Alt and a letter (ch): the control whose text marks it with '~'
};

struct KeyEvent {
  Key key = Key::Char;
  unsigned char ch = 0;
};

struct Control {
  HWND hwnd = 0;
  USHORT id = kNoId;
  ControlClass cls = ControlClass::Static;
  ULONG style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  std::string text;  // for a combination box: the text of its entry part
  bool destroyed = false;

  // Entry field.
  LONG limit = 32;           // OS/2's default text limit
  std::size_t cursor = 0;    // insertion point, 0 to text.size()
  std::size_t scroll = 0;    // first character shown (the terminal keeps it up to date)
  bool selectedAll = false;  // the whole text is selected: typing replaces it
  bool changed = false;      // EM_QUERYCHANGED

  // Combination box (drop-down list).
  std::vector<std::string> items;
  LONG selection = LIT_NONE;
  bool listOpen = false;
  LONG highlight = 0;  // the item under the cursor while the list is open
  LONG listTop = 0;    // first item shown (the terminal keeps it up to date)

  // Check box.
  bool checked = false;

  bool IsStatic() const { return cls == ControlClass::Static; }
  bool IsEntry() const { return cls == ControlClass::EntryField; }
  bool IsCombo() const { return cls == ControlClass::ComboBox; }
  bool IsCheckBox() const { return cls == ControlClass::Button && (style & 0x0Fu) == BS_AUTOCHECKBOX; }
  bool IsPushButton() const { return cls == ControlClass::Button && (style & 0x0Fu) == BS_PUSHBUTTON; }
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

struct Dialog {
  HWND hwnd = 0;
  USHORT id = 0;
  std::string title;
  const DialogTemplate* tmpl = nullptr;
  PFNWP proc = nullptr;
  HWND parent = 0;
  HWND owner = 0;
  std::vector<Control> controls;  // template order; never resized after creation
  int focus = -1;                 // index of the control with the focus
  bool programFocus = false;      // the program gave the focus during WM_INITDLG
  bool initialised = false;       // WM_INITDLG has returned
  bool visible = false;           // shown (the `dialog` event has been written)
  bool dismissed = false;
  ULONG result = 0;
  bool destroying = false;        // WM_DESTROY is being sent
  bool destroyed = false;
  int modal = 0;                  // depth of WinProcessDlg loops running for it
  std::unique_ptr<Endpoint> endpoint;

  Dialog();
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int IndexOf(USHORT id) const;  // -1 when no live control has the id
  int DefaultButton() const;     // -1 when there is none
  Control* Focused() { return focus >= 0 && !controls[focus].destroyed ? &controls[focus] : nullptr; }
  // Shown to the user: visible, not dismissed, not destroyed.
  bool OnScreen() const { return visible && !dismissed && !destroyed; }
};

// ---- Windows ----------------------------------------------------------------------------

// What a handle names: a dialog (index -1) or one of its controls.
struct WindowRef {
  std::shared_ptr<Dialog> dlg;
  int index = -1;
  explicit operator bool() const { return dlg != nullptr; }
  Control* control() const { return dlg && index >= 0 ? &dlg->controls[index] : nullptr; }
};
WindowRef FindWindow(HWND hwnd);

// Every dialog alive, in the order they were made.
const std::vector<std::shared_ptr<Dialog>>& Dialogs();

// Makes a dialog and its controls from a checked template; nullptr when no handles are left.
std::shared_ptr<Dialog> CreateDialog(const DialogTemplate& tmpl, HWND parent, HWND owner, PFNWP proc);
// Sends WM_DESTROY, frees the handles and the endpoint. The object lives on while a caller
// still holds it (a modal loop, a message being handled).
void DestroyDialog(const std::shared_ptr<Dialog>& dlg);
// One control goes; the others keep their places.
void DestroyControl(Dialog& dlg, int index);
// WinTerminate: every dialog goes, without messages.
void DestroyAllDialogs();

// ---- Messages -----------------------------------------------------------------------------

MRESULT SendToDialog(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// The window procedure of a control: EM_*, LM_*, BM_* as the controls of this layer know them.
MRESULT SendToControl(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT DefaultDialogProc(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The control's text as the program sets it: a combination box notifies CBN_EFCHANGE.
void SetControlText(Dialog& dlg, int index, const std::string& text);
// The program's WinDismissDlg. The first dismissal counts; it writes the `dismiss` event.
void DismissDialog(Dialog& dlg, ULONG result);
// The program's WinSetFocus: writes the `focus` event.
void ProgramSetFocus(Dialog& dlg, int index);

// Messages posted to this process's own windows wait here until a modal loop takes them.
void PostToOwnWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Reads what other processes posted to the dialogs' endpoints into the queue.
void CollectEndpointMessages();
// Delivers the oldest posted message; false when none waits.
bool DispatchPostedMessage();
void DropPostedMessages();

// WinProcessDlg: shows the dialog if needed and runs it until it is dismissed.
ULONG RunModal(const std::shared_ptr<Dialog>& dlg);

// ---- The user ---------------------------------------------------------------------------

void UserKey(Dialog& dlg, const KeyEvent& key);
// The user moves the focus to a control (a click, or the script's actions). With select set,
// an entry field's text is selected as when Tab brings the focus there.
void UserFocus(Dialog& dlg, int index, bool select);
// A click on a control: presses a push button, toggles a check box, opens or closes a list.
void UserClick(Dialog& dlg, int index);
// Drops the list of a combination box down (CBN_SHOWLIST first) or closes it again.
void UserOpenList(Dialog& dlg, int index);
void UserCloseList(Dialog& dlg, int index);
// Picks an item of an open list: it becomes the selection and the entry part's text
// (CBN_EFCHANGE), and the list closes. False for an index outside the list.
bool UserChooseItem(Dialog& dlg, int index, LONG item);
// The system menu's Close.
void UserClose(Dialog& dlg);

// ---- Help -------------------------------------------------------------------------------

// Called by WinDefDlgProc for WM_HELP: the Help Manager shows the panel of the focused control.
using HelpRequestHook = void (*)(HWND hwndDialog);
void SetHelpRequestHook(HelpRequestHook hook);

}  // namespace os2::pm

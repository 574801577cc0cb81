// The keys that a dialog knows, already freed of terminal encodings: what the terminal back end
// reads, what the script's `key` lines name, and what the controls and the dialog's keyboard
// (keyboard.h) act on.
#pragma once

namespace os2::pm {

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

  bool IsChar(unsigned char c) const { return key == Key::Char && ch == c; }
};

}  // namespace os2::pm

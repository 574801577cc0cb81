// The controls, one kind after the other: the messages each answers, the keys each wants while
// it has the focus and what it does with them, and what a click does. A static text takes no
// message of its own and never has the focus.
#include "os2/pm/controls.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "os2/dos/trace.h"
#include "os2/pm/backend.h"
#include "os2/pm/dialog.h"

namespace os2::pm {

void WipeText(std::string& s) {
  s.resize(s.capacity());  // within the capacity: the buffer stays the same
  ::explicit_bzero(s.data(), s.size());
  s.clear();
}

namespace {

MRESULT MrLong(LONG v) { return MRFROMLONG(static_cast<ULONG>(v)); }
SHORT ShortArg(MPARAM mp) { return static_cast<SHORT>(SHORT1FROMMP(mp)); }

// The message numbers that belong to a class of controls. A message of the class that this
// layer does not implement is answered with 0; a message of no class of the control is traced.
struct MessageRange {
  ULONG first, last;
  bool Has(ULONG msg) const { return msg >= first && msg <= last; }
};
constexpr MessageRange kEntryFieldMessages = {EM_QUERYCHANGED, EM_QUERYCHANGED + 0x1Fu};
constexpr MessageRange kListMessages = {LM_QUERYITEMCOUNT, LM_DELETEALL};
constexpr MessageRange kButtonMessages = {BM_CLICK, BM_CLICK + 0x0Fu};

// A procedure's answer; nullopt for a message that is none of its class's.
using Answer = std::optional<MRESULT>;

// ---- Entry field ------------------------------------------------------------------------------

Answer EntryFieldMessage(Control& c, ULONG msg, MPARAM mp1) {
  if (!kEntryFieldMessages.Has(msg)) return std::nullopt;
  switch (msg) {
    case EM_SETTEXTLIMIT: {
      SHORT limit = ShortArg(mp1);
      if (limit < 0) return MRFROMLONG(FALSE);
      // The text already there stays; the limit governs what the user types.
      c.limit = limit;
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
      bool changed = c.changed;
      c.changed = false;
      return MRFROMLONG(changed ? TRUE : FALSE);
    }
    default:
      return nullptr;
  }
}

// Every character (a control character does nothing) and the editing keys; Up and Down move
// between the controls of the group.
bool EntryFieldWants(const Control&, const KeyEvent& k) {
  switch (k.key) {
    case Key::Char:
    case Key::Backspace:
    case Key::Delete:
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
      return true;
    default:
      return false;
  }
}

// Inserts ch at `at` of s; a buffer s outgrows is cleared before it is given up.
void InsertKept(std::string& s, std::size_t at, char ch) {
  if (s.size() + 1 > s.capacity()) {
    std::string larger;
    larger.reserve(2 * s.capacity() + 1);
    larger.append(s);
    WipeText(s);
    s.swap(larger);
  }
  s.insert(at, 1, ch);
}

void EntryFieldKey(Control& c, const KeyEvent& k) {
  // A selected text goes as a whole; true when there was one.
  auto dropSelection = [&] {
    if (!c.selectedAll) return false;
    WipeText(c.text);
    c.cursor = 0;
    c.selectedAll = false;
    c.changed = true;
    return true;
  };
  c.cursor = std::min(c.cursor, c.text.size());
  switch (k.key) {
    case Key::Char:
      if (k.ch < 0x20 || k.ch == 0x7F) return;
      dropSelection();
      if (static_cast<LONG>(c.text.size()) >= c.limit) {
        // The text limit: not typed, and the user is told, as an entry field sounds its alarm.
        if (Backend* be = ActiveBackend()) be->Alarm();
        return;
      }
      InsertKept(c.text, c.cursor, static_cast<char>(k.ch));
      ++c.cursor;
      c.changed = true;
      return;
    case Key::Backspace:
      if (dropSelection() || c.cursor == 0) return;
      c.text.erase(--c.cursor, 1);
      c.changed = true;
      return;
    case Key::Delete:
      if (dropSelection() || c.cursor >= c.text.size()) return;
      c.text.erase(c.cursor, 1);
      c.changed = true;
      return;
    case Key::Left:
      c.selectedAll = false;
      if (c.cursor > 0) --c.cursor;
      return;
    case Key::Right:
      c.selectedAll = false;
      if (c.cursor < c.text.size()) ++c.cursor;
      return;
    case Key::Home:
      c.selectedAll = false;
      c.cursor = 0;
      return;
    case Key::End:
      c.selectedAll = false;
      c.cursor = c.text.size();
      return;
    default:
      return;
  }
}

// ---- Combination box (drop-down list) -----------------------------------------------------------

// LM_SEARCHSTRING's match: the whole item, its beginning (LSS_PREFIX) or any part
// (LSS_SUBSTRING); without LSS_CASESENSITIVE letters match in either case.
bool Matches(const std::string& item, const std::string& want, USHORT flags) {
  std::string a = item, b = want;
  if ((flags & LSS_CASESENSITIVE) == 0) {
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (flags & LSS_SUBSTRING) return a.find(b) != std::string::npos;
  if (flags & LSS_PREFIX) return a.compare(0, b.size(), b) == 0;
  return a == b;
}

// Keeps the highlight and the first item shown within the items, after some went.
void ClampHighlight(Control& c) {
  LONG count = static_cast<LONG>(c.items.size());
  c.highlight = std::clamp<LONG>(c.highlight, 0, std::max<LONG>(0, count - 1));
  c.listTop = std::clamp<LONG>(c.listTop, 0, std::max<LONG>(0, count - 1));
}

// LM_INSERTITEM: at the end, at an index, or sorted (letters in either case alike) before the
// first item that sorts after it; the index it got, LIT_ERROR for an index out of the list.
MRESULT InsertItem(Control& c, MPARAM mp1, MPARAM mp2) {
  LONG n = static_cast<LONG>(c.items.size());
  SHORT at = ShortArg(mp1);
  const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
  std::string item = text ? text : "";
  LONG pos;
  if (at == LIT_END) {
    pos = n;
  } else if (at == LIT_SORTASCENDING || at == LIT_SORTDESCENDING) {
    auto less = [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
      });
    };
    pos = 0;
    while (pos < n && (at == LIT_SORTASCENDING ? !less(item, c.items[pos]) : !less(c.items[pos], item))) ++pos;
  } else if (at >= 0 && at <= n) {
    pos = at;
  } else {
    return MrLong(LIT_ERROR);
  }
  c.items.insert(c.items.begin() + pos, item);
  if (c.selection >= pos) ++c.selection;
  return MrLong(pos);
}

// LM_DELETEITEM: the items left; the selection follows its item, or is none when it went.
MRESULT DeleteItem(Control& c, MPARAM mp1) {
  LONG n = static_cast<LONG>(c.items.size());
  SHORT at = ShortArg(mp1);
  if (at < 0 || at >= n) return MrLong(n);
  c.items.erase(c.items.begin() + at);
  if (c.selection == at) c.selection = LIT_NONE;
  else if (c.selection > at) --c.selection;
  ClampHighlight(c);
  return MrLong(n - 1);
}

// LM_SELECTITEM: selects or deselects an item (LIT_NONE deselects whatever is selected); TRUE
// unless the index is out of the list.
MRESULT SelectItem(Dialog& dlg, int index, MPARAM mp1, MPARAM mp2) {
  Control& c = dlg.controls[index];
  LONG n = static_cast<LONG>(c.items.size());
  SHORT at = ShortArg(mp1);
  bool select = LONGFROMMP(mp2) != 0;
  if (at == LIT_NONE && !select) {
    c.selection = LIT_NONE;
    return MRFROMLONG(TRUE);
  }
  if (at < 0 || at >= n) return MRFROMLONG(FALSE);
  if (!select) {
    if (c.selection == at) c.selection = LIT_NONE;
    return MRFROMLONG(TRUE);
  }
  bool same = c.selection == at && c.text == c.items[at];
  c.selection = at;
  c.highlight = at;
  // Selecting an item puts its text into the entry part, which the owner hears of.
  if (!same) SetControlText(dlg, index, dlg.controls[index].items[at]);
  return MRFROMLONG(TRUE);
}

// LM_QUERYITEMTEXT: the item's text, cut to the buffer, into the buffer; the length copied.
MRESULT QueryItemText(const Control& c, MPARAM mp1, MPARAM mp2) {
  LONG n = static_cast<LONG>(c.items.size());
  SHORT at = static_cast<SHORT>(SHORT1FROMMP(mp1));
  LONG cch = SHORT2FROMMP(mp1);
  char* buf = static_cast<char*>(PVOIDFROMMP(mp2));
  if (at < 0 || at >= n || buf == nullptr || cch <= 0) return MrLong(0);
  std::size_t len = std::min<std::size_t>(c.items[at].size(), static_cast<std::size_t>(cch - 1));
  std::memcpy(buf, c.items[at].data(), len);
  buf[len] = '\0';
  return MrLong(static_cast<LONG>(len));
}

// LM_SEARCHSTRING: the index of the first item that matches, LIT_NONE when none does.
MRESULT SearchString(const Control& c, MPARAM mp1, MPARAM mp2) {
  LONG n = static_cast<LONG>(c.items.size());
  USHORT flags = SHORT1FROMMP(mp1);
  SHORT start = static_cast<SHORT>(SHORT2FROMMP(mp1));
  const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
  std::string want = text ? text : "";
  if (start != LIT_FIRST && (start < 0 || start >= n)) return MrLong(LIT_ERROR);
  // From the first item, or from the one after start, wrapping around.
  LONG from = start == LIT_FIRST ? 0 : start + 1;
  for (LONG k = 0; k < n; ++k) {
    LONG i = (from + k) % n;
    if (Matches(c.items[i], want, flags)) return MrLong(i);
  }
  return MrLong(LIT_NONE);
}

// The LM_ messages of a combination box's list; nullptr for one it does not answer.
MRESULT ListMessage(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Control& c = dlg.controls[index];
  LONG n = static_cast<LONG>(c.items.size());
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MrLong(n);
    case LM_INSERTITEM:
      return InsertItem(c, mp1, mp2);
    case LM_DELETEITEM:
      return DeleteItem(c, mp1);
    case LM_DELETEALL:
      c.items.clear();
      c.selection = LIT_NONE;
      ClampHighlight(c);
      return MRFROMLONG(TRUE);
    case LM_SELECTITEM:
      return SelectItem(dlg, index, mp1, mp2);
    case LM_QUERYSELECTION: {
      SHORT after = ShortArg(mp1);
      if (after == LIT_FIRST) return MrLong(c.selection);
      return MrLong(c.selection > after ? c.selection : LIT_NONE);
    }
    case LM_QUERYITEMTEXTLENGTH: {
      SHORT at = ShortArg(mp1);
      if (at < 0 || at >= n) return MrLong(LIT_ERROR);
      return MrLong(static_cast<LONG>(c.items[at].size()));
    }
    case LM_QUERYITEMTEXT:
      return QueryItemText(c, mp1, mp2);
    case LM_SEARCHSTRING:
      return SearchString(c, mp1, mp2);
    default:
      return nullptr;
  }
}

// A combination box passes the entry-field messages to its entry part.
Answer ComboBoxMessage(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (kListMessages.Has(msg)) return ListMessage(dlg, index, msg, mp1, mp2);
  return EntryFieldMessage(dlg.controls[index], msg, mp1);
}

// Closed: Space and Alt+Down (F4) drop the list down; letters stay mnemonics. Open: every key
// but those that leave the list (Tab, Shift+Tab, F1, Alt+F4), which close it on their way.
bool ComboBoxWants(const Control& c, const KeyEvent& k) {
  if (!c.listOpen) return k.key == Key::OpenList || k.IsChar(' ');
  switch (k.key) {
    case Key::Tab:
    case Key::BackTab:
    case Key::F1:
    case Key::Close:
      return false;
    default:
      return true;
  }
}

// The keys of an open list.
void ListKey(Dialog& dlg, int index, const KeyEvent& k) {
  Control& c = dlg.controls[index];
  LONG n = static_cast<LONG>(c.items.size());
  switch (k.key) {
    case Key::Up: c.highlight = std::max<LONG>(0, c.highlight - 1); return;
    case Key::Down: c.highlight = std::min<LONG>(n - 1, c.highlight + 1); return;
    case Key::PageUp: c.highlight = std::max<LONG>(0, c.highlight - kListPageItems); return;
    case Key::PageDown: c.highlight = std::min<LONG>(n - 1, c.highlight + kListPageItems); return;
    case Key::Home: c.highlight = 0; return;
    case Key::End: c.highlight = std::max<LONG>(0, n - 1); return;
    case Key::Enter:
      if (n > 0) UserChooseItem(dlg, index, std::clamp<LONG>(c.highlight, 0, n - 1));
      else UserCloseList(dlg, index);
      return;
    case Key::Esc:
    case Key::OpenList:
      UserCloseList(dlg, index);
      return;
    case Key::Char: {
      if (k.ch == ' ') {
        if (n > 0) UserChooseItem(dlg, index, std::clamp<LONG>(c.highlight, 0, n - 1));
        return;
      }
      // A letter moves to the next item that begins with it, as in a list box.
      int want = std::tolower(k.ch);
      for (LONG step = 1; step <= n; ++step) {
        LONG i = (c.highlight + step) % n;
        if (!c.items[i].empty() && std::tolower(static_cast<unsigned char>(c.items[i][0])) == want) {
          c.highlight = i;
          break;
        }
      }
      return;
    }
    default:
      return;  // the other keys do nothing while the list is open
  }
}

void ComboBoxKey(Dialog& dlg, int index, const KeyEvent& k) {
  if (dlg.controls[index].listOpen) ListKey(dlg, index, k);
  else UserOpenList(dlg, index);  // Space or Alt+Down
}

// ---- Buttons (push buttons and check boxes) -----------------------------------------------------

Answer ButtonMessage(Dialog& dlg, int index, ULONG msg, MPARAM mp1) {
  if (!kButtonMessages.Has(msg)) return std::nullopt;
  Control& c = dlg.controls[index];
  switch (msg) {
    case BM_QUERYCHECK:
      return MRFROMLONG(c.IsCheckBox() && c.checked ? 1 : 0);
    case BM_SETCHECK: {
      if (!c.IsCheckBox()) return MRFROMLONG(0);
      bool was = c.checked;
      c.checked = SHORT1FROMMP(mp1) != 0;
      return MRFROMLONG(was ? 1 : 0);
    }
    case BM_CLICK:
      UserClick(dlg, index);
      return nullptr;
    default:
      return nullptr;
  }
}

// A check box takes Space; a push button Space and Enter. Letters stay mnemonics.
bool ButtonWants(const Control& c, const KeyEvent& k) {
  if (c.IsCheckBox()) return k.IsChar(' ');
  if (c.IsPushButton()) return k.key == Key::Enter || k.IsChar(' ');
  return false;
}

void Toggle(Control& c) {
  if (c.IsCheckBox()) c.checked = !c.checked;
}

void ButtonKey(Dialog& dlg, int index, const KeyEvent&) {
  Control& c = dlg.controls[index];
  if (c.IsCheckBox()) Toggle(c);
  else if (c.IsPushButton()) PressButton(dlg, index);
}

}  // namespace

// ---- Each kind by its class -----------------------------------------------------------------------

MRESULT SendToControl(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (dlg.destroyed || index < 0 || dlg.controls[index].destroyed) return nullptr;
  Control& c = dlg.controls[index];
  Answer answer;
  switch (c.cls) {
    case ControlClass::EntryField: answer = EntryFieldMessage(c, msg, mp1); break;
    case ControlClass::ComboBox: answer = ComboBoxMessage(dlg, index, msg, mp1, mp2); break;
    case ControlClass::Button: answer = ButtonMessage(dlg, index, msg, mp1); break;
    case ControlClass::Static: break;
  }
  if (answer) return *answer;
  if (os2::TraceEnabled()) os2::Trace("control %u: message 0x%04X is not handled by this control", c.id, msg);
  return nullptr;
}

bool ControlWantsKey(const Control& c, const KeyEvent& k) {
  switch (c.cls) {
    case ControlClass::EntryField: return EntryFieldWants(c, k);
    case ControlClass::ComboBox: return ComboBoxWants(c, k);
    case ControlClass::Button: return ButtonWants(c, k);
    case ControlClass::Static: return false;
  }
  return false;
}

void ControlKey(Dialog& dlg, int index, const KeyEvent& k) {
  Control& c = dlg.controls[index];
  switch (c.cls) {
    case ControlClass::EntryField: EntryFieldKey(c, k); return;
    case ControlClass::ComboBox: ComboBoxKey(dlg, index, k); return;
    case ControlClass::Button: ButtonKey(dlg, index, k); return;
    case ControlClass::Static: return;
  }
}

void ControlLeavesKey(Control& c) {
  if (c.IsCombo()) c.listOpen = false;
}

void SetControlText(Dialog& dlg, int index, const std::string& text) {
  Control& c = dlg.controls[index];
  WipeText(c.text);
  c.text = text;
  if (c.IsEntry()) {
    c.cursor = 0;
    c.scroll = 0;
    c.selectedAll = false;
    c.changed = true;
  }
  if (c.IsCombo()) SendToDialog(dlg, WM_CONTROL, MPFROM2SHORT(c.id, CBN_EFCHANGE), MPFROMLONG(c.hwnd));
}

// ---- Clicks -------------------------------------------------------------------------------------

void UserClick(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (!c.Focusable()) return;
  // A push button of the help kind does not take the focus: help is for the control the user
  // was on.
  if (!c.IsHelpButton()) MoveFocus(dlg, index, false);
  if (c.IsPushButton()) PressButton(dlg, index);
  else if (c.IsCheckBox()) Toggle(c);
  else if (c.IsCombo()) c.listOpen ? UserCloseList(dlg, index) : UserOpenList(dlg, index);
}

void PressButton(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (c.destroyed) return;
  if (c.IsHelpButton()) {
    SendToDialog(dlg, WM_HELP, MPFROMSHORT(c.id), CommandSource(CMDSRC_PUSHBUTTON));
  } else {
    SendToDialog(dlg, WM_COMMAND, MPFROMSHORT(c.id), CommandSource(CMDSRC_PUSHBUTTON));
  }
}

void UserOpenList(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (!c.IsCombo() || c.listOpen) return;
  // Presentation Manager tells the owner before the list drops down; the owner may still
  // change the list.
  SendToDialog(dlg, WM_CONTROL, MPFROM2SHORT(c.id, CBN_SHOWLIST), MPFROMLONG(c.hwnd));
  if (c.destroyed || dlg.dismissed || dlg.destroyed) return;
  c.listOpen = true;
  LONG n = static_cast<LONG>(c.items.size());
  c.highlight = c.selection >= 0 && c.selection < n ? c.selection : 0;
}

void UserCloseList(Dialog& dlg, int index) { dlg.controls[index].listOpen = false; }

bool UserChooseItem(Dialog& dlg, int index, LONG item) {
  Control& c = dlg.controls[index];
  if (!c.IsCombo() || item < 0 || item >= static_cast<LONG>(c.items.size())) return false;
  c.listOpen = false;
  // As when the program selects: the owner hears of it when something changed.
  bool same = c.selection == item && c.text == c.items[item];
  c.selection = item;
  if (!same) SetControlText(dlg, index, c.items[item]);
  return true;
}

// ---- Scrolling ----------------------------------------------------------------------------------

void ScrollToCursor(Control& c, std::size_t columns) {
  c.cursor = std::min(c.cursor, c.text.size());
  if (c.scroll > c.cursor) c.scroll = c.cursor;
  if (c.cursor >= c.scroll + columns) c.scroll = c.cursor - columns + 1;
}

void ScrollToHighlight(Control& c, int rows) {
  LONG n = static_cast<LONG>(c.items.size());
  c.highlight = std::clamp<LONG>(c.highlight, 0, std::max<LONG>(0, n - 1));
  if (c.highlight < c.listTop) c.listTop = c.highlight;
  if (c.highlight >= c.listTop + rows) c.listTop = c.highlight - rows + 1;
  c.listTop = std::clamp<LONG>(c.listTop, 0, std::max<LONG>(0, n - rows));
}

}  // namespace os2::pm

// Drawing for the terminal back end: characters and box lines, frames, each kind of control,
// the open list, message boxes, help windows and the too-small notice.
#define NCURSES_WIDECHAR 1
#include "os2/pm/backend_tui_draw.h"

#include <curses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os2/pm/backend_tui_terminal.h"
#include "os2/pm/controls.h"
#include "os2/pm/cp437.h"
#include "os2/pm/dialog.h"
#include "os2/pm/help_interface.h"
#include "os2/pm/layout.h"
#include "os2/pm/textwrap.h"

namespace os2::pm {

namespace {

// ---- Characters, lines and frames ------------------------------------------------------------

// bytes from (row, col), at most maxCols of them and nothing outside the screen; the byte at
// index mnemonic is underlined.
void Put(const Canvas& cv, int row, int col, int maxCols, const std::string& bytes, attr_t attr, int mnemonic = -1) {
  if (row < 0 || row >= LINES) return;
  for (int i = 0; i < maxCols && i < static_cast<int>(bytes.size()); ++i) {
    int x = col + i;
    if (x < 0) continue;
    if (x >= COLS) break;
    auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    char32_t u = Cp437ToUnicode(b);
    if (u == 0 || (!cv.utf8 && u >= 0x80)) u = '?';
    wchar_t w[2] = {static_cast<wchar_t>(u), 0};
    cchar_t cc;
    setcchar(&cc, w, attr | (i == mnemonic ? A_UNDERLINE : 0), 0, nullptr);
    mvadd_wch(row, x, &cc);
  }
}

enum class Line { None, TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical, UpArrow, DownArrow };

// Box lines: the line characters themselves on a UTF-8 terminal (what a screen capture shows
// too), else the terminal's alternate character set.
void PutLine(const Canvas& cv, int row, int col, Line kind) {
  static const struct {
    wchar_t unicode;
    chtype acs;
  } kLines[] = {
      {L' ', ' '},        {0x250C, ACS_ULCORNER}, {0x2510, ACS_URCORNER}, {0x2514, ACS_LLCORNER},
      {0x2518, ACS_LRCORNER}, {0x2500, ACS_HLINE}, {0x2502, ACS_VLINE}, {0x2191, ACS_UARROW}, {0x2193, ACS_DARROW},
  };
  const auto& l = kLines[static_cast<int>(kind)];
  if (cv.utf8) {
    wchar_t w[2] = {l.unicode, 0};
    cchar_t cc;
    setcchar(&cc, w, A_NORMAL, 0, nullptr);
    mvadd_wch(row, col, &cc);
  } else {
    mvaddch(row, col, l.acs);
  }
}

// A window's border with its title centred in the top row and its keys in the bottom row; the
// inside blank.
void DrawFrame(const Canvas& cv, int top, int left, int rows, int cols, const std::string& title, const std::string& keys) {
  for (int r = 0; r < rows; ++r) {
    int y = top + r;
    if (y < 0 || y >= LINES) continue;
    for (int c = 0; c < cols; ++c) {
      int x = left + c;
      if (x < 0 || x >= COLS) continue;
      Line kind = Line::None;
      bool topRow = r == 0, bottomRow = r == rows - 1, leftCol = c == 0, rightCol = c == cols - 1;
      if (topRow && leftCol) kind = Line::TopLeft;
      else if (topRow && rightCol) kind = Line::TopRight;
      else if (bottomRow && leftCol) kind = Line::BottomLeft;
      else if (bottomRow && rightCol) kind = Line::BottomRight;
      else if (topRow || bottomRow) kind = Line::Horizontal;
      else if (leftCol || rightCol) kind = Line::Vertical;
      PutLine(cv, y, x, kind);
    }
  }
  int room = cols - 4;
  if (room > 0 && !title.empty()) {
    std::string t = " " + title + " ";
    if (static_cast<int>(t.size()) > room) t = t.substr(0, static_cast<std::size_t>(room));
    Put(cv, top, left + (cols - static_cast<int>(t.size())) / 2, room, t, A_BOLD);
  }
  if (room > 0 && !keys.empty()) {
    std::string k = " " + keys + " ";
    Put(cv, top + rows - 1, left + 2, room, k, A_NORMAL);
  }
}

std::string WithoutTilde(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '~') out += c;
  }
  return out;
}

// The index of the letter that '~' marks in the text as shown without the '~', -1 for none.
int MnemonicIndex(const std::string& text) {
  std::size_t t = text.find('~');
  return t == std::string::npos ? -1 : static_cast<int>(t);
}

// ---- Where things go ----------------------------------------------------------------------------

// A dialog laid out for the screen and centred on it.
struct DialogPlace {
  DialogCells cells;
  int top = 0, left = 0;
};

ControlUnits UnitsOf(const Control& c) {
  ControlUnits u;
  u.x = c.x;
  u.y = c.y;
  u.cx = c.cx;
  u.cy = c.cy;
  u.startsGroup = c.StartsGroup();
  if (c.IsEntry() && (c.style & ES_MARGIN)) u.kind = ControlUnits::Kind::MarginEntry;
  else if (c.IsPushButton()) u.kind = ControlUnits::Kind::PushButton;
  else if (c.IsStatic() && (c.style & DT_WORDBREAK)) u.kind = ControlUnits::Kind::WrappedText;
  return u;
}

// Every control counts, shown or not, so that nothing moves when one is destroyed.
DialogCells LayOut(const Dialog& dlg, int screenRows) {
  std::vector<ControlUnits> units;
  units.reserve(dlg.controls.size());
  for (const Control& c : dlg.controls) units.push_back(UnitsOf(c));
  return LayOutDialog(dlg.tmpl->cx, dlg.tmpl->cy, units, screenRows);
}

DialogPlace PlaceDialog(const Dialog& dlg) {
  DialogPlace p;
  p.cells = LayOut(dlg, LINES);
  p.top = std::max(0, (LINES - p.cells.frame.rows) / 2);
  p.left = std::max(0, (COLS - p.cells.frame.cols) / 2);
  return p;
}

// A control's cells on the screen: its text row and first column, its width and height.
struct Cells {
  int row = 0, col = 0, cols = 0, rows = 0;
};

// False for a control that shows nothing (destroyed, hidden, or outside the frame).
bool PlaceControl(const DialogPlace& p, const Dialog& dlg, const Control& c, Cells& cells) {
  if (c.destroyed || (c.style & WS_VISIBLE) == 0) return false;
  const CellRect& r = p.cells.controls[static_cast<std::size_t>(&c - dlg.controls.data())];
  if (r.cols <= 0) return false;
  cells = Cells{p.top + r.row, p.left + r.col, r.cols, r.rows};
  return true;
}

// The columns of an entry field's text: inside its brackets when it has a margin and the room.
struct Span {
  int col = 0, cols = 0;
};

bool HasBrackets(const Control& c, const Cells& r) { return (c.style & ES_MARGIN) && r.cols >= 3; }

Span EntryText(const Control& c, const Cells& r) {
  if (HasBrackets(c, r)) return Span{r.col + 1, r.cols - 2};
  return Span{r.col, r.cols};
}

// The box of an open list: up to kListPageItems items under the entry part on `row`, or over
// it when there is no room below; fewer when neither has the room.
struct ListBox {
  int top = 0;    // the box's top border
  int shown = 0;  // items shown
};

ListBox PlaceList(const Control& c, int row) {
  LONG n = static_cast<LONG>(c.items.size());
  ListBox b;
  b.shown = static_cast<int>(std::clamp<LONG>(n, 1, kListPageItems));
  int below = LINES - (row + 1);
  int above = row;
  if (b.shown + 2 <= below) {
    b.top = row + 1;
  } else if (b.shown + 2 <= above) {
    b.top = row - (b.shown + 2);
  } else {
    b.top = below >= above ? row + 1 : 0;
    b.shown = std::max(1, std::max(below, above) - 2);
  }
  return b;
}

// ---- Each kind of control -----------------------------------------------------------------------

CursorSpot DrawStatic(const Canvas& cv, const Control& c, const Cells& r) {
  std::string text = (c.style & DT_MNEMONIC) ? WithoutTilde(c.text) : c.text;
  if ((c.style & DT_WORDBREAK) && r.rows > 1) {
    std::vector<std::string> lines = WrapText(text, r.cols);
    for (int k = 0; k < r.rows && k < static_cast<int>(lines.size()); ++k) Put(cv, r.row + k, r.col, r.cols, lines[k], A_NORMAL);
  } else {
    Put(cv, r.row, r.col, r.cols, text, A_NORMAL);
  }
  return {};
}

// The text from the field's scroll position, underlined to the field's width; selected, it
// shows reversed.
CursorSpot DrawEntryField(const Canvas& cv, const Control& c, const Cells& r, bool focused) {
  if (HasBrackets(c, r)) {
    Put(cv, r.row, r.col, 1, "[", A_NORMAL);
    Put(cv, r.row, r.col + r.cols - 1, 1, "]", A_NORMAL);
  }
  Span t = EntryText(c, r);
  std::string shown = c.ShownText();
  auto width = static_cast<std::size_t>(t.cols);
  std::string visible = c.scroll < shown.size() ? shown.substr(c.scroll, width) : "";
  visible.resize(width, ' ');
  attr_t attr = A_UNDERLINE;
  if (focused && c.selectedAll) attr |= A_REVERSE;
  Put(cv, r.row, t.col, t.cols, visible, attr);
  if (!focused) return {};
  return {r.row, t.col + static_cast<int>(c.cursor - c.scroll)};
}

// The entry part in brackets with the arrow that drops the list down.
CursorSpot DrawComboBox(const Canvas& cv, const Control& c, const Cells& r, bool focused) {
  if (r.cols >= 4) {
    Put(cv, r.row, r.col, 1, "[", A_NORMAL);
    Put(cv, r.row, r.col + r.cols - 1, 1, "]", A_NORMAL);
    std::string text = c.text;
    text.resize(static_cast<std::size_t>(r.cols - 3), ' ');
    Put(cv, r.row, r.col + 1, r.cols - 3, text, focused ? (A_REVERSE | A_UNDERLINE) : A_UNDERLINE);
    PutLine(cv, r.row, r.col + r.cols - 2, Line::DownArrow);
  } else {
    Put(cv, r.row, r.col, r.cols, c.text, focused ? A_REVERSE : A_NORMAL);
  }
  if (!focused) return {};
  return {r.row, r.col + 1};
}

// The open list of a combination box, over whatever lies where it drops.
CursorSpot DrawOpenList(const Canvas& cv, const Control& c, const Cells& r) {
  LONG n = static_cast<LONG>(c.items.size());
  ListBox b = PlaceList(c, r.row);
  DrawFrame(cv, b.top, r.col, b.shown + 2, r.cols, "", "");
  if (c.listTop > 0) PutLine(cv, b.top, r.col + r.cols - 2, Line::UpArrow);
  if (c.listTop + b.shown < n) PutLine(cv, b.top + b.shown + 1, r.col + r.cols - 2, Line::DownArrow);
  CursorSpot cursor;
  for (int k = 0; k < b.shown; ++k) {
    LONG item = c.listTop + k;
    std::string text = item < n ? c.items[static_cast<std::size_t>(item)] : (n == 0 ? "(empty)" : "");
    text.resize(static_cast<std::size_t>(std::max(0, r.cols - 2)), ' ');
    bool lit = item == c.highlight && item < n;
    Put(cv, b.top + 1 + k, r.col + 1, r.cols - 2, text, lit ? A_REVERSE : A_NORMAL);
    if (lit) cursor = {b.top + 1 + k, r.col + 1};
  }
  return cursor;
}

CursorSpot DrawCheckBox(const Canvas& cv, const Control& c, const Cells& r, bool focused) {
  Put(cv, r.row, r.col, r.cols, c.checked ? "[x]" : "[ ]", A_NORMAL);
  Put(cv, r.row, r.col + 4, r.cols - 4, WithoutTilde(c.text), focused ? A_REVERSE : A_NORMAL, MnemonicIndex(c.text));
  if (!focused) return {};
  return {r.row, r.col + 1};
}

// The default button stands out; a focused push button is the one Enter presses.
CursorSpot DrawPushButton(const Canvas& cv, const Control& c, const Cells& r, bool focused) {
  std::string label = "< " + WithoutTilde(c.text) + " >";
  int mnemonic = MnemonicIndex(c.text);
  int bx = r.col + std::max(0, (r.cols - static_cast<int>(label.size())) / 2);
  attr_t attr = focused ? A_REVERSE : (c.IsDefault() ? A_BOLD : A_NORMAL);
  Put(cv, r.row, bx, r.cols, label, attr, mnemonic < 0 ? -1 : mnemonic + 2);
  if (!focused) return {};
  return {r.row, bx + 2};
}

CursorSpot DrawControl(const Canvas& cv, const Control& c, const Cells& r, bool focused) {
  if (c.IsStatic()) return DrawStatic(cv, c, r);
  if (c.IsEntry()) return DrawEntryField(cv, c, r, focused);
  if (c.IsCombo()) return DrawComboBox(cv, c, r, focused);
  if (c.IsCheckBox()) return DrawCheckBox(cv, c, r, focused);
  if (c.IsPushButton()) return DrawPushButton(cv, c, r, focused);
  return {};
}

// ---- Dialogs ----------------------------------------------------------------------------------

// The keys of the dialog's bottom border; the most needed first, and what does not fit the
// border is left out from the end. The focused control's own key comes right after Enter; F1
// is offered only where help is there.
std::string DialogKeys(const Dialog& dlg) {
  const Control* f = dlg.Focused();
  std::vector<std::string> parts;
  if (f != nullptr && f->IsCombo() && f->listOpen) {
    parts = {"Enter=Choose", "Esc=Close list", "Up/Down=Move"};
  } else {
    int def = dlg.DefaultButton();
    if (f != nullptr && f->IsPushButton()) parts.push_back("Enter=Press");
    else if (def >= 0) parts.push_back("Enter=" + WithoutTilde(dlg.controls[def].text));
    if (f != nullptr && f->IsCombo()) parts.push_back("Space=List");
    if (f != nullptr && f->IsCheckBox()) parts.push_back("Space=Check");
    parts.push_back("Esc=Cancel");
    if (DialogHasHelp(dlg.hwnd)) parts.push_back("F1=Help");
    parts.push_back("Tab=Next");
    parts.push_back("Alt+F4=Close");
  }
  int room = static_cast<int>(FrameCells(dlg.tmpl->cx, dlg.tmpl->cy).cols) - 6;
  std::string out;
  for (const std::string& p : parts) {
    std::string next = out.empty() ? p : out + " " + p;
    if (static_cast<int>(next.size()) > room) break;
    out = next;
  }
  return out;
}

// The control whose list is drawn: the focused one of the active dialog, when its list is open.
const Control* OpenList(const Dialog& dlg, bool active) {
  const Control* f = active ? dlg.Focused() : nullptr;
  return f != nullptr && f->listOpen ? f : nullptr;
}

}  // namespace

CellSize DialogFrame(const Dialog& dlg, int screenRows) { return LayOut(dlg, screenRows).frame; }

void ScrollIntoView(Dialog& dlg, bool active) {
  DialogPlace p = PlaceDialog(dlg);
  const Control* list = OpenList(dlg, active);
  for (Control& c : dlg.controls) {
    Cells r;
    if (!PlaceControl(p, dlg, c, r)) continue;
    if (c.IsEntry()) ScrollToCursor(c, static_cast<std::size_t>(EntryText(c, r).cols));
    else if (c.IsCombo() && &c == list) ScrollToHighlight(c, PlaceList(c, r.row).shown);
  }
}

CursorSpot DrawDialog(const Canvas& cv, const Dialog& dlg, bool active) {
  DialogPlace p = PlaceDialog(dlg);
  DrawFrame(cv, p.top, p.left, p.cells.frame.rows, p.cells.frame.cols, dlg.title, active ? DialogKeys(dlg) : "");
  const Control* focus = active ? dlg.Focused() : nullptr;
  const Control* list = OpenList(dlg, active);
  CursorSpot cursor;
  Cells listCells;
  bool listShown = false;
  for (const Control& c : dlg.controls) {
    Cells r;
    if (!PlaceControl(p, dlg, c, r)) continue;
    CursorSpot s = DrawControl(cv, c, r, &c == focus);
    if (s.Set()) cursor = s;
    if (&c == list && c.IsCombo()) {
      listCells = r;
      listShown = true;
    }
  }
  // Last: the list lies over the controls below it.
  if (listShown) {
    CursorSpot s = DrawOpenList(cv, *list, listCells);
    if (s.Set()) cursor = s;
  }
  return cursor;
}

// ---- Message boxes and help windows -------------------------------------------------------------

BoxLayout LayoutOverlay(const Overlay& o) {
  return o.box ? LayoutMessageBox(*o.box, COLS, LINES) : LayoutHelpWindow(*o.help, COLS, LINES);
}

void FitOverlay(Overlay& o, const BoxLayout& l) {
  o.page = l.textRows;
  o.maxScroll = std::max(0, static_cast<int>(l.lines.size()) - l.textRows);
  o.scroll = std::clamp(o.scroll, 0, o.maxScroll);
}

CursorSpot DrawOverlay(const Canvas& cv, const Overlay& o, const BoxLayout& l) {
  int top = std::max(0, (LINES - l.rows) / 2);
  int left = std::max(0, (COLS - l.cols) / 2);
  std::string keys = o.box ? "Enter=OK" : "Esc=Close";
  if (o.maxScroll > 0) keys += " Up/Down=Scroll";
  DrawFrame(cv, top, left, l.rows, l.cols, o.box ? o.box->title : o.help->windowTitle, keys);
  int textCols = l.cols - l.textCol - 2;
  for (int k = 0; k < l.textRows; ++k) {
    std::size_t li = static_cast<std::size_t>(o.scroll + k);
    bool heading = o.help != nullptr && li == 0;
    if (li < l.lines.size()) Put(cv, top + l.textRow + k, left + l.textCol, textCols, l.lines[li], heading ? A_BOLD : A_NORMAL);
  }
  CursorSpot cursor;
  if (o.box != nullptr) {
    if (const char* icon = MessageBoxIcon(o.box->style); *icon) {
      ULONG kind = o.box->style & kMessageBoxIconBits;
      short pair = kind == MB_ERROR ? kRedPair : kind == MB_WARNING ? kYellowPair : kCyanPair;
      Put(cv, top + l.textRow, left + 3, 3, icon, A_BOLD | (cv.colors ? COLOR_PAIR(pair) : 0));
    }
    std::string button = "< OK >";
    int bx = left + (l.cols - static_cast<int>(button.size())) / 2;
    Put(cv, top + l.rows - 2, bx, static_cast<int>(button.size()), button, A_REVERSE, 2);
    cursor = {top + l.rows - 2, bx + 2};
  } else {
    cursor = {top + l.textRow, left + l.textCol};
  }
  if (o.scroll > 0) PutLine(cv, top, left + l.cols - 2, Line::UpArrow);
  if (o.scroll < o.maxScroll) PutLine(cv, top + l.rows - 1, left + l.cols - 2, Line::DownArrow);
  return cursor;
}

void DrawNotice(const Canvas& cv, const std::string& text) {
  std::vector<std::string> lines = WrapText(text, std::max(1, COLS));
  for (int k = 0; k < LINES && k < static_cast<int>(lines.size()); ++k) Put(cv, k, 0, COLS, lines[k], A_BOLD);
}

}  // namespace os2::pm

// OS2_PM=tui: dialogs, message boxes and help windows on a character terminal (ncursesw).
//
// The terminal is /dev/tty, else standard input and output when both are terminals; newterm
// rather than initscr, so that a missing or unsuitable terminal makes WinInitialize fail
// instead of ending the program. A terminal that cannot move its cursor (no "cup") is refused.
// The screen is taken only when the first window is shown, and given back by WinTerminate,
// at exit, and on SIGINT, SIGTERM, SIGHUP and SIGQUIT, whose handlers restore the terminal
// (async-signal-safe: saved modes and precomputed strings), remove the process's window
// endpoints, and raise the signal again with its default action.
//
// Texts are code page 437 bytes, drawn as the characters they are in that code page (on a
// UTF-8 terminal; elsewhere bytes above 0x7F show as '?'). Keys: Tab and Shift+Tab, arrows,
// Enter (the default button, or the focused push button), Esc (cancel), F1 (help), Space (check
// box, push button, drop a list down), F4 or Alt+Down (a list), Alt+F4 (the system menu's
// Close), Alt and a letter (a button's mnemonic). The bottom border of each window shows the
// keys. When the terminal is smaller than what is shown, a notice says so, and the keys wait
// until the terminal is large enough again. A terminal that goes away answers message boxes
// with OK and closes the dialog as the system menu's Close would (dismissing it with DID_CANCEL
// if its procedure ignores the close), so that the program still ends.
//
// With OS2_PM_TRANSCRIPT set, this back end writes the same transcript as the script player.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os2/pm/backend.h"
#include "os2/pm/boxlayout.h"
#include "os2/pm/cp437.h"
#include "os2/pm/dialog.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/keyboard.h"
#include "os2/pm/layout.h"
#include "os2/pm/textwrap.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

// ---- Giving the terminal back from a signal handler ---------------------------------------

struct SignalRestore {
  int fd = -1;
  termios modes{};
  char text[512] = {};  // the strings that leave the full-screen mode
  std::size_t length = 0;
  volatile sig_atomic_t screenTaken = 0;
};
SignalRestore gRestore;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPreviousActions[std::size(kEndingSignals)];

extern "C" void OnEndingSignal(int sig) {
  if (gRestore.screenTaken) {
    ::tcsetattr(gRestore.fd, TCSANOW, &gRestore.modes);
    ssize_t ignored = ::write(gRestore.fd, gRestore.text, gRestore.length);
    (void)ignored;
  }
  RemoveAllEndpointsNow();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // delivered with its default action once the handler returns
}

void AppendCap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (gRestore.length + n >= sizeof gRestore.text) return;
  std::memcpy(gRestore.text + gRestore.length, s, n);
  gRestore.length += n;
}

// ---- Geometry -----------------------------------------------------------------------------

constexpr int kMinBoxCols = 24;
constexpr int kMinBoxRows = 7;
constexpr int kListRows = 8;

std::string WithoutTilde(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '~') out += c;
  }
  return out;
}

struct Overlay {
  const MessageBoxRequest* box = nullptr;
  const HelpWindowRequest* help = nullptr;
  int scroll = 0;
  int maxScroll = 0;  // set when drawn
  int page = 1;
};

class TuiBackend final : public Backend {
 public:
  ~TuiBackend() override { Stop(); }
  const char* Name() const override { return "tui"; }
  bool Start(std::string& error) override;
  void Stop() override;
  void Wait(Dialog& dlg) override;
  ULONG MessageBox(const MessageBoxRequest& box) override;
  void ShowHelp(const HelpWindowRequest& help) override;

 private:
  enum class Input { Key, Resize, Posted, HangUp };
  Input Read(KeyEvent& key, bool withEndpoints);
  bool Translate(int kind, wint_t ch, KeyEvent& key);

  void TakeScreen();
  void Redraw();
  void DrawNotice(const std::string& text);
  void DrawDialog(Dialog& dlg, bool active);
  void DrawList(Control& c, int row, int col, int cols);
  void DrawOverlay(Overlay& o);
  enum class Line { None, TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical, UpArrow, DownArrow };
  void PutLine(int row, int col, Line kind);
  void DrawFrame(int top, int left, int rows, int cols, const std::string& title, const std::string& keys);
  void Put(int row, int col, int maxCols, const std::string& bytes, attr_t attr, int mnemonic = -1);
  std::string DialogKeys(Dialog& dlg);
  // Runs an overlay until the user closes it.
  void RunOverlay(Overlay& o);

  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool taken_ = false;
  bool started_ = false;
  bool utf8_ = false;
  bool colors_ = false;
  bool tooSmall_ = false;
  int altDown_ = 0;
  std::string savedLocale_;
  Dialog* modal_ = nullptr;
  std::vector<Overlay*> overlays_;
  int cursorRow_ = -1, cursorCol_ = -1;
};

// ---- Start and stop -------------------------------------------------------------------------

bool TuiBackend::Start(std::string& error) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    in_ = ::fdopen(fd, "r");
    int fd2 = ::dup(fd);
    out_ = fd2 >= 0 ? ::fdopen(fd2, "w") : nullptr;
    if (out_ == nullptr && fd2 >= 0) ::close(fd2);
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    in_ = stdin;
    out_ = stdout;
  } else {
    error = "no terminal for the Presentation Manager (OS2_PM=tui): /dev/tty cannot be opened and "
            "standard input and output are not terminals";
    return false;
  }
  if (in_ == nullptr || out_ == nullptr) {
    error = std::string("cannot use the terminal: ") + std::strerror(errno);
    Stop();
    return false;
  }

  // The characters of code page 437 are drawn as what they are, which needs the locale's
  // character set; only LC_CTYPE is taken from the environment, and given back at the end.
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  savedLocale_ = was ? was : "C";
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  gRestore.fd = ::fileno(out_);
  ::tcgetattr(gRestore.fd, &gRestore.modes);
  // Ours before ncurses looks: it then leaves these signals alone.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction sa{};
    sa.sa_handler = OnEndingSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(kEndingSignals[i], &sa, &gPreviousActions[i]);
  }
  started_ = true;

  screen_ = newterm(nullptr, out_, in_);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    error = std::string("the terminal type TERM=") + (term ? term : "(unset)") + " is not known";
    Stop();
    return false;
  }
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    const char* term = std::getenv("TERM");
    error = std::string("the terminal (TERM=") + (term ? term : "(unset)") + ") cannot move its cursor";
    Stop();
    return false;
  }
  // A short wait tells Esc from the keys that begin with it; ESCDELAY overrides it.
  const char* delay = std::getenv("ESCDELAY");
  int ms = delay && *delay ? std::atoi(delay) : 25;
  set_escdelay(ms > 0 ? ms : 25);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  if (has_colors()) {
    colors_ = start_color() == OK;
    if (colors_) {
      use_default_colors();
      init_pair(1, COLOR_RED, -1);
      init_pair(2, COLOR_YELLOW, -1);
      init_pair(3, COLOR_CYAN, -1);
    }
  }
  if (char* s = tigetstr(const_cast<char*>("kDN3")); s != nullptr && s != reinterpret_cast<char*>(-1))
    altDown_ = key_defined(s);

  gRestore.length = 0;
  AppendCap("sgr0");
  AppendCap("cnorm");
  AppendCap("rmkx");
  AppendCap("rmcup");
  // Not yet: the screen is taken when the first window shows.
  endwin();
  return true;
}

void TuiBackend::Stop() {
  if (screen_ != nullptr) {
    if (taken_ && !isendwin()) {
      curs_set(1);
      endwin();
    }
    delscreen(screen_);
    screen_ = nullptr;
  }
  gRestore.screenTaken = 0;
  taken_ = false;
  if (started_) {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
    started_ = false;
  }
  if (in_ != nullptr && in_ != stdin) std::fclose(in_);
  if (out_ != nullptr && out_ != stdout) std::fclose(out_);
  else if (out_ == stdout) std::fflush(stdout);
  in_ = out_ = nullptr;
}

void TuiBackend::TakeScreen() {
  if (taken_) return;
  taken_ = true;
  gRestore.screenTaken = 1;
  clearok(stdscr, TRUE);
  refresh();  // after the endwin of Start: back into full-screen mode
}

// ---- Input --------------------------------------------------------------------------------

bool TuiBackend::Translate(int kind, wint_t ch, KeyEvent& k) {
  k = KeyEvent{};
  if (kind == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP: k.key = Key::Up; return true;
      case KEY_DOWN: k.key = Key::Down; return true;
      case KEY_LEFT: k.key = Key::Left; return true;
      case KEY_RIGHT: k.key = Key::Right; return true;
      case KEY_HOME: k.key = Key::Home; return true;
      case KEY_END: k.key = Key::End; return true;
      case KEY_PPAGE: k.key = Key::PageUp; return true;
      case KEY_NPAGE: k.key = Key::PageDown; return true;
      case KEY_BACKSPACE: k.key = Key::Backspace; return true;
      case KEY_DC: k.key = Key::Delete; return true;
      case KEY_BTAB: k.key = Key::BackTab; return true;
      case KEY_ENTER: k.key = Key::Enter; return true;
      case KEY_F(1): k.key = Key::F1; return true;
      case KEY_F(4): k.key = Key::OpenList; return true;
      case KEY_F(52): k.key = Key::Close; return true;  // Alt+F4 as xterm sends it
      default:
        if (altDown_ != 0 && static_cast<int>(ch) == altDown_) {
          k.key = Key::OpenList;
          return true;
        }
        return false;
    }
  }
  switch (ch) {
    case L'\t': k.key = Key::Tab; return true;
    case L'\r':
    case L'\n': k.key = Key::Enter; return true;
    case 0x7F:
    case 0x08: k.key = Key::Backspace; return true;
    default: break;
  }
  unsigned char b = UnicodeToCp437(static_cast<char32_t>(ch));
  if (b == 0) return false;
  k.key = Key::Char;
  k.ch = b;
  return true;
}

TuiBackend::Input TuiBackend::Read(KeyEvent& k, bool withEndpoints) {
  for (;;) {
    wint_t ch = 0;
    int kind = wget_wch(stdscr, &ch);
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) return Input::Resize;
    if (kind == OK && ch == 27) {
      // Alt and a key arrive as Esc and that key at once; Esc alone has nothing behind it.
      wint_t next = 0;
      int kind2 = wget_wch(stdscr, &next);
      k = KeyEvent{Key::Esc, 0};
      unsigned char b = kind2 == OK && next >= 0x20 ? UnicodeToCp437(static_cast<char32_t>(next)) : 0;
      if (kind2 == KEY_CODE_YES && next == KEY_F(4)) {
        k.key = Key::Close;
      } else if (kind2 == KEY_CODE_YES && next == KEY_DOWN) {
        k.key = Key::OpenList;
      } else if (b != 0) {
        k = KeyEvent{Key::Mnemonic, b};
      } else if (kind2 == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));  // Esc, then a key of its own
      } else if (kind2 == OK) {
        unget_wch(static_cast<wchar_t>(next));
      }
      return Input::Key;
    }
    if (kind != ERR) {
      if (Translate(kind, ch, k)) return Input::Key;
      continue;
    }
    // Nothing buffered: wait for the terminal, a signal (a resize) or a posted message.
    std::vector<pollfd> fds;
    fds.push_back({::fileno(in_), POLLIN, 0});
    if (withEndpoints) {
      for (const auto& d : Dialogs()) {
        if (d->endpoint) fds.push_back({d->endpoint->fd(), POLLIN, 0});
      }
    }
    int n = ::poll(fds.data(), fds.size(), 1000);
    if (n > 0) {
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) return Input::Posted;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Input::HangUp;
    }
  }
}

// ---- Drawing ------------------------------------------------------------------------------

void TuiBackend::Put(int row, int col, int maxCols, const std::string& bytes, attr_t attr, int mnemonic) {
  if (row < 0 || row >= LINES) return;
  for (int i = 0; i < maxCols && i < static_cast<int>(bytes.size()); ++i) {
    int x = col + i;
    if (x < 0) continue;
    if (x >= COLS) break;
    auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    char32_t u = Cp437ToUnicode(b);
    if (u == 0 || (!utf8_ && u >= 0x80)) u = '?';
    wchar_t w[2] = {static_cast<wchar_t>(u), 0};
    cchar_t cc;
    setcchar(&cc, w, attr | (i == mnemonic ? A_UNDERLINE : 0), 0, nullptr);
    mvadd_wch(row, x, &cc);
  }
}

// Box lines: the line characters themselves on a UTF-8 terminal (what a screen capture shows
// too), else the terminal's alternate character set.
void TuiBackend::PutLine(int row, int col, Line kind) {
  static const struct {
    wchar_t unicode;
    chtype acs;
  } kLines[] = {
      {L' ', ' '},        {0x250C, ACS_ULCORNER}, {0x2510, ACS_URCORNER}, {0x2514, ACS_LLCORNER},
      {0x2518, ACS_LRCORNER}, {0x2500, ACS_HLINE}, {0x2502, ACS_VLINE}, {0x2191, ACS_UARROW}, {0x2193, ACS_DARROW},
  };
  const auto& l = kLines[static_cast<int>(kind)];
  if (utf8_) {
    wchar_t w[2] = {l.unicode, 0};
    cchar_t cc;
    setcchar(&cc, w, A_NORMAL, 0, nullptr);
    mvadd_wch(row, col, &cc);
  } else {
    mvaddch(row, col, l.acs);
  }
}

void TuiBackend::DrawFrame(int top, int left, int rows, int cols, const std::string& title, const std::string& keys) {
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
      PutLine(y, x, kind);
    }
  }
  int room = cols - 4;
  if (room > 0 && !title.empty()) {
    std::string t = " " + title + " ";
    if (static_cast<int>(t.size()) > room) t = t.substr(0, static_cast<std::size_t>(room));
    Put(top, left + (cols - static_cast<int>(t.size())) / 2, room, t, A_BOLD);
  }
  if (room > 0 && !keys.empty()) {
    std::string k = " " + keys + " ";
    Put(top + rows - 1, left + 2, room, k, A_NORMAL);
  }
}

std::string TuiBackend::DialogKeys(Dialog& dlg) {
  Control* f = dlg.Focused();
  std::vector<std::string> parts;
  if (f != nullptr && f->IsCombo() && f->listOpen) {
    parts = {"Enter=Choose", "Esc=Close list", "Up/Down=Move"};
  } else {
    // The most needed first: what does not fit the border is left out from the end.
    int def = dlg.DefaultButton();
    if (f != nullptr && f->IsPushButton()) parts.push_back("Enter=Press");
    else if (def >= 0) parts.push_back("Enter=" + WithoutTilde(dlg.controls[def].text));
    parts.push_back("Esc=Cancel");
    parts.push_back("F1=Help");
    parts.push_back("Alt+F4=Close");
    if (f != nullptr && f->IsCombo()) parts.push_back("Space=List");
    if (f != nullptr && f->IsCheckBox()) parts.push_back("Space=Check");
    parts.push_back("Tab=Next");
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

void TuiBackend::DrawDialog(Dialog& dlg, bool active) {
  CellSize frame = FrameCells(dlg.tmpl->cx, dlg.tmpl->cy);
  int top = std::max(0, (LINES - frame.rows) / 2);
  int left = std::max(0, (COLS - frame.cols) / 2);
  DrawFrame(top, left, frame.rows, frame.cols, dlg.title, active ? DialogKeys(dlg) : "");
  Control* focus = active ? dlg.Focused() : nullptr;
  int listIndex = -1, listRow = 0, listCol = 0, listCols = 0;
  for (std::size_t i = 0; i < dlg.controls.size(); ++i) {
    Control& c = dlg.controls[i];
    if (c.destroyed || (c.style & WS_VISIBLE) == 0) continue;
    CellRect r = ControlCells(frame, c.x, c.y, c.cx, c.cy);
    if (r.cols <= 0) continue;
    int row = top + r.row, col = left + r.col, w = r.cols;
    bool focused = &c == focus;
    if (c.IsStatic()) {
      std::string text = (c.style & DT_MNEMONIC) ? WithoutTilde(c.text) : c.text;
      if ((c.style & DT_WORDBREAK) && r.rows > 1) {
        std::vector<std::string> lines = WrapText(text, w);
        for (int k = 0; k < r.rows && k < static_cast<int>(lines.size()); ++k) Put(row + k, col, w, lines[k], A_NORMAL);
      } else {
        Put(row, col, w, text, A_NORMAL);
      }
    } else if (c.IsEntry()) {
      int tx = col, tw = w;
      if ((c.style & ES_MARGIN) && w >= 3) {
        Put(row, col, 1, "[", A_NORMAL);
        Put(row, col + w - 1, 1, "]", A_NORMAL);
        tx = col + 1;
        tw = w - 2;
      }
      std::string shown = c.ShownText();
      c.cursor = std::min(c.cursor, shown.size());
      auto width = static_cast<std::size_t>(tw);
      if (c.scroll > c.cursor) c.scroll = c.cursor;
      if (c.cursor >= c.scroll + width) c.scroll = c.cursor - width + 1;
      std::string visible = c.scroll < shown.size() ? shown.substr(c.scroll, width) : "";
      visible.resize(width, ' ');
      attr_t attr = A_UNDERLINE;
      if (focused && c.selectedAll) attr |= A_REVERSE;
      Put(row, tx, tw, visible, attr);
      if (focused) {
        cursorRow_ = row;
        cursorCol_ = tx + static_cast<int>(c.cursor - c.scroll);
      }
    } else if (c.IsCombo()) {
      if (w >= 4) {
        Put(row, col, 1, "[", A_NORMAL);
        Put(row, col + w - 1, 1, "]", A_NORMAL);
        std::string text = c.text;
        text.resize(static_cast<std::size_t>(w - 3), ' ');
        Put(row, col + 1, w - 3, text, focused ? (A_REVERSE | A_UNDERLINE) : A_UNDERLINE);
        PutLine(row, col + w - 2, Line::DownArrow);
      } else {
        Put(row, col, w, c.text, focused ? A_REVERSE : A_NORMAL);
      }
      if (focused) {
        cursorRow_ = row;
        cursorCol_ = col + 1;
      }
      if (focused && c.listOpen) {
        listIndex = static_cast<int>(i);
        listRow = row;
        listCol = col;
        listCols = w;
      }
    } else if (c.IsCheckBox()) {
      Put(row, col, w, c.checked ? "[x]" : "[ ]", A_NORMAL);
      std::string label = WithoutTilde(c.text);
      std::size_t t = c.text.find('~');
      Put(row, col + 4, w - 4, label, focused ? A_REVERSE : A_NORMAL, t == std::string::npos ? -1 : static_cast<int>(t));
      if (focused) {
        cursorRow_ = row;
        cursorCol_ = col + 1;
      }
    } else if (c.IsPushButton()) {
      std::string label = "< " + WithoutTilde(c.text) + " >";
      std::size_t t = c.text.find('~');
      int lw = static_cast<int>(label.size());
      int bx = col + std::max(0, (w - lw) / 2);
      // The default button stands out; a focused push button is the one Enter presses.
      attr_t attr = focused ? A_REVERSE : (c.IsDefault() ? A_BOLD : A_NORMAL);
      Put(row, bx, w, label, attr, t == std::string::npos ? -1 : static_cast<int>(t) + 2);
      if (focused) {
        cursorRow_ = row;
        cursorCol_ = bx + 2;
      }
    }
  }
  if (listIndex >= 0) DrawList(dlg.controls[static_cast<std::size_t>(listIndex)], listRow, listCol, listCols);
}

// The open list of a combination box, under its entry part (or over it when there is no room
// below): a box of up to kListRows items around the highlighted one.
void TuiBackend::DrawList(Control& c, int row, int col, int cols) {
  LONG n = static_cast<LONG>(c.items.size());
  int shown = static_cast<int>(std::clamp<LONG>(n, 1, kListRows));
  int below = LINES - (row + 1);
  int above = row;
  int top;
  if (shown + 2 <= below) {
    top = row + 1;
  } else if (shown + 2 <= above) {
    top = row - (shown + 2);
  } else {
    top = below >= above ? row + 1 : 0;
    shown = std::max(1, std::max(below, above) - 2);
  }
  c.highlight = std::clamp<LONG>(c.highlight, 0, std::max<LONG>(0, n - 1));
  if (c.highlight < c.listTop) c.listTop = c.highlight;
  if (c.highlight >= c.listTop + shown) c.listTop = c.highlight - shown + 1;
  c.listTop = std::clamp<LONG>(c.listTop, 0, std::max<LONG>(0, n - shown));
  DrawFrame(top, col, shown + 2, cols, "", "");
  if (c.listTop > 0) PutLine(top, col + cols - 2, Line::UpArrow);
  if (c.listTop + shown < n) PutLine(top + shown + 1, col + cols - 2, Line::DownArrow);
  for (int k = 0; k < shown; ++k) {
    LONG item = c.listTop + k;
    std::string text = item < n ? c.items[static_cast<std::size_t>(item)] : (n == 0 ? "(empty)" : "");
    text.resize(static_cast<std::size_t>(std::max(0, cols - 2)), ' ');
    bool lit = item == c.highlight && item < n;
    Put(top + 1 + k, col + 1, cols - 2, text, lit ? A_REVERSE : A_NORMAL);
    if (lit) {
      cursorRow_ = top + 1 + k;
      cursorCol_ = col + 1;
    }
  }
}

void TuiBackend::DrawOverlay(Overlay& o) {
  BoxLayout l = o.box ? LayoutMessageBox(*o.box, COLS, LINES) : LayoutHelpWindow(*o.help, COLS, LINES);
  int top = std::max(0, (LINES - l.rows) / 2);
  int left = std::max(0, (COLS - l.cols) / 2);
  o.page = l.textRows;
  o.maxScroll = std::max(0, static_cast<int>(l.lines.size()) - l.textRows);
  o.scroll = std::clamp(o.scroll, 0, o.maxScroll);
  std::string keys = o.box ? "Enter=OK" : "Esc=Close";
  if (o.maxScroll > 0) keys += " Up/Down=Scroll";
  DrawFrame(top, left, l.rows, l.cols, o.box ? o.box->title : o.help->windowTitle, keys);
  int textCols = l.cols - l.textCol - 2;
  for (int k = 0; k < l.textRows; ++k) {
    std::size_t li = static_cast<std::size_t>(o.scroll + k);
    bool heading = o.help != nullptr && li == 0;
    if (li < l.lines.size()) Put(top + l.textRow + k, left + l.textCol, textCols, l.lines[li], heading ? A_BOLD : A_NORMAL);
  }
  if (o.box != nullptr) {
    if (const char* icon = MessageBoxIcon(o.box->style); *icon) {
      ULONG kind = o.box->style & 0xF0u;
      short pair = kind == MB_ERROR ? 1 : kind == MB_WARNING ? 2 : 3;
      Put(top + l.textRow, left + 3, 3, icon, A_BOLD | (colors_ ? COLOR_PAIR(pair) : 0));
    }
    std::string button = "< OK >";
    int bx = left + (l.cols - static_cast<int>(button.size())) / 2;
    Put(top + l.rows - 2, bx, static_cast<int>(button.size()), button, A_REVERSE, 2);
    cursorRow_ = top + l.rows - 2;
    cursorCol_ = bx + 2;
  } else {
    cursorRow_ = top + l.textRow;
    cursorCol_ = left + l.textCol;
  }
  if (o.scroll > 0) PutLine(top, left + l.cols - 2, Line::UpArrow);
  if (o.scroll < o.maxScroll) PutLine(top + l.rows - 1, left + l.cols - 2, Line::DownArrow);
}

void TuiBackend::DrawNotice(const std::string& text) {
  std::vector<std::string> lines = WrapText(text, std::max(1, COLS));
  for (int k = 0; k < LINES && k < static_cast<int>(lines.size()); ++k) Put(k, 0, COLS, lines[k], A_BOLD);
}

void TuiBackend::Redraw() {
  TakeScreen();
  erase();
  cursorRow_ = cursorCol_ = -1;
  // Everything shown must fit, or nothing but the notice is shown.
  std::string notice;
  for (const auto& d : Dialogs()) {
    if (!d->OnScreen()) continue;
    CellSize s = FrameCells(d->tmpl->cx, d->tmpl->cy);
    if (s.cols > COLS || s.rows > LINES) {
      notice = "The terminal is too small for the dialog \"" + d->title + "\": it needs " + std::to_string(s.cols) +
               " x " + std::to_string(s.rows) + " characters and has " + std::to_string(COLS) + " x " +
               std::to_string(LINES) + ". Please make the terminal larger.";
      break;
    }
  }
  if (notice.empty() && !overlays_.empty() && (COLS < kMinBoxCols || LINES < kMinBoxRows)) {
    notice = "The terminal is too small for a message: it needs at least " + std::to_string(kMinBoxCols) + " x " +
             std::to_string(kMinBoxRows) + " characters. Please make the terminal larger.";
  }
  tooSmall_ = !notice.empty();
  if (tooSmall_) {
    DrawNotice(notice);
    curs_set(0);
    refresh();
    return;
  }
  for (const auto& d : Dialogs()) {
    if (d->OnScreen()) DrawDialog(*d, d.get() == modal_ && overlays_.empty());
  }
  for (Overlay* o : overlays_) DrawOverlay(*o);
  if (cursorRow_ >= 0 && cursorCol_ >= 0 && cursorRow_ < LINES && cursorCol_ < COLS) {
    move(cursorRow_, cursorCol_);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

// ---- The modal loops --------------------------------------------------------------------------

void TuiBackend::Wait(Dialog& dlg) {
  Dialog* outer = modal_;
  modal_ = &dlg;
  Redraw();
  KeyEvent k;
  Input in = Read(k, true);
  if (in == Input::Key && !tooSmall_) {
    UserKey(dlg, k);
  } else if (in == Input::HangUp) {
    // Nobody can answer any more: closed as by the system menu, and dismissed with DID_CANCEL
    // if the dialog procedure ignores that, so that the program ends.
    UserClose(dlg);
    if (!dlg.dismissed && !dlg.destroyed) DismissDialog(dlg, DID_CANCEL);
  }
  modal_ = outer;
}

void TuiBackend::RunOverlay(Overlay& o) {
  overlays_.push_back(&o);
  for (;;) {
    Redraw();
    KeyEvent k;
    Input in = Read(k, false);
    if (in == Input::HangUp) break;  // the only answer there is
    if (in != Input::Key || tooSmall_) continue;
    bool done = false;
    switch (k.key) {
      case Key::Enter:
      case Key::Esc:
      case Key::Close:
        done = true;
        break;
      case Key::Char:
      case Key::Mnemonic:
        // A message box's only button, OK, also takes Space and its letter.
        done = o.box != nullptr && (k.ch == ' ' || k.ch == 'o' || k.ch == 'O');
        break;
      case Key::Up: --o.scroll; break;
      case Key::Down: ++o.scroll; break;
      case Key::PageUp: o.scroll -= o.page; break;
      case Key::PageDown: o.scroll += o.page; break;
      case Key::Home: o.scroll = 0; break;
      case Key::End: o.scroll = o.maxScroll; break;
      default: break;
    }
    if (done) break;
  }
  overlays_.pop_back();
  Redraw();
}

ULONG TuiBackend::MessageBox(const MessageBoxRequest& box) {
  Overlay o;
  o.box = &box;
  RunOverlay(o);
  return MBID_OK;
}

void TuiBackend::ShowHelp(const HelpWindowRequest& help) {
  Overlay o;
  o.help = &help;
  RunOverlay(o);
}

}  // namespace

std::unique_ptr<Backend> MakeTuiBackend() { return std::make_unique<TuiBackend>(); }

}  // namespace os2::pm

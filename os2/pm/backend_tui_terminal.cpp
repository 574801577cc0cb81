// The terminal of the terminal back end: start and stop, the signal handlers that give it back,
// and the keys read from it.
#define NCURSES_WIDECHAR 1
#include "os2/pm/backend_tui_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "os2/pm/cp437.h"
#include "os2/pm/dialog.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

constexpr int kDefaultEscDelayMs = 25;  // tells Esc from the keys that begin with it
constexpr int kPollMs = 1000;           // a resize arrives as a signal meanwhile
constexpr wint_t kEscape = 0x1B;
constexpr wint_t kCtrlC = 0x03;

// ---- Giving the terminal back from a signal handler ---------------------------------------

struct SignalRestore {
  int fd = -1;
  termios modes{};
  char text[512] = {};  // the strings that leave the full-screen mode
  std::size_t length = 0;
  volatile sig_atomic_t screenTaken = 0;
};
SignalRestore gRestore;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPreviousActions[std::size(kEndingSignals)];
struct sigaction gPreviousInterrupt;

// The interrupt: noted, and the reading of keys woken up.
volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gWakeFd = -1;

extern "C" void OnInterrupt(int) {
  int saved = errno;
  gInterrupted = 1;
  if (gWakeFd >= 0) {
    ssize_t ignored = ::write(gWakeFd, "i", 1);  // a full pipe is awake already
    (void)ignored;
  }
  errno = saved;
}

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

// A string capability of the terminal, nullptr when it has none.
const char* Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void AppendCap(const char* name) {
  const char* s = Capability(name);
  if (s == nullptr) return;
  std::size_t n = std::strlen(s);
  if (gRestore.length + n >= sizeof gRestore.text) return;
  std::memcpy(gRestore.text + gRestore.length, s, n);
  gRestore.length += n;
}

std::string TermName() {
  const char* term = std::getenv("TERM");
  return term ? term : "(unset)";
}

// Where the dialogs are drawn and read: /dev/tty, else standard input with standard output, or
// with standard error when standard output is a pipe. False with error set when none of them is
// a terminal; in or out nullptr (errno set) when a stream of it could not be made.
bool OpenTerminal(FILE*& in, FILE*& out, std::string& error) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    in = ::fdopen(fd, "r");
    int fd2 = ::dup(fd);
    out = fd2 >= 0 ? ::fdopen(fd2, "w") : nullptr;
    if (out == nullptr && fd2 >= 0) ::close(fd2);
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    in = stdin;
    out = stdout;
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
    // Standard output taken by a pipe (kvhost install | tee): the terminal is standard error.
    in = stdin;
    int fd2 = ::dup(STDERR_FILENO);
    out = fd2 >= 0 ? ::fdopen(fd2, "w") : nullptr;
    if (out == nullptr && fd2 >= 0) ::close(fd2);
  } else {
    error = "no terminal for the Presentation Manager (OS2_PM=tui): /dev/tty cannot be opened and "
            "standard input is not a terminal with standard output or standard error";
    return false;
  }
  return true;
}

// The handlers that give the terminal back on an ending signal, and that turn SIGINT (unless it
// is ignored) into a key woken up through wakeFd; the previous ones kept for Stop.
void CatchSignals(int wakeFd) {
  gInterrupted = 0;
  gWakeFd = wakeFd;
  // Ours before ncurses looks: it then leaves these signals alone.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction sa{};
    sa.sa_handler = OnEndingSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(kEndingSignals[i], &sa, &gPreviousActions[i]);
  }
  ::sigaction(SIGINT, nullptr, &gPreviousInterrupt);
  if (gPreviousInterrupt.sa_handler != SIG_IGN) {
    struct sigaction sa{};
    sa.sa_handler = OnInterrupt;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
  }
}

// Keys as the dialogs read them: one at a time, unechoed, never waited for, the keypad's decoded.
void SetInputModes() {
  // ESCDELAY overrides the wait that tells Esc from the keys that begin with it.
  const char* delay = std::getenv("ESCDELAY");
  int ms = delay && *delay ? std::atoi(delay) : kDefaultEscDelayMs;
  set_escdelay(ms > 0 ? ms : kDefaultEscDelayMs);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
}

// The colours of the message boxes' icons on the terminal's own background; whether colours
// could be started.
bool StartColors() {
  bool colors = start_color() == OK;
  if (colors) {
    use_default_colors();
    init_pair(kRedPair, COLOR_RED, -1);
    init_pair(kYellowPair, COLOR_YELLOW, -1);
    init_pair(kCyanPair, COLOR_CYAN, -1);
  }
  return colors;
}

// The strings that leave the full-screen mode, kept for a signal handler, which cannot ask
// ncurses for them.
void NoteRestoreText() {
  gRestore.length = 0;
  AppendCap("sgr0");
  AppendCap("cnorm");
  AppendCap("rmkx");
  AppendCap("rmcup");
}

}  // namespace

// ---- Start and stop -------------------------------------------------------------------------

bool Terminal::Start(std::string& error) {
  if (!OpenTerminal(in_, out_, error)) return false;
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
  modesSaved_ = ::tcgetattr(gRestore.fd, &gRestore.modes) == 0;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  CatchSignals(wake_[1]);
  started_ = true;

  screen_ = newterm(nullptr, out_, in_);
  if (screen_ == nullptr) {
    error = "the terminal type TERM=" + TermName() + " is not known";
    Stop();
    return false;
  }
  if (Capability("cup") == nullptr) {
    error = "the terminal (TERM=" + TermName() + ") cannot move its cursor";
    Stop();
    return false;
  }
  SetInputModes();
  if (has_colors()) colors_ = StartColors();
  if (const char* s = Capability("kDN3")) altDown_ = key_defined(s);

  NoteRestoreText();
  // Not yet: the screen is taken when the first window shows.
  endwin();
  return true;
}

void Terminal::Stop() {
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
  // The modes as they were, whatever ncurses did with them on the way (newterm sets some up
  // even for a terminal it then cannot use): echo, canonical input, output newlines.
  if (modesSaved_) {
    ::tcsetattr(gRestore.fd, TCSANOW, &gRestore.modes);
    modesSaved_ = false;
  }
  if (started_) {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &gPreviousActions[i], nullptr);
    ::sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    gWakeFd = -1;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
    started_ = false;
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (in_ != nullptr && in_ != stdin) std::fclose(in_);
  if (out_ != nullptr && out_ != stdout) std::fclose(out_);
  else if (out_ == stdout) std::fflush(stdout);
  in_ = out_ = nullptr;
}

void Terminal::TakeScreen() {
  if (taken_) return;
  taken_ = true;
  gRestore.screenTaken = 1;
  clearok(stdscr, TRUE);
  refresh();  // after the endwin of Start: back into full-screen mode
}

void Terminal::Bell() {
  if (screen_ == nullptr) return;
  beep();
}

// ---- Input --------------------------------------------------------------------------------

bool Terminal::Translate(int kind, wint_t ch, KeyEvent& k) const {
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

bool Terminal::TakeInterrupt() {
  if (wake_[0] >= 0) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  if (gInterrupted == 0) return false;
  gInterrupted = 0;
  // The terminal throws away the output it still held when it sends the interrupt: what is
  // drawn next is drawn whole.
  if (taken_) clearok(stdscr, TRUE);
  return true;
}

Terminal::Input Terminal::Read(KeyEvent& k, bool withEndpoints) {
  for (;;) {
    if (TakeInterrupt()) return Input::Interrupt;
    wint_t ch = 0;
    int kind = wget_wch(stdscr, &ch);
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) return Input::Resize;
    if (kind == OK && ch == kCtrlC) return Input::Interrupt;
    if (kind == OK && ch == kEscape) {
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
    if (wake_[0] >= 0) fds.push_back({wake_[0], POLLIN, 0});
    if (withEndpoints) {
      for (const auto& d : Dialogs()) {
        if (d->endpoint) fds.push_back({d->endpoint->fd(), POLLIN, 0});
      }
    }
    int n = ::poll(fds.data(), fds.size(), kPollMs);
    if (n > 0) {
      // The wake-up pipe's byte is taken at the top of the loop.
      for (std::size_t i = wake_[0] >= 0 ? 2 : 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) return Input::Posted;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Input::HangUp;
    }
  }
}

}  // namespace os2::pm

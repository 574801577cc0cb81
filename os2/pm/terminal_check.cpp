// The terminal back end's look at the terminal before a program is started that would draw on
// it. A file of its own: the terminal database's header (term.h) defines macros that the rest
// of the layer's names would meet.
#define NCURSES_WIDECHAR 1
#include "os2/pm/terminal_check.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace os2::pm {

namespace {

// What to tell a person whose terminal cannot show the dialogs.
constexpr char kWhatWouldDo[] = "set TERM to the type of your terminal (xterm-256color, linux, screen, ...)";

// The terminal the user is at: /dev/tty, else standard input with standard output or standard
// error. out is the descriptor to look at; own tells whether it is one of ours to close.
bool FindTerminal(int& out, bool& own) {
  own = false;
  out = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (out >= 0) {
    own = true;
    return true;
  }
  if (!::isatty(STDIN_FILENO)) return false;
  if (::isatty(STDOUT_FILENO)) out = STDOUT_FILENO;
  else if (::isatty(STDERR_FILENO)) out = STDERR_FILENO;
  return out >= 0;
}

}  // namespace

bool UsableTerminal(std::string& why) {
  int out = -1;
  bool own = false;
  if (!FindTerminal(out, own)) {
    why = "the dialogs need a terminal, and there is none (no /dev/tty, and standard input is not one)";
    return false;
  }
  const char* term = std::getenv("TERM");
  bool ok = false;
  if (term == nullptr || *term == '\0') {
    why = "the dialogs cannot be drawn: TERM is not set; " + std::string(kWhatWouldDo);
  } else {
    // The terminal database alone, as newterm reads it: nothing is written to the terminal and
    // its modes stay as they are.
    TERMINAL* before = cur_term;
    int err = 0;
    if (setupterm(term, out, &err) != OK) {
      why = std::string("the dialogs cannot be drawn: the terminal type TERM=") + term +
            (err == 0 ? " is not known to the terminal database" : ": the terminal database cannot be read") + "; " +
            kWhatWouldDo;
    } else {
      const char* cup = tigetstr(const_cast<char*>("cup"));
      ok = cup != nullptr && cup != reinterpret_cast<char*>(-1);
      if (!ok) {
        why = std::string("the dialogs cannot be drawn: the terminal TERM=") + term + " cannot move its cursor; " +
              kWhatWouldDo;
      }
      TERMINAL* made = cur_term;
      if (made != before) {
        (void)set_curterm(before);
        (void)del_curterm(made);
      }
    }
  }
  if (own) ::close(out);
  return ok;
}

}  // namespace os2::pm

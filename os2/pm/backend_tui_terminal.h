// Internal to os2/pm (the terminal back end): the terminal itself. Which terminal, its locale
// and ncurses screen, giving it back at the end and from the signals that end the process, and
// reading what the user types as the keys of keys.h.
//
// The terminal is /dev/tty, else standard input with standard output (or, when a pipe takes
// standard output, standard error) when they are terminals; newterm
// rather than initscr, so that a missing or unsuitable terminal makes WinInitialize fail
// instead of ending the program. A terminal that cannot move its cursor (no "cup") is refused.
// The screen is taken only when the first window is shown, and given back by Stop, at exit,
// and on SIGTERM, SIGHUP and SIGQUIT, whose handlers restore the terminal (async-signal-safe:
// saved modes and precomputed strings), remove the process's window endpoints, and raise the
// signal again with its default action.
//
// SIGINT (Ctrl-C) does not end the process: it is the user's interrupt, which Read reports as
// Input::Interrupt, and the back end cancels with it what waits for the user. Ctrl-C read as a
// character (a terminal whose interrupt character is not Ctrl-C) is the same interrupt. A
// process started with SIGINT ignored (a background job) keeps ignoring it.
#pragma once

#include <cstdio>
#include <cwchar>
#include <string>

#include "os2/pm/keys.h"

struct screen;  // ncurses' SCREEN

namespace os2::pm {

// The colour pairs that Start sets up, on the terminal's own background.
enum ColorPair : short { kRedPair = 1, kYellowPair = 2, kCyanPair = 3 };

class Terminal {
 public:
  Terminal() = default;
  ~Terminal() { Stop(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Opens the terminal and sets ncurses up without taking the screen yet; false, with error
  // set, when there is no usable terminal.
  bool Start(std::string& error);
  // Gives back what Start took (the screen, the signals, the locale, the terminal's files).
  void Stop();
  // Full-screen mode from the first window shown on.
  void TakeScreen();
  // Rings the terminal's bell (its visible bell where it has no audible one).
  void Bell();

  // The characters of code page 437 can be drawn as what they are (a UTF-8 terminal).
  bool Utf8() const { return utf8_; }
  // Colours are there for the icons of message boxes.
  bool Colors() const { return colors_; }

  enum class Input {
    Key,     // the user pressed a key
    Resize,  // the terminal changed its size
    Posted,  // a message from another process waits at a dialog's endpoint
    HangUp,  // the terminal went away
    Interrupt,  // Ctrl-C, or SIGINT, since the last time it was reported
  };
  // Waits for the next key (or the next of the other inputs). withEndpoints: the endpoints of
  // the dialogs are watched too.
  Input Read(KeyEvent& key, bool withEndpoints);
  // True, once, when an interrupt came since it was last reported (by Read or here).
  bool TakeInterrupt();

 private:
  bool Translate(int kind, wint_t ch, KeyEvent& key) const;

  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  screen* screen_ = nullptr;
  bool taken_ = false;
  bool started_ = false;
  bool modesSaved_ = false;  // gRestore.modes holds the modes from before Start, to put back
  bool utf8_ = false;
  bool colors_ = false;
  int altDown_ = 0;  // the key code of Alt+Down, when the terminal has one
  int wake_[2] = {-1, -1};  // the SIGINT handler writes to [1], so that Read's poll returns
  std::string savedLocale_;
};

}  // namespace os2::pm

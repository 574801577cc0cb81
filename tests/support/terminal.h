// Terminal tests: a program run in a pane of a private tmux server (its own socket in the
// machine's folder, its own configuration: none), driven by keys and read back as text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace kvtest {

// The tmux program on PATH, "" when it is not installed.
std::string TmuxPath();

// The environment a terminal run needs besides the machine's own: OS2_PM=tui,
// TERM=xterm-256color, LANG=C.UTF-8, ESCDELAY=25.
void TerminalEnvironment(Machine& m);

class Terminal {
 public:
  // A server on m.root()/tmux.sock. Every tmux command runs through m.Run, so the server and
  // its pane get the machine's environment.
  Terminal(Machine& m, std::string tmux);
  ~Terminal();  // kills the server
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts the pane, columns by rows, with /bin/sh -c command. False when tmux failed.
  bool Start(const std::string& command, int columns = 80, int rows = 25);
  // The pane's text, one line per row (UTF-8).
  std::string Screen();
  // Keys by tmux's names ("Enter", "Tab", "Space", "Down", "Escape", "F1" ...).
  void Keys(const std::vector<std::string>& keys);
  // Text typed as it stands.
  void Type(const std::string& text);

  // Polls the screen until pred holds, at most timeout_seconds; every screen read is kept.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, int timeout_seconds = 20);
  bool WaitForText(const std::string& text, int timeout_seconds = 20);
  // The last screen read ("" before the first).
  const std::string& last() const;

 private:
  RunResult Tmux(std::vector<std::string> args);

  Machine& m_;
  std::string tmux_, socket_;
  std::vector<std::string> seen_;
};

// The rows of a screen, each split into its characters (a UTF-8 sequence each), so that a
// column is an index.
std::vector<std::vector<std::string>> ScreenCells(const std::string& screen);

// The text of row `row` from column `col` on, `count` characters ("" outside the screen).
std::string CellText(const std::vector<std::vector<std::string>>& cells, int row, int col, int count);

}  // namespace kvtest

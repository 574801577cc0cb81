/*
 * Runs a program in a detached tmux session, sends it input and reads its screen back as text.
 * Terminal's methods go through Tmux, which adds the program path and private socket and hands the
 * command to Machine::Run. Start comes first, since keys and captures address the pane it creates.
 * WaitFor alone records captures, in seen_, and last returns the newest; ScreenCells and CellText
 * then work on such text without a server.
 */
#include "tests/support/terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace kvtest {

std::string TmuxPath() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With no colon left, end is dirs.size(), so start becomes one past it and the loop ends. An
  // empty entry, as in "/a::/b", has end equal to start and is skipped instead of being tried as
  // /tmux.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

void TerminalEnvironment(Machine& m) {
  m.Env("OS2_PM", "tui");
  m.Env("TERM", "xterm-256color");
  m.Env("LANG", "C.UTF-8");
  m.Env("ESCDELAY", "25");
}

Terminal::Terminal(Machine& m, std::string tmux)
    : m_(m), tmux_(std::move(tmux)), socket_(m.root() + "/tmux.sock") {}

Terminal::~Terminal() { Tmux({"kill-server"}); }

bool Terminal::Start(const std::string& command, int columns, int rows) {
  return Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
               std::to_string(rows), "/bin/sh", "-c", command})
             .status == 0;
}

std::string Terminal::Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}).out; }

void Terminal::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void Terminal::Type(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }

bool Terminal::WaitFor(const std::function<bool(const std::string&)>& pred, int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    // Reading comes before the deadline check, so pred sees at least one screen even with a
    // timeout of 0.
    seen_.push_back(Screen());
    if (pred(seen_.back())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Terminal::WaitForText(const std::string& text, int timeout_seconds) {
  return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; },
                 timeout_seconds);
}

// The reference points into seen_, so a later WaitFor may invalidate it when the vector grows.
const std::string& Terminal::last() const {
  static const std::string kNone;
  return seen_.empty() ? kNone : seen_.back();
}

RunResult Terminal::Tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {tmux_, "-S", socket_});
  return m_.Run(args, "", 20);
}

std::vector<std::vector<std::string>> ScreenCells(const std::string& screen) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < line.size();) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      // The lead byte gives the sequence length: E2 94 80 starts with 0xE2, so three bytes become
      // one cell.
      std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      cells.push_back(line.substr(i, n));
      i += n;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string CellText(const std::vector<std::vector<std::string>>& cells, int row, int col, int count) {
  // Negative rows are refused before the cast, which would turn them into huge indexes.
  if (row < 0 || static_cast<std::size_t>(row) >= cells.size() || col < 0) return "";
  std::string out;
  for (int i = col; i < col + count && static_cast<std::size_t>(i) < cells[row].size(); ++i) out += cells[row][i];
  return out;
}

}  // namespace kvtest

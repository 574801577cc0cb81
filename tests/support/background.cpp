/*
 * Runs a program beside the test and lets the test signal it, wait for it and read its output. The
 * constructor starts the child in a process group of its own with its output going to files under
 * the machine's root; the destructor kills what still runs and removes those files, so output must
 * be read before then. Waiting is done by polling every 5 ms against a steady-clock deadline,
 * which changes of the system time do not move.
 */
#include "tests/support/background.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

bool Before(Clock::time_point deadline) { return Clock::now() < deadline; }

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace

Background::Background(const Machine& m, const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty()) return;
  // The counter is shared by all objects in the process, so two programs on one machine get
  // separate output files.
  static std::atomic<int> counter{0};
  int n = counter++;
  out_ = m.root() + "/.bg-stdout-" + std::to_string(n);
  err_ = m.root() + "/.bg-stderr-" + std::to_string(n);
  std::vector<std::string> env = m.Environment();
  // A bare name is taken from BinDir(), as posix_spawn does not search PATH.
  std::string program = argv[0].find('/') == std::string::npos ? BinDir() + "/" + argv[0] : argv[0];
  // These arrays only point into argv, program and env, which must all outlive the posix_spawn
  // call.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv[0] = const_cast<char*>(program.c_str());
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string dir = cwd.empty() ? m.root() : cwd;
  // File actions run in the order they were added, so the output files are opened before the
  // directory changes.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its pid; the kills of -pid_
  // depend on that.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, cargv.data(), cenv.data());
  if (rc == 0) {
    pid_ = pid;
  } else {
    // posix_spawn returns the error number itself, so errno is not consulted.
    start_error_ = std::strerror(rc);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
}

Background::~Background() {
  // The kill reaches the whole group, but only the direct child can be reaped here.
  if (running()) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!out_.empty()) ::unlink(out_.c_str());
  if (!err_.empty()) ::unlink(err_.c_str());
}

void Background::Signal(int sig) const {
  if (running()) ::kill(pid_, sig);
}

void Background::SignalGroup(int sig) const {
  if (running()) ::kill(-pid_, sig);
}

// A child can be reaped only once, so the status is kept and later calls return it again. Exit
// code 3 gives 3, SIGTERM gives 128 + 15 = 143. Even a timeout of 0 checks once; on false, status
// is left untouched.
bool Background::Wait(int timeout_ms, int& status) {
  if (pid_ <= 0) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ended_) {
    int st = 0;
    pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
      ended_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (!Before(deadline)) return false;
    Pause();
  }
  status = status_;
  return true;
}

std::string Background::Out() const { return ReadHostFile(out_); }
std::string Background::Err() const { return ReadHostFile(err_); }

std::string WaitForLine(const std::string& path, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::string text = ReadHostFile(path);
    // Without the final newline the writer may be halfway through, so the text is not returned
    // yet.
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    if (!Before(deadline)) return "";
    Pause();
  }
}

bool Gone(pid_t pid, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Reaped already, or (in a container whose first process reaps nobody) a zombie.
    std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself contain ')', so the last one counts: in "12 (a)
    // b) Z 1" the state Z stands two characters after it.
    std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() &&
                         (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X'))) {
      return true;
    }
    if (!Before(deadline)) return false;
    Pause();
  }
}

}  // namespace kvtest

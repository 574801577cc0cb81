#include "host/exitrun.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/exit_contract.h"
#include "host/child.h"
#include "os2/pm/pm.h"
#include "record/textfile.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

// A sealed anonymous memory file holding text: nobody can change it, and it is gone with the
// last descriptor. -1 with error set when one cannot be made.
int SealedMemFile(const std::string& name, const std::string& text, std::string& error) {
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  for (std::size_t done = 0; done < text.size();) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(w);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes the file at path (no link followed) the user's alone, mode 0600, created empty when
// missing. What is there and is no regular file of the user's is left alone.
void PrivateLogFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) (void)::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

Row RunExit(const ExitStep& step, Plan& plan, os2::pm::Endpoint& owner) {
  Row row;
  row.name = step.name;
  row.ran = true;
  ExitRun run;
  run.name = step.name;
  std::string transcript = plan.log_dir + "/" + step.name + ".transcript.jsonl";
  std::error_code ec;
  fs::remove(transcript, ec);
  // search appends its trace to a file it makes with the umask's mode: made private first,
  // as everything in the log folder is.
  if (step.name == "search") PrivateLogFile(plan.log_dir + "/" + KV_TRACE_FILE);
  ChildOptions co;
  co.cwd = plan.log_dir;
  co.env_set = {"OS2_PM_TRANSCRIPT=" + transcript};
  int script_fd = -1;
  auto answers = plan.answers.find(step.name);
  if (answers != plan.answers.end()) {
    run.answers = row.answers = answers->second;
    run.answer_lines = plan.answer_lines.at(step.name);
    std::string error;
    SecretText& text = plan.answer_text.at(step.name);
    script_fd = SealedMemFile(step.name + ".answers", text.str(), error);
    text.Wipe();  // the memory file holds it now, and the exit gets its own descriptor of it
    if (script_fd < 0) {
      row.outcome = {Outcome::Failed, "its answers could not be handed to it: " + error, 0};
      return row;
    }
    co.inherit_fds = {script_fd};
    // Played headless, or through the windows when they were asked for.
    co.env_set.push_back(plan.ui == "gui" && IsDialogExit(step.name) ? "OS2_PM=gui" : "OS2_PM=script");
    co.env_set.push_back("OS2_PM_SCRIPT=/proc/self/fd/" + std::to_string(script_fd));
  } else if (plan.unattended) {
    // search and kvdel show no dialog; their message boxes are answered as the empty script
    // (an empty OS2_PM_SCRIPT) does.
    co.env_set.push_back("OS2_PM=script");
    co.env_set.push_back("OS2_PM_SCRIPT=");
  } else if (!plan.ui.empty()) {
    co.env_set.push_back("OS2_PM=" + plan.ui);
    co.env_unset.push_back("OS2_PM_SCRIPT");
  } else if (const char* pm = std::getenv("OS2_PM"); pm == nullptr || *pm == '\0') {
    // At the terminal the user is at, which the host found usable, whatever standard output
    // is (a pipe to tee): the back end draws on /dev/tty.
    co.env_set.push_back("OS2_PM=tui");
  }
  std::vector<std::string> argv = {step.name};
  argv.insert(argv.end(), step.args.begin(), step.args.end());

  auto take_posts = [&] {
    os2::pm::PostedMessage m;
    while (owner.Receive(m))
      if (m.msg == WM_COMMAND && m.mp1 == KV_CMD_EXIT_FAILED) run.failure_posted = true;
  };
  auto t0 = std::chrono::steady_clock::now();
  std::string error;
  pid_t pid = StartChild(argv, co, error);
  if (script_fd >= 0) ::close(script_fd);  // the exit holds its own descriptor of it
  if (pid < 0) {
    run.status = 127;
  } else {
    ChildEnd end = WaitChild(pid, owner.fd(), take_posts);
    run.status = end.status;
    run.interrupt = end.interrupt;
    take_posts();  // what the exit posted just before it ended
  }
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string unread;  // an exit that wrote no transcript showed nothing: an empty one
  (void)ReadInput(transcript, run.transcript, unread);
  row.outcome = Classify(run);
  row.messages = MessagesOf(run.transcript);
  return row;
}

}  // namespace kvhost

#include "host/exitrun.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/exit_contract.h"
#include "host/child.h"
#include "host/textfile.h"
#include "os2/pm/pm.h"

namespace fs = std::filesystem;

namespace kvhost {

Row RunExit(const ExitStep& step, const Plan& plan, os2::pm::Endpoint& owner) {
  Row row{step.name, {}, 0, true};
  ExitRun run;
  run.name = step.name;
  std::string transcript = plan.log_dir + "/" + step.name + ".transcript.jsonl";
  std::error_code ec;
  fs::remove(transcript, ec);
  ChildOptions co;
  co.cwd = plan.log_dir;
  co.env_set = {"OS2_PM_TRANSCRIPT=" + transcript};
  auto answers = plan.answers.find(step.name);
  if (answers != plan.answers.end()) {
    run.answers = answers->second;
    run.answer_lines = plan.answer_lines.at(step.name);
    co.env_set.push_back("OS2_PM=script");
    co.env_set.push_back("OS2_PM_SCRIPT=" + fs::absolute(run.answers).string());
  } else if (plan.unattended) {
    // search and kvdel show no dialog; their message boxes are answered as the script says.
    std::string none = plan.log_dir + "/no-dialog.script";
    std::ofstream(none, std::ios::trunc).close();
    co.env_set.push_back("OS2_PM=script");
    co.env_set.push_back("OS2_PM_SCRIPT=" + none);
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
  if (pid < 0) {
    run.status = 127;
  } else {
    ChildEnd end = WaitChild(pid, owner.fd(), take_posts);
    run.status = end.status;
    run.interrupt = end.interrupt;
    take_posts();  // what the exit posted just before it ended
  }
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  bool ok = false;
  run.transcript = ReadText(transcript, ok);
  row.outcome = Classify(run);
  return row;
}

}  // namespace kvhost

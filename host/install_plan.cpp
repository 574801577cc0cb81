#include "host/install_plan.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/textfile.h"
#include "host/tree.h"
#include "os2/pm/script.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

std::string Timestamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", std::localtime(&t));
  return buf;
}

std::string DefaultLogDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string base = state && *state ? state : std::string(home ? home : "/tmp") + "/.local/state";
  return base + "/kvhost/install-" + Timestamp() + "-" + std::to_string(::getpid());
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a folder";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == "--answers") {
      if (!value(o.answers_dir)) return false;
    } else if (a == "--log") {
      if (!value(o.log_dir)) return false;
    } else if (a == "--check") {
      o.check = true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return false;
    } else if (o.profile.empty()) {
      o.profile = a;
    } else {
      error = "one profile at most ('" + a + "' is a second one)";
      return false;
    }
  }
  return true;
}

bool LoadPlan(const Options& o, Plan& plan, std::string& error) {
  plan.demo = o.profile.empty();
  if (!plan.demo) {
    bool ok = false;
    std::string text = ReadText(o.profile, ok);
    if (!ok) {
      error = "cannot read the profile " + o.profile;
      return false;
    }
    std::string base = fs::absolute(o.profile).parent_path().string();
    if (!ParseProfile(text, base, plan.profile, error)) {
      error = o.profile + ":" + error;
      return false;
    }
  } else {
    plan.profile.exits = DefaultExits();
  }

  // The answers of each dialog exit: --answers DIR first, then the profile's.
  for (const ExitStep& step : plan.profile.exits) {
    if (!IsDialogExit(step.name)) continue;
    if (!o.answers_dir.empty()) {
      plan.answers[step.name] = o.answers_dir + "/" + step.name + ".answers";
    } else if (plan.profile.answers.count(step.name)) {
      plan.answers[step.name] = plan.profile.answers.at(step.name);
    }
  }
  for (const auto& [name, file] : plan.answers) {
    bool ok = false;
    std::string text = ReadText(file, ok);
    if (!ok) {
      error = "no answers for " + name + ": cannot read " + file;
      return false;
    }
    plan.answer_lines[name] = SplitLines(text);
    for (const os2::pm::ScriptAction& a : os2::pm::ParseScript(text)) {
      if (!a.error.empty()) {
        error = file + ":" + std::to_string(a.line) + ": " + a.error;
        return false;
      }
    }
  }
  plan.unattended = true;
  for (const ExitStep& step : plan.profile.exits)
    if (IsDialogExit(step.name) && !plan.answers.count(step.name)) plan.unattended = false;
  if (!plan.unattended && !(::isatty(0) && ::isatty(1))) {
    error = "the dialogs of kvsoft and kvsecu need a terminal; for an unattended installation give "
            "--answers DIR (DIR/kvsoft.answers, DIR/kvsecu.answers) or 'answers' lines in the profile";
    return false;
  }
  return true;
}

bool FindDrives(const Options& o, Plan& plan, std::string& error) {
  if (plan.demo) {
    std::string demo = MakeTempDir("kvdemo");
    if (demo.empty()) {
      error = "cannot make a folder for the demo drives";
      return false;
    }
    if (!LayDemo(DataDir(), demo + "/drives", error)) return false;
    plan.drives = DrivesOf(demo + "/drives");
    plan.log_dir = o.log_dir.empty() ? demo + "/log" : o.log_dir;
    std::printf("Demo installation: drives C: and A: laid in %s/drives\n", demo.c_str());
  } else {
    std::string root = plan.profile.root;
    if (root.empty() && plan.profile.drives.empty()) {
      const char* env = std::getenv("OS2_ROOT");
      const char* home = std::getenv("HOME");
      root = env && *env ? env : std::string(home ? home : "") + "/.os2";
    }
    if (!root.empty()) plan.drives = DrivesOf(root);
    for (const auto& [letter, dir] : plan.profile.drives) {
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) {
        error = "drive " + std::string(1, letter) + ": " + dir + " is not a folder";
        return false;
      }
      plan.drives[letter] = dir;
    }
    plan.log_dir = o.log_dir.empty() ? DefaultLogDir() : o.log_dir;
  }
  if (plan.drives.empty()) {
    error = "no drives: the profile names no root and no drive that exists";
    return false;
  }
  std::error_code ec;
  fs::create_directories(plan.log_dir, ec);
  if (ec) {
    error = "cannot make the log folder " + plan.log_dir + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace kvhost

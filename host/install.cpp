#include "host/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "common/exit_contract.h"
#include "host/child.h"
#include "host/diff.h"
#include "host/mask.h"
#include "host/outcome.h"
#include "host/pool.h"
#include "host/profile.h"
#include "host/tree.h"
#include "os2/dos/names.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/pm.h"
#include "os2/pm/script.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

constexpr int kCompleted = 0, kCancelled = 1, kFailed = 2, kUnusable = 3;

struct Options {
  std::string profile;  // "" for the demo
  std::string answers_dir;
  std::string log_dir;
  bool check = false;
};

struct Plan {
  Profile profile;
  bool demo = false;
  bool unattended = false;                     // every dialog exit has answers
  std::map<std::string, std::string> answers;  // exit -> answers file
  std::map<std::string, std::vector<std::string>> answer_lines;  // exit -> its lines, read once
  std::map<char, std::string> drives;          // the installation's drives: letter -> folder
  std::map<char, std::string> run_drives;      // what the exits see (the private copies of a dry run)
  std::string check_dir;                       // the dry run's copies, "" otherwise
  std::string root;                            // OS2_ROOT of the exits
  std::string log_dir;                         // where the exits run: trace file, transcripts
};

int Unusable(const std::string& why) {
  std::fprintf(stderr, "kvhost install: %s\n", why.c_str());
  return kUnusable;
}

std::string ReadText(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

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

std::string Timestamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", std::localtime(&t));
  return buf;
}

std::string MakeTempDir(const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  if (!::mkdtemp(templ.data())) return "";
  return templ;
}

std::string DefaultLogDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string base = state && *state ? state : std::string(home ? home : "/tmp") + "/.local/state";
  return base + "/kvhost/install-" + Timestamp() + "-" + std::to_string(::getpid());
}

// The drive folders of a root: letter -> host folder (entries a..z in either case).
std::map<char, std::string> DrivesOf(const std::string& root) {
  std::map<char, std::string> drives;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code dec;
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])) && fs::is_directory(it->path(), dec)) {
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      // The lower-case entry wins when both exist, as the platform layer looks it up first.
      if (!drives.count(letter) || std::islower(static_cast<unsigned char>(name[0]))) drives[letter] = it->path().string();
    }
  }
  return drives;
}

// A root of symbolic links, one a drive, in folder dir.
bool LinkRoot(const std::map<char, std::string>& drives, const std::string& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& [letter, target] : drives) {
    std::string link = dir + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::absolute(target), link, ec);
    if (ec) {
      error = "cannot make drive " + std::string(1, letter) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

const char* Verdict(Outcome::Kind k) {
  switch (k) {
    case Outcome::Completed: return "completed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: return "failed";
    case Outcome::Unusable: return "could not be run";
  }
  return "";
}

// Where an OS/2 name lies on the host, under the exits' drives.
std::string HostPathOf(const std::string& os2name) {
  std::string host;
  return os2::ResolveName(os2name.c_str(), host) == NO_ERROR ? host : "";
}

std::string Crlf2Lf(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// The plan's profile and answers; false (error set) when either cannot be used.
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

// The drives the installation is for (letter -> host folder) and the log folder.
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

// The drives the exits see, through a root of links of their own: the drives themselves, or
// for a dry run private copies of them.
bool MakeRoot(const Options& o, Plan& plan, std::string& error) {
  plan.run_drives = plan.drives;
  if (o.check) {
    plan.check_dir = MakeTempDir("kvcheck");
    if (plan.check_dir.empty()) {
      error = "cannot make a folder for the dry run";
      return false;
    }
    for (const auto& [letter, dir] : plan.drives) {
      std::string copy = plan.check_dir + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      if (!CopyTree(dir, copy, error)) {
        error = "dry run: " + error;
        return false;
      }
      plan.run_drives[letter] = copy;
    }
    std::printf("Dry run: the installation runs on a private copy of the drives; nothing of yours changes\n");
  }
  plan.root = plan.log_dir + "/drives";
  std::error_code ec;
  fs::remove_all(plan.root, ec);
  return LinkRoot(plan.run_drives, plan.root, error);
}

// The session of this installation (its own pool and windows, met by nobody else), the owner
// window and the variables the exits read.
std::unique_ptr<os2::pm::Endpoint> StartSession(const Plan& plan, std::string& error) {
  std::string session = "install-" + std::to_string(::getpid());
  ::setenv("OS2_SESSION", session.c_str(), 1);
  ::setenv("OS2_ROOT", plan.root.c_str(), 1);
  if (plan.profile.bootdrive) ::setenv("OS2_BOOTDRIVE", std::string(1, plan.profile.bootdrive).c_str(), 1);

  std::unique_ptr<os2::pm::Endpoint> owner = os2::pm::Endpoint::Create(error);
  if (!owner) {
    error = "cannot create the owner window: " + error;
    return nullptr;
  }
  std::vector<std::pair<std::string, std::string>> vars = {{KV_VAR_OWNER, std::to_string(owner->hwnd())}};
  if (plan.demo) {
    vars.emplace_back(KV_VAR_FILEDIR, "C:\\KOVRAD");
    vars.emplace_back(KV_VAR_SESSION, "A");
  }
  for (const auto& v : plan.profile.vars) vars.push_back(v);
  for (const auto& [name, value] : vars) {
    if (!Publish(name, value)) {
      error = "cannot publish " + name + " in the variable pool";
      return nullptr;
    }
  }
  return owner;
}

struct Row {
  std::string name;
  Outcome outcome;
  double seconds = 0;
  bool ran = false;
};

// Runs one exit to its end and tells what became of it.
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
    run.status = WaitChild(pid, owner.fd(), take_posts);
    take_posts();  // what the exit posted just before it ended
  }
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  bool ok = false;
  run.transcript = ReadText(transcript, ok);
  row.outcome = Classify(run);
  return row;
}

// NET.CFG above all, then every other file that would change, drive by drive.
void PrintDryRun(const Plan& plan) {
  std::vector<std::string> diffs, firsts;
  for (const auto& [letter, dir] : plan.drives) {
    for (const FileChange& c : ChangedFiles(dir, plan.run_drives.at(letter))) {
      std::string name = std::string(1, letter) + ":/" + c.rel;
      if (!c.after) {
        diffs.push_back("Would be deleted: " + name + "\n");
        continue;
      }
      std::string d = UnifiedDiff(c.old_text, c.new_text, c.before ? name + " (now)" : "/dev/null",
                                  name + " (after the installation)");
      std::string base = c.rel.substr(c.rel.rfind('/') + 1);
      for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      (base == "NET.CFG" ? firsts : diffs).push_back(d.empty() ? "Binary or empty file " + name + " would change\n" : d);
    }
  }
  std::printf("\nDry run: %s\n", firsts.empty() && diffs.empty() ? "no file would change" : "these files would change");
  for (const std::string& d : firsts) std::printf("%s", MaskCodes(d).c_str());
  for (const std::string& d : diffs) std::printf("%s", MaskCodes(d).c_str());
}

// The NET.CFG the installation leaves, where the exits published it.
void PrintNetCfg() {
  std::string netcfgdir;
  const std::string prefix = std::string(KV_VAR_NETCFGDIR) + "=";
  for (const std::string& e : PoolEntries())
    if (e.rfind(prefix, 0) == 0) netcfgdir = e.substr(prefix.size());
  if (netcfgdir.empty()) return;
  bool ok = false;
  std::string text = ReadText(HostPathOf(netcfgdir + "\\NET.CFG"), ok);
  if (ok) std::printf("\n%s\\NET.CFG (the security code masked):\n%s", netcfgdir.c_str(), MaskCodes(Crlf2Lf(text)).c_str());
}

void PrintSummary(const std::vector<Row>& rows, int result, const std::string& log_dir) {
  std::printf("\nSummary\n");
  for (const Row& r : rows) {
    if (!r.ran) {
      std::printf("  %-8s not run\n", r.name.c_str());
      continue;
    }
    std::printf("  %-8s %-10s %6.1f s%s%s\n", r.name.c_str(), Verdict(r.outcome.kind), r.seconds,
                r.outcome.why.empty() ? "" : "  ", r.outcome.why.c_str());
  }
  static const char* const kResults[] = {"every exit completed", "an exit was cancelled", "an exit failed",
                                         "the answers could not be used"};
  std::printf("Result: %s (exit status %d)\n", kResults[result], result);
  std::printf("Transcripts and the trace file are in %s\n", log_dir.c_str());
}

}  // namespace

int InstallCommand(const std::vector<std::string>& args) {
  Options o;
  Plan plan;
  std::string error;
  if (!ParseOptions(args, o, error))
    return Unusable(error + "\nusage: kvhost install [PROFILE] [--answers DIR] [--check] [--log DIR]");
  if (!LoadPlan(o, plan, error) || !FindDrives(o, plan, error) || !MakeRoot(o, plan, error)) return Unusable(error);
  std::unique_ptr<os2::pm::Endpoint> owner = StartSession(plan, error);
  if (!owner) return Unusable(error);

  // The exits one after the other, up to the first that does not complete.
  std::vector<Row> rows;
  int result = kCompleted;
  std::size_t n = plan.profile.exits.size();
  for (std::size_t k = 0; k < n; ++k) {
    const ExitStep& step = plan.profile.exits[k];
    if (result != kCompleted) {
      rows.push_back(Row{step.name, {}, 0, false});
      continue;
    }
    std::printf("[%zu/%zu] %s started\n", k + 1, n, step.name.c_str());
    std::fflush(stdout);
    Row row = RunExit(step, plan, *owner);
    std::printf("[%zu/%zu] %s %s (%.1f s)%s%s\n", k + 1, n, step.name.c_str(), Verdict(row.outcome.kind), row.seconds,
                row.outcome.why.empty() ? "" : ": ", row.outcome.why.c_str());
    std::fflush(stdout);
    static const int kStatus[] = {kCompleted, kCancelled, kFailed, kUnusable};
    result = kStatus[row.outcome.kind];
    rows.push_back(row);
  }

  if (plan.demo && !o.check) PrintNetCfg();
  if (o.check) {
    PrintDryRun(plan);
    std::error_code ec;
    fs::remove_all(plan.check_dir, ec);
  }
  PrintSummary(rows, result, plan.log_dir);
  std::fflush(stdout);
  return result;
}

}  // namespace kvhost

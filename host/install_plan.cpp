#include "host/install_plan.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/codeline.h"
#include "host/child.h"
#include "host/command_line.h"
#include "host/display.h"
#include "host/mask.h"
#include "host/report.h"
#include "host/tree.h"
#include "os2/pm/script.h"
#include "os2/pm/terminal_check.h"
#include "record/apply_file.h"
#include "record/state.h"
#include "record/textfile.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

// Local time to the second, such as 20300131-235959, so that folder names sort by date.
std::string Timestamp() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", std::localtime(&t));
  return buf;
}

// A fresh log folder's name in the host's state folder; "" with error set when that cannot be
// used.
std::string DefaultLogDir(std::string& error) {
  std::string state;
  if (!StateFolder("", state, error)) return "";
  return state + "/install-" + Timestamp() + "-" + std::to_string(::getpid());
}

// A path of the command line as an absolute one, taken from the folder the user is in: the
// exits run in the log folder, where a relative name would mean something else.
std::string Absolute(const std::string& path) { return path == "-" ? path : AbsolutePath(path); }

// Splits at the first '=', so FILE may itself hold one: kvsoft=a=b gives exit kvsoft the file a=b.
// Nothing is opened here; LoadPlan reads the file.
bool TakeAnswersFile(Options& o, const std::string& value, std::string& error) {
  std::size_t eq = value.find('=');
  std::string name = value.substr(0, eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || eq + 1 >= value.size()) {
    error = "--answers-file takes NAME=FILE, not '" + value + "'";
    return false;
  }
  if (!IsDialogExit(name)) {
    error = "--answers-file: '" + name + "' takes no answers (kvsoft or kvsecu do)";
    return false;
  }
  // Each new pair is held against those already taken. Standard input can be read through only
  // once, so a second '-' is refused even for another exit.
  for (const auto& [given, file] : o.answers_files) {
    if (given == name) {
      error = "--answers-file: the answers of " + name + " are given twice";
      return false;
    }
    if (file == "-" && value.substr(eq + 1) == "-") {
      error = "--answers-file: standard input can give the answers of one exit only";
      return false;
    }
  }
  o.answers_files.emplace_back(name, value.substr(eq + 1));
  return true;
}

const OptionSpec<Options> kOptions[] = {
    {"--answers", "DIR", "play DIR/kvsoft.answers and DIR/kvsecu.answers",
     [](Options& o, const std::string& v, std::string&) { return o.answers_dir = v, true; }},
    {"--answers-file", "NAME=FILE",
     "answers of exit NAME from FILE, '-': stdin",
     TakeAnswersFile},
    {"--check", "", "dry run: show what would change, change nothing",
     [](Options& o, const std::string&, std::string&) { return o.check = true, true; }},
    {"--direct", "", "run the exits on the drives themselves (no undo)",
     [](Options& o, const std::string&, std::string&) { return o.direct = true, true; }},
    {"--no-wait", "", "refuse a drive or log folder another one holds",
     [](Options& o, const std::string&, std::string&) { return o.no_wait = true, true; }},
    {"--ui", "gui|tui", "the dialogs in windows or in the terminal",
     [](Options& o, const std::string& v, std::string& error) {
       if (v != "gui" && v != "tui") {
         error = "--ui takes gui or tui, not '" + v + "'";
         return false;
       }
       return o.ui = v, true;
     }},
    {"--json", "", "one JSON document on standard output, no summary",
     [](Options& o, const std::string&, std::string&) { return o.json = true, true; }},
    {"--log", "DIR", "the log folder (transcripts, originals, manifest)",
     [](Options& o, const std::string& v, std::string& error) {
       // '-' means standard input for the profile and the answers only: a log folder is written.
       if (v == "-") {
         error = "--log takes a folder, not '-' (standard input gives only the profile or answers)";
         return false;
       }
       return o.log_dir = v, true;
     }},
};

bool TakeProfile(Options& o, const std::string& word, std::string& error) {
  if (!o.profile.empty()) {
    error = "one profile at most ('" + word + "' is a second one)";
    return false;
  }
  o.profile = word;
  return true;
}

const CommandLine<Options> kInstallLine{.command = "kvhost install",
                                        .options = kOptions,
                                        .operand = TakeProfile,
                                        .dash_is_operand = true,  // a profile on standard input
                                        .flag_value_named = true};

// The sample code of the demo and of the manual pages. Published with the package, it is no
// secret: an answers file that holds it is never warned of.
constexpr char kSampleCode[] = "4B1C3E5A7D2F9E0191";

// Whether the answers type a security code that is a secret: any code but the sample.
bool HoldsSecretCode(const std::vector<os2::pm::ScriptAction>& actions) {
  for (const os2::pm::ScriptAction& a : actions)
    if (a.verb == os2::pm::ScriptAction::Type && a.id == KV_CODE_FIELD && !a.text.empty() &&
        ::strcasecmp(a.text.c_str(), kSampleCode) != 0)
      return true;
  return false;
}

// Whether a user other than the owner of the regular file path (of mode `mode`) may read it:
// its mode lets its group or others read it, and each folder above it lets its group or others
// through (search permission), as the folders of a home made private do not. The classes are not
// told apart any closer, and an access control list shows in the group bits: where the answer is
// not clear, it is yes.
bool OthersCanRead(const std::string& path, unsigned mode) {
  if ((mode & (S_IRGRP | S_IROTH)) == 0) return false;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return true;
  fs::path folder = fs::path(real).parent_path();
  std::free(real);
  for (;; folder = folder.parent_path()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IXGRP | S_IXOTH)) == 0) return false;
    if (folder == folder.root_path()) return true;
  }
}

// The file a descriptor name ("-", /dev/fd/N, /proc/self/fd/N) stands for, so that a warning
// can name it; any other name as it is.
std::string FileBehind(const std::string& file) {
  std::string fd;
  if (file == "-") fd = "0";
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
    if (file.rfind(prefix, 0) == 0) fd = file.substr(std::strlen(prefix));
  if (fd.empty()) return file;
  char target[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
  // readlink adds no terminating zero, hence the length n. A pipe's link reads like pipe:[123],
  // not a path, so the name given is kept.
  return n > 0 && target[0] == '/' ? std::string(target, static_cast<std::size_t>(n)) : file;
}

// The mask drops the file type bits and bounds the result to four digits: 0100644 gives 0644.
std::string Octal(unsigned mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

}  // namespace

std::string InstallUsage() {
  std::string s =
      "usage: kvhost install [PROFILE] [OPTION]...\n"
      "Runs the installation that PROFILE describes; without a profile, the demo\n"
      "installation on a fresh demo drive tree. Paths are taken from the current\n"
      "folder. --answers-file is given once for each dialog exit (kvsoft, kvsecu);\n"
      "its FILE may be a file, a pipe or /dev/fd/N and is read once, at the start.\n\n";
  s += OptionLines(kInstallLine);
  s += "\nThe exits run on a private view of the drives, which is applied to them only\n"
       "when every exit completed; 'kvhost undo LOGDIR' takes an installation back.\n"
       "\nExit status: 0 completed (or already installed, nothing changed), 1 cancelled or\n"
       "interrupted, 2 failed (or the changes could not be applied), 3 the profile, the\n"
       "answers or the command line could not be used, or a drive is held (--no-wait).\n";
  return s;
}

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  switch (ParseCommandLine(kInstallLine, args, o, error)) {
    case Parsed::kWordRefused: return false;
    case Parsed::kHelpAsked: return o.help = true;  // the usage, whatever else the line says
    case Parsed::kRun: break;
  }
  if (o.check && o.direct) {
    error = "--check runs on a private view of the drives and --direct on the drives themselves: give one of them";
    return false;
  }
  o.profile = Absolute(o.profile);
  o.answers_dir = Absolute(o.answers_dir);
  o.log_dir = Absolute(o.log_dir);
  for (auto& [name, file] : o.answers_files) file = Absolute(file);
  return true;
}

bool LoadPlan(const Options& o, Plan& plan, std::string& error) {
  plan.demo = o.profile.empty();
  if (!plan.demo) {
    std::string text, why;
    if (!ReadInput(o.profile, text, why)) {
      error = "cannot read the profile " + (o.profile == "-" ? "from standard input" : o.profile) + ": " + why;
      return false;
    }
    std::error_code ec;
    std::string base = o.profile == "-" ? fs::current_path(ec).string() : fs::path(o.profile).parent_path().string();
    if (!ParseProfile(text, base, plan.profile, error)) {
      error = o.profile + ":" + error;
      return false;
    }
  } else {
    plan.profile.exits = DefaultExits();
    plan.profile.lays = DemoLays();
  }

  // The answers of each dialog exit: --answers-file first, then --answers DIR, then the profile's.
  std::map<std::string, std::string> given(o.answers_files.begin(), o.answers_files.end());
  for (const ExitStep& step : plan.profile.exits) {
    if (!IsDialogExit(step.name)) continue;
    if (given.count(step.name)) {
      plan.answers[step.name] = given.at(step.name);
    } else if (!o.answers_dir.empty()) {
      plan.answers[step.name] = o.answers_dir + "/" + step.name + ".answers";
    } else if (plan.profile.answers.count(step.name)) {
      plan.answers[step.name] = plan.profile.answers.at(step.name);
    }
  }
  for (auto& [name, file] : plan.answers) {
    if (file == "-" && o.profile == "-") {
      error = "standard input gives the profile: the answers of " + name + " must come from elsewhere";
      return false;
    }
    SecretText text;
    std::string why;
    unsigned mode = 0;
    std::string code_file = file;  // the file a warning names
    if (!ReadSecretInput(file, text, why, &mode)) {
      error = "cannot read the answers of " + name + " " + (file == "-" ? "from standard input" : file) + ": " + why;
      return false;
    }
    if (S_ISREG(mode)) code_file = FileBehind(file);
    if (file == "-") file = "standard input";
    std::vector<os2::pm::ScriptAction> actions = os2::pm::ParseScript(text.str());
    std::string fault;
    for (const os2::pm::ScriptAction& a : actions)
      if (fault.empty() && !a.error.empty()) fault = file + ":" + std::to_string(a.line) + ": " + a.error;
    const bool holds_code = HoldsSecretCode(actions);
    for (os2::pm::ScriptAction& a : actions) WipeString(a.text);
    if (!fault.empty()) {
      error = fault;
      return false;
    }
    // As ssh does for a private key: a code that others can read is no secret. Only a secret
    // code is warned of, and only where another user may read it (kvhost-profile(5), ANSWERS).
    if (S_ISREG(mode) && holds_code && OthersCanRead(code_file, mode)) {
      plan.warnings.push_back((file == code_file ? file : file + " (" + code_file + ")") +
                              " holds a security code and is readable by others (mode " + Octal(mode) +
                              "); keep it yours alone: chmod 600 " + code_file);
    }
    plan.answer_lines[name] = MaskedAnswerLines(text.str());
    plan.answer_text[name] = std::move(text);
  }
  plan.unattended = true;
  for (const ExitStep& step : plan.profile.exits)
    if (IsDialogExit(step.name) && !plan.answers.count(step.name)) plan.unattended = false;
  // Windows when asked for, or for a person at a display (OS2_PM, when set, is theirs to say);
  // a display asked for that is not there stops the installation before anything runs.
  plan.ui = o.ui;
  const char* pm = std::getenv("OS2_PM");
  bool want_gui = o.ui == "gui" || (o.ui.empty() && !plan.unattended && (pm == nullptr || *pm == '\0'));
  if (want_gui) {
    std::string why;
    bool view = !FindProgram("kvpmview").empty();
    if (!view) why = "this build has no window back end (kvpmview; it is built where GTK 3 is installed)";
    if (view && DisplayReachable(why)) {
      plan.ui = "gui";
    } else if (o.ui == "gui") {
      error = "--ui gui: " + why;
      return false;
    }
  }
  // Otherwise the dialogs draw on the terminal the user is at, whatever standard output is (a
  // pipe to tee, the --json document): one that can show them, checked before anything runs, so
  // that no exit fails on it half-way and the terminal stays as it is.
  std::string why;
  if (!plan.unattended && plan.ui != "gui" && (plan.ui == "tui" || pm == nullptr || *pm == '\0' || std::string(pm) == "tui") &&
      !os2::pm::UsableTerminal(why)) {
    error = why + "; for an unattended installation give --answers DIR (DIR/kvsoft.answers, DIR/kvsecu.answers), "
            "--answers-file NAME=FILE or 'answers' lines in the profile";
    return false;
  }
  return true;
}

bool FindDrives(const Options& o, Plan& plan, std::string& error) {
  if (plan.demo) {
    std::string demo = MakeTempDir("kvdemo", error);
    if (demo.empty()) {
      error = "cannot make a folder for the demo drives: " + error;
      return false;
    }
    if (!LayDemo(DataDir(), demo + "/drives", error)) return false;
    if (!DrivesOf(demo + "/drives", plan.drives, error)) return false;
    plan.demo_dir = demo;
    plan.log_dir = o.log_dir.empty() ? demo + "/log" : o.log_dir;
    std::printf("Demo installation: drives C: and A: laid in %s/drives\n", demo.c_str());
    FlushOutput();
  } else {
    std::string root = plan.profile.root;
    if (root.empty() && plan.profile.drives.empty()) {
      const char* env = std::getenv("OS2_ROOT");
      const char* home = std::getenv("HOME");
      root = Absolute(env && *env ? env : std::string(home ? home : "") + "/.os2");
    }
    if (!root.empty() && !DrivesOf(root, plan.drives, error)) return false;
    for (const auto& [letter, dir] : plan.profile.drives) {
      struct stat st;
      if (::stat(dir.c_str(), &st) != 0) {
        error = "drive " + std::string(1, letter) + ": " + dir + ": " + std::strerror(errno);
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        error = "drive " + std::string(1, letter) + ": " + dir + " is not a folder";
        return false;
      }
      plan.drives[letter] = dir;
    }
    if (o.check && o.log_dir.empty()) {
      // A dry run that was not given a log folder leaves no trace: its transcripts and trace
      // file go in a temporary folder of its own, removed when it ends.
      plan.log_dir = MakeTempDir("kvcheck", error);
      if (plan.log_dir.empty()) {
        error = "cannot make a folder for the dry run's transcripts: " + error;
        return false;
      }
      plan.transient_log = true;
    } else {
      plan.log_dir = o.log_dir.empty() ? DefaultLogDir(error) : o.log_dir;
      if (plan.log_dir.empty()) return false;
    }
  }
  if (plan.drives.empty() && plan.profile.mounted.empty()) {
    error = "no drives: the profile names no root and no drive that exists";
    return false;
  }
  return PrivateLogFolder(plan.log_dir, error);
}

bool PrivateLogFolder(const std::string& dir, std::string& error) {
  // It keeps the originals (which may hold a security code), the transcripts and the record
  // that undo acts on: a folder others could change would let them choose what undo puts where.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (MakePrivateFolders(dir, error)) return true;
    error = "cannot make the log folder " + error;
    return false;
  }
  if (OwnFolder(dir, error, true)) return true;
  error = "the log folder " + error + "; give a folder of your own that others cannot change (--log)";
  return false;
}

// Maps a path below the exits' root of links or below the view to the drive's real folder. With
// root /t/r and drive C at /d/c, /t/r/c/NET.CFG matches /t/r/c and gives /d/c/NET.CFG.
std::string RealPath(const Plan& plan, const std::string& host) {
  auto below = [&](const std::string& dir) {
    // The match must end at a '/' or at the end of the path, or /d/c would claim /d/cd/x. An empty
    // dir is ruled out first, since it is a prefix of every path.
    return !dir.empty() && host.compare(0, dir.size(), dir) == 0 && (host.size() == dir.size() || host[dir.size()] == '/');
  };
  for (const auto& [letter, dir] : plan.drives) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // Drive letters are upper case in the plan, but the folders below the root and the view are
    // lower case. An unset root or view gives "", which below refuses.
    std::string link = plan.root.empty() ? "" : plan.root + "/" + lower;
    std::string upper = plan.view_dir.empty() ? "" : plan.view_dir + "/" + lower;
    for (const std::string& seen : {link, upper, dir})
      if (below(seen)) return dir + host.substr(seen.size());
  }
  // A path outside the drives is handed back unchanged.
  return host;
}

}  // namespace kvhost

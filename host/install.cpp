// kvhost install: the installation as a list of named steps over one Installation (see
// install.h). Each step is a unit of its own: install_plan (command line, profile, answers,
// drives), install_session (the exits' root and session), lay (the profile's files), exitrun
// (one exit), deletelist (what kvdel left), filelist (what changed), report (what the person
// or the program is told).
#include "host/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "host/child.h"
#include "host/deletelist.h"
#include "host/exitrun.h"
#include "host/filelist.h"
#include "host/install_plan.h"
#include "host/install_session.h"
#include "host/lay.h"
#include "host/report.h"
#include "host/tree.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

// Everything one installation knows, passed from step to step.
struct Installation {
  Options options;
  Plan plan;
  Report report;
  std::unique_ptr<os2::pm::Endpoint> owner;
  std::map<char, DriveState> before;  // the drives before the installation touched them
  std::string snapshot_dir;           // where a real run keeps the bytes of before, "" otherwise
  bool made_log_dir = false;          // the log folder is this installation's own
};

// A step of the installation: false ends it (report.status and report.error then say why).
struct Step {
  const char* name;
  bool (*run)(Installation&);
};

bool Unusable(Installation& in, const std::string& error) {
  in.report.status = kUnusable;
  in.report.error = error;
  return false;
}

int StatusOf(Outcome::Kind k) {
  switch (k) {
    case Outcome::Completed: return kCompleted;
    case Outcome::Cancelled: return kCancelled;
    case Outcome::Failed: return kFailed;
    case Outcome::Unusable: return kUnusable;
    case Outcome::Interrupted: return kCancelled;
  }
  return kFailed;
}

bool LoadProfile(Installation& in) {
  std::string error;
  if (!LoadPlan(in.options, in.plan, error)) return Unusable(in, error);
  for (const ExitStep& step : in.plan.profile.exits) in.report.rows.push_back(Row{step.name, {}, 0, false, {}, "", {}});
  for (const std::string& w : in.plan.warnings) std::fprintf(stderr, "kvhost install: warning: %s\n", w.c_str());
  return true;
}

bool FindTheDrives(Installation& in) {
  std::string error;
  std::error_code ec;
  in.made_log_dir = !in.options.log_dir.empty() ? !fs::exists(in.options.log_dir, ec) : true;
  if (!FindDrives(in.options, in.plan, error)) return Unusable(in, error);
  in.report.log_dir = in.plan.log_dir;
  return true;
}

// A real run keeps the drives as they are before anything is laid or run (hard links: the
// exits replace files, so a link keeps the old bytes); a dry run needs nothing, as the real
// drives do not change.
bool RecordTheDrives(Installation& in) {
  if (in.options.check) return true;
  std::string error;
  in.snapshot_dir = MakeTempDir("kvbefore", error);
  if (in.snapshot_dir.empty()) return Unusable(in, "cannot make a folder for the list of changed files: " + error);
  for (const auto& [letter, dir] : in.plan.drives) {
    std::string into = in.snapshot_dir + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (!SnapshotDrive(dir, into, in.before[letter], error))
      return Unusable(in, "cannot keep the drives as they are, to list what changes: " + error);
  }
  return true;
}

bool MakeTheRoot(Installation& in) {
  std::string error;
  if (!MakeRoot(in.options, in.plan, error)) return Unusable(in, error);
  return true;
}

bool StartTheSession(Installation& in) {
  std::string error;
  in.owner = StartSession(in.plan, error);
  if (!in.owner) return Unusable(in, error);
  return true;
}

bool LayTheFiles(Installation& in) {
  std::string error;
  if (!LayFiles(in.plan, in.plan.demo ? "" : in.options.profile, error)) return Unusable(in, error);
  return true;
}

// The exits one after the other, up to the first that does not complete.
bool RunTheExits(Installation& in) {
  const std::vector<ExitStep>& exits = in.plan.profile.exits;
  const std::size_t n = exits.size();
  for (std::size_t k = 0; k < n && in.report.status == kCompleted; ++k) {
    const ExitStep& step = exits[k];
    std::printf("[%zu/%zu] %s started\n", k + 1, n, step.name.c_str());
    std::fflush(stdout);
    DeleteList list;
    if (step.name == "kvdel") list = ReadDeleteList(step);
    Row row = RunExit(step, in.plan, *in.owner);
    if (step.name == "kvdel") {
      if (!list.found) row.notes.push_back("its list " + list.list + " could not be read: it deleted nothing");
      for (const LeftFile& left : LeftFiles(list))
        row.notes.push_back("left " + left.os2name + " (" + RealPath(in.plan, left.host) + ")");
    }
    std::printf("[%zu/%zu] %s %s (%.1f s)%s%s\n", k + 1, n, step.name.c_str(), Verdict(row.outcome.kind), row.seconds,
                row.outcome.why.empty() ? "" : ": ", row.outcome.why.c_str());
    std::fflush(stdout);
    in.report.status = StatusOf(row.outcome.kind);
    in.report.rows[k] = row;
    // Asked to end while the exit ran (SIGTERM, SIGHUP, a second Ctrl-C): it was ended.
    if (int sig = HostEndSignal()) {
      in.report.status = 128 + sig;
      in.report.error = "ended by " + SignalText(sig) + "; the running exit was ended first";
      return false;
    }
  }
  return true;
}

// What the installation created, changed and deleted: the drives before against the drives
// after (a dry run: the real drives against the private copies).
bool ListTheFiles(Installation& in) {
  for (const auto& [letter, dir] : in.plan.drives) {
    DriveState before = in.options.check ? ReadDrive(dir) : in.before[letter];
    DriveState after = ReadDrive(in.plan.run_drives.count(letter) ? in.plan.run_drives.at(letter) : dir);
    for (const DriveState* s : {&before, &after})
      in.report.notes.insert(in.report.notes.end(), s->notes.begin(), s->notes.end());
    std::vector<ListedFile> files = CompareDrive(letter, dir, before, after);
    in.report.files.insert(in.report.files.end(), files.begin(), files.end());
  }
  in.report.listed = true;
  return true;
}

const Step kSteps[] = {
    {"load the profile and the answers", LoadProfile},
    {"find the drives and make the log folder", FindTheDrives},
    {"record the drives as they are", RecordTheDrives},
    {"make the exits' root", MakeTheRoot},
    {"start the session", StartTheSession},
    {"lay the profile's files", LayTheFiles},
    {"run the exits", RunTheExits},
    {"list the files that changed", ListTheFiles},
};

// What the installation tells: the summary, or under --json the document on the standard
// output kept aside in json_out.
void Tell(Installation& in, int json_out) {
  Report& r = in.report;
  r.check = in.options.check;
  bool ran = false;
  for (const Row& row : r.rows) ran |= row.ran;
  if (!ran && in.made_log_dir) r.log_dir.clear();  // it goes: there is nothing in it
  if (!in.options.json) {
    if (!r.error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "kvhost install: %s\n", r.error.c_str());
      return;
    }
    if (in.plan.demo && !in.options.check) PrintNetCfg();
    if (in.options.check && r.listed) {
      std::string text = DryRunText(r.files);
      std::printf("\nDry run: %s\n%s", text.empty() ? "no file would change" : "these files would change", text.c_str());
    }
    PrintSummary(r, in.plan);
    std::fflush(stdout);
    return;
  }
  if (!r.error.empty()) std::fprintf(stderr, "kvhost install: %s\n", r.error.c_str());
  std::fflush(stdout);
  std::string doc = JsonDocument(r, in.plan);
  for (std::size_t done = 0; done < doc.size();) {
    ssize_t w = ::write(json_out, doc.data() + done, doc.size() - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
}

// The log folder keeps the transcripts and the trace file alone: the exits' root of links, the
// dry run's copies and the record of the drives go.
void Tidy(Installation& in) {
  std::error_code ec;
  if (!in.plan.check_dir.empty()) fs::remove_all(in.plan.check_dir, ec);
  if (!in.snapshot_dir.empty()) fs::remove_all(in.snapshot_dir, ec);
  const std::string& root = in.plan.root;
  if (!root.empty() && root.compare(0, in.plan.log_dir.size() + 1, in.plan.log_dir + "/") == 0)
    fs::remove_all(root, ec);
  if (in.report.log_dir.empty() && in.made_log_dir && !in.plan.log_dir.empty()) fs::remove(in.plan.log_dir, ec);
}

}  // namespace

int InstallCommand(const std::vector<std::string>& args) {
  Installation in;
  std::string error;
  bool json = false;
  for (const std::string& a : args) json |= a == "--json";
  bool parsed = ParseOptions(args, in.options, error);
  if (parsed && in.options.help) {
    std::fputs(InstallUsage().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Under --json the document alone goes to standard output: whatever this process or its exits
  // would print there goes to standard error.
  int json_out = -1;
  if (json) {
    std::fflush(stdout);
    json_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);  // the exits never get it
    ::dup2(2, 1);
  }
  in.options.json = json;
  if (!parsed) {
    Unusable(in, error);
    std::fprintf(stderr, "kvhost install: %s\n%s", error.c_str(), InstallUsage().c_str());
    if (json) {
      std::string doc = JsonDocument(in.report, in.plan);
      if (::write(json_out, doc.data(), doc.size()) < 0) return kUnusable;
    }
    return kUnusable;
  }
  for (const Step& step : kSteps) {
    if (step.run(in)) continue;
    if (in.report.error.empty()) in.report.error = std::string("could not ") + step.name;
    break;
  }
  Tell(in, json_out);
  Tidy(in);
  if (json_out >= 0) ::close(json_out);
  return in.report.status;
}

}  // namespace kvhost

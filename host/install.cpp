// kvhost install: the installation as a list of named steps over one Installation (see
// install.h). Each step is a unit of its own: install_plan (command line, profile, answers,
// drives), view_install (the lock, the exits' root on the private view of the drives, the
// apply), install_session (the session), lay (the profile's files), exitrun (one exit),
// deletelist (what kvdel left), filelist (what --direct changed), report (what the person or
// the program is told).
#include "host/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

#include "host/child.h"
#include "host/command_line.h"
#include "host/deletelist.h"
#include "host/exitrun.h"
#include "host/install_plan.h"
#include "host/install_session.h"
#include "host/lay.h"
#include "host/mount.h"
#include "host/report.h"
#include "host/tree.h"
#include "host/view_install.h"
#include "os2/dos/drivefs.h"
#include "os2/dos/record.h"
#include "os2/dos/session.h"
#include "record/apply_file.h"
#include "record/filelist.h"
#include "record/textfile.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

// Everything one installation knows, passed from step to step.
struct Installation {
  Options options;
  Plan plan;
  Report report;
  std::unique_ptr<os2::pm::Endpoint> owner;
  ViewInstall view;                   // the lock, the view and its apply
  std::string record_dir;             // --direct: the record of what the exits looked at, "" otherwise
  bool made_log_dir = false;          // the log folder is this installation's own
  std::jthread gone_sweep;            // what gone hosts left in the temporary folder, removed
  Mounts mounts;                      // the drives mounted for the installation (disk images, SSH)
  std::string report_copies;          // what the report reads of a mounted drive, kept for it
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

// The drives that are partitions of disk images or folders over SSH, mounted (a dry run's
// read-only) before anything else looks at them.
bool MountTheDrives(Installation& in) {
  const auto& mounted = in.plan.profile.mounted;
  for (auto a = mounted.begin(); a != mounted.end(); ++a)
    for (auto b = std::next(a); b != mounted.end(); ++b)
      if (a->second.kind == DriveSource::Image && b->second.kind == DriveSource::Image && a->second.image == b->second.image)
        return Unusable(in, "drives " + std::string(1, a->first) + ": and " + std::string(1, b->first) + ": are partitions of one image, " +
                                a->second.image + ", which is mounted one partition at a time: install on one of them, then on the other");
  for (const auto& [letter, source] : mounted) {
    std::string folder, error;
    std::vector<std::string> notes;
    Mounts::Result r = in.mounts.Mount(letter, source, in.options.check, !in.options.no_wait, folder, error, notes);
    if (r != Mounts::Mounted) return Unusable(in, error);
    in.plan.drives[letter] = folder;
    for (const std::string& n : notes) {
      std::fprintf(stderr, "kvhost install: note: %s\n", n.c_str());
      in.plan.warnings.push_back(n);
    }
  }
  return true;
}

// The lock of the drives, an apply cut short completed, and the exits' root: on the view of
// the drives, or with --direct on the drives themselves.
bool PrepareTheView(Installation& in) {
  std::string error;
  int status = in.view.Prepare(in.options, in.plan, error);
  for (const CutShortEnd& c : in.view.CutShort())
    in.report.cut_short.push_back({c.log_dir, c.taken_back ? "taken back" : "completed"});
  if (status == kCompleted) return true;
  in.report.status = status;
  in.report.error = error;
  return false;
}

// --direct: what the lay and the exits look at on the drives is noted, each name as it was when
// first looked at (os2/dos/record.h), from before anything is laid or run; what they changed is
// told from that record alone. On the view nothing of the drives is walked: the view says what
// changed.
bool RecordTheDrives(Installation& in) {
  if (!in.view.direct() || in.view.inside_view()) return true;
  std::string error;
  in.record_dir = MakeTempDir("kvrecord", error);
  if (in.record_dir.empty()) return Unusable(in, "cannot make a folder for the list of changed files: " + error);
  ::setenv(os2::record::kVariable, in.record_dir.c_str(), 1);
  return true;
}

bool StartTheSession(Installation& in) {
  std::string error;
  in.owner = StartSession(in.plan, error);
  if (!in.owner) return Unusable(in, error);
  // The temporary folder can be long to list: its sweep runs beside the lay and the exits,
  // which the host mostly waits for, and ends before the environment changes again.
  if (std::function<void()> sweep = os2::GoneRuntimeSweep()) {
    try {
      in.gone_sweep = std::jthread(sweep);
    } catch (const std::system_error&) {
      sweep();
    }
  }
  return true;
}

void EndTheSweep(Installation& in) {
  if (in.gone_sweep.joinable()) in.gone_sweep.join();
}

bool LayTheFiles(Installation& in) {
  std::string error;
  bool full = false;
  if (LayFiles(in.plan, in.plan.demo ? "" : in.options.profile, error, full)) return true;
  Unusable(in, error);
  if (full) in.report.status = kFailed;  // the disk, not the profile
  return false;
  return true;
}

// The exits one after the other, up to the first that does not complete.
bool RunTheExits(Installation& in) {
  const std::vector<ExitStep>& exits = in.plan.profile.exits;
  const std::size_t n = exits.size();
  for (std::size_t k = 0; k < n && in.report.status == kCompleted; ++k) {
    const ExitStep& step = exits[k];
    std::printf("[%zu/%zu] %s started\n", k + 1, n, step.name.c_str());
    FlushOutput();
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
    FlushOutput();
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

// All or nothing: the view applied to the real drives only when every exit completed (a dry
// run: read back); nothing of it otherwise.
bool ApplyTheView(Installation& in) {
  EndTheSweep(in);
  // A mounted drive that went away while the exits ran (its connection lost) left them an empty
  // folder of this machine: what they did is not an installation of that drive.
  for (const auto& [letter, dir] : in.plan.drives) {
    if (in.report.status != kCompleted || !MountLost(dir)) continue;
    in.report.status = kFailed;
    in.report.error = "drive " + std::string(1, letter) + ": went away while the exits ran (its connection was lost?); nothing was changed";
  }
  in.report.status = in.view.Finish(in.plan, in.report.status);
  return true;
}

// What the installation created, changed and deleted, by drive and path: what the view holds
// (applied, or for a dry run what would be), or with --direct the drives before against the
// drives after.
bool ListTheFiles(Installation& in) {
  Report& r = in.report;
  // Inside another view the drives did not change; what the exits did is that view's.
  if (in.view.inside_view()) return true;
  if (!in.view.direct()) {
    r.files = in.view.Files();
    r.changed = in.view.Changed();
  } else {
    // What the host looks at from here on is no part of the installation.
    ::unsetenv(os2::record::kVariable);
    std::map<char, DriveState> before, after;
    std::string error;
    if (!RecordedDrives(in.record_dir, in.plan.drives, before, after, error)) r.notes.push_back(error);
    for (const auto& [letter, dir] : in.plan.drives) {
      for (const DriveState* s : {&before[letter], &after[letter]})
        r.notes.insert(r.notes.end(), s->notes.begin(), s->notes.end());
      std::vector<ListedFile> files = CompareDrive(letter, dir, before[letter], after[letter]);
      r.files.insert(r.files.end(), files.begin(), files.end());
    }
    // What could not be read may have changed: a caller is told it did.
    r.changed = !r.files.empty() || !r.notes.empty();
  }
  std::stable_sort(r.files.begin(), r.files.end(), [](const ListedFile& a, const ListedFile& b) {
    return std::tie(a.drive, a.rel) < std::tie(b.drive, b.rel);
  });
  r.drives = in.view.Message();
  r.refused = in.view.Refusal();
  r.applied = in.view.Applied();
  r.before_dir = in.view.BeforeDir();
  r.listed = true;
  return true;
}

// What the report reads on a mounted drive (the bytes before and after of each listed file) is
// copied into a private folder of the host's, so that the drives can be unmounted before the
// report is made: only then is everything written through the mounts on the image or the
// server, and a success can be told.
bool KeepWhatTheReportReads(Installation& in) {
  if (in.mounts.empty()) return true;
  std::string error;
  int n = 0;
  auto keep = [&](std::string& at) {
    if (at.empty()) return;
    bool mounted = false;
    for (const auto& [letter, dir] : in.plan.drives)
      mounted |= MountedSourceOf(dir) && at.compare(0, dir.size() + 1, dir + "/") == 0;
    if (!mounted) return;
    if (in.report_copies.empty()) in.report_copies = MakeTempDir("kvreport", error);
    std::string copy = in.report_copies + "/" + std::to_string(++n);
    std::string bytes, why;
    // One the report cannot read is said so, as when it cannot read it on the drive.
    if (in.report_copies.empty() || !ReadRegularFile(at, bytes, why) || !WriteWhole(copy, bytes, 0600, why, false)) copy.clear();
    at = copy;
  };
  for (ListedFile& f : in.report.files) {
    keep(f.before_at);
    keep(f.after_at);
    auto drive = in.plan.drives.find(f.drive);
    const DriveSource* source = drive == in.plan.drives.end() ? nullptr : MountedSourceOf(drive->second);
    if (!source) continue;
    // A FAT drive keeps no mode: the report claims no change of permissions there.
    if (os2::ShortNamesOnly(drive->second)) f.before_mode = f.after_mode = 0;
    // The mount folder goes: the file is named by what the drive is.
    f.host_path = source->Describe() + ": /" + f.rel;
  }
  return true;
}

// Every mounted drive unmounted, each once its tool has written all it holds and ended.
bool UnmountTheDrives(Installation& in) {
  if (in.mounts.empty()) return true;
  in.view.ReleaseDrives();
  std::string error;
  if (in.mounts.UnmountAll(error)) return true;
  in.report.status = kFailed;
  in.report.error = "the drives could not be unmounted: " + error;
  return false;
}

const Step kSteps[] = {
    {"load the profile and the answers", LoadProfile},
    {"find the drives and make the log folder", FindTheDrives},
    {"mount the drives", MountTheDrives},
    {"prepare the view", PrepareTheView},
    {"record the drives as they are", RecordTheDrives},
    {"start the session", StartTheSession},
    {"lay the profile's files", LayTheFiles},
    {"run the exits", RunTheExits},
    {"apply the view", ApplyTheView},
    {"list the files that changed", ListTheFiles},
    {"keep what the report reads of the mounted drives", KeepWhatTheReportReads},
    {"unmount the drives", UnmountTheDrives},
};

// What the installation tells: the summary, or under --json the document on the standard
// output kept aside in json_out. 0, or the errno of a standard output that could not take it
// all (the summary, a line before it, or the document): the caller must not report success then.
int Tell(Installation& in, int json_out) {
  Report& r = in.report;
  r.check = in.options.check;
  bool ran = false;
  for (const Row& row : r.rows) ran |= row.ran;
  if ((!ran && in.made_log_dir) || in.plan.transient_log) r.log_dir.clear();  // it goes
  if (!in.options.json) {
    if (!r.error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "kvhost install: %s\n", r.error.c_str());
      return 0;  // the error is what is told, and it went to standard error
    }
    if (in.plan.demo && !in.options.check) PrintNetCfg();
    if (in.options.check && r.listed) {
      std::string text = DryRunText(r.files);
      std::printf("\nDry run: %s\n%s", text.empty() ? "no file would change" : "these files would change", text.c_str());
    }
    PrintSummary(r, in.plan);
    // The stream keeps an error of any earlier write (the progress lines) until the end; the
    // first one's errno is the one to tell.
    FlushOutput();
    return OutputError();
  }
  if (!r.error.empty()) std::fprintf(stderr, "kvhost install: %s\n", r.error.c_str());
  std::fflush(stdout);
  std::string doc = JsonDocument(r, in.plan);
  for (std::size_t done = 0; done < doc.size();) {
    ssize_t w = ::write(json_out, doc.data() + done, doc.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

// The log folder keeps the transcripts, the trace file and what an apply left (before/, the
// manifest, apply.journal): the exits' root of links and --direct's record of the drives go.
void Tidy(Installation& in) {
  std::error_code ec;
  if (!in.record_dir.empty()) fs::remove_all(in.record_dir, ec);
  if (!in.report_copies.empty()) fs::remove_all(in.report_copies, ec);
  std::string not_ours;
  if (!in.plan.root.empty()) (void)RemoveRoot(in.plan, not_ours);  // only ever a root of links this host made
  if (in.plan.transient_log) {
    RemoveOwnTree(in.plan.log_dir);  // a dry run's own folder: nothing of it is kept
  } else if (in.report.log_dir.empty() && in.made_log_dir && !in.plan.log_dir.empty()) {
    fs::remove(in.plan.log_dir, ec);
  }
}

}  // namespace

int InstallCommand(const std::vector<std::string>& args) {
  Installation in;
  std::string error;
  bool json = false;
  for (const std::string& a : args) json |= a == "--json";
  bool parsed = ParseOptions(args, in.options, error);
  if (parsed && in.options.help) return PrintUsage(InstallUsage());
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
    RefuseCommandLine("kvhost install", error, kUnusable);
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
  EndTheSweep(in);
  // Stopped before the apply: the view goes, the lock is given back, nothing was changed.
  if (in.view.pending()) in.view.Finish(in.plan, in.report.status == kCompleted ? kFailed : in.report.status);
  std::string unmount_error;
  if (!in.mounts.empty()) in.view.ReleaseDrives();
  if (!in.mounts.UnmountAll(unmount_error)) {
    std::fprintf(stderr, "kvhost install: the drives could not be unmounted: %s\n", unmount_error.c_str());
    if (in.report.status == kCompleted) in.report.status = kFailed;
  }
  if (int err = Tell(in, json_out)) {
    // What was installed stays installed (kvhost undo takes it back): only the report is lost,
    // and a caller must not take the status for a success it was not told about.
    std::fprintf(stderr, "kvhost install: cannot write the %s to standard output: %s\n",
                 in.options.json ? "JSON document" : "summary", std::strerror(err));
    if (in.report.status == kCompleted) in.report.status = kFailed;
  }
  Tidy(in);
  if (json_out >= 0) ::close(json_out);
  return in.report.status;
}

}  // namespace kvhost

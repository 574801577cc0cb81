// The apply proper: with the originals and the manifest durable, the entries of the manifest
// put on the real drives in its order under held signals, the journal written as it goes, the
// registry entries made first and forgotten last; a step that fails takes back what was applied.
// ApplyView runs the whole of it for a view, ApplyManifest the part after the manifest, which
// the run that completes an apply cut short runs again.
#include "record/apply.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "record/apply_steps.h"
#include "record/drive_source.h"
#include "record/layout.h"
#include "record/textfile.h"
#include "record/undo.h"

namespace kvhost {

namespace {

constexpr char kJournalHeader[] = "kvhost apply 1";

char LowerLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Signals that would end the host in the middle of the apply wait until it is done.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// One entry forward. A file's new bytes are renamed in place with the sync of its folder left
// to the caller, who names that folder in unsynced.
bool Forward(const Manifest& m, const ManifestEntry& e, const std::string& log_dir, Journal& journal,
             std::set<std::string>& unsynced, std::string& error) {
  if (e.kind == ViewChange::Deleted) return RemoveName(e.path, error);
  if (e.folder) return MakeFolder(e.path, e.after_mode, error);
  std::string upper = UpperOf(m, e);
  struct stat st;
  if (::stat(upper.c_str(), &st) != 0) {
    error = "cannot read " + upper + ": " + std::strerror(errno);
    return false;
  }
  FileMeta meta = MetaOf(st, false);
  meta.mode = e.after_mode;
  std::string folder;
  // A link the installation replaced as a name goes (what it names stays); a name written
  // through has its file replaced, the link kept. The view's file itself takes the name where
  // it shares the drive's mount: a run cut short after that finds the entry new on the drive,
  // before it finds the file in the view as the manifest has it.
  auto replace = e.before_link.empty() ? ReplaceWithFile : ReplaceNameWithFile;
  if (!replace(e.path, upper, meta, [&](const std::string& t) { journal.Line("temp " + EscapeName(t)); }, error,
               log_dir, &folder))
    return false;
  unsynced.insert(folder);
  return true;
}

// A new manifest for the installation in view_dir on drives: the view and each drive, with what
// a mounted drive is, so that undo and the run that completes a cut short apply can mount it
// again.
Manifest NewManifest(const std::string& view_dir, const std::map<char, std::string>& drives) {
  Manifest m;
  m.view = view_dir;
  for (const auto& [letter, dir] : drives) {
    const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    m.drives[d] = dir;
    if (const DriveSource* source = MountedSourceOf(dir)) m.sources[d] = source->Describe();
  }
  return m;
}

// The apply could not be recorded as under way: nothing real changed, and the manifest says so.
bool NotRegistered(Manifest& m, const std::string& log_dir, std::string error, ApplyOutcome& out) {
  out.status = 2;
  out.why = error;
  out.message = error + "; nothing was changed";
  m.state = "rolled back";
  (void)WriteManifest(ManifestPath(log_dir), m, error, false);
  ForgetApply(m, log_dir, "rolled back");
  return false;
}

// The entries forward in the manifest's order, those a resumed apply finds as it leaves them
// passed over, and their folders synced; false with error set and count the entries to take
// back.
bool ApplyEntries(const Manifest& m, const std::string& log_dir, bool resume, Journal& journal, std::string& error,
                  std::size_t& count) {
  // Folders whose renames and deletions still want a sync. The files replaced, made or deleted
  // in one folder share one sync of it, before any folder goes and before the apply stands: until
  // then a crash may keep any of those steps and lose others, in any order, and each entry is
  // judged on its own by what its name holds (the originals and the manifest are durable before
  // the first step), so the run that completes it redoes what was lost.
  std::set<std::string> unsynced;
  for (std::size_t i = 0; i < m.entries.size(); ++i) {
    const ManifestEntry& e = m.entries[i];
    CutPoint();
    if (resume && StateOf(e) == EntryState::New) continue;
    bool deferred = e.kind == ViewChange::Deleted && !e.folder;
    if (e.kind == ViewChange::Deleted && e.folder) {
      for (const std::string& f : unsynced)
        if (!SyncFolder(f, error)) break;
      unsynced.clear();
    }
    bool ok = error.empty() &&
              (deferred ? RemoveName(e.path, error, false) : Forward(m, e, log_dir, journal, unsynced, error));
    if (ok && deferred) unsynced.insert(FolderOf(e.path));
    // A step may fail once its file is in place (the sync of its folder after the rename): the
    // entry that failed then goes back too.
    if (!ok) {
      count = StateOf(e) == EntryState::New ? i + 1 : i;
      return false;
    }
    journal.Line("done " + std::to_string(i + 1));
  }
  // The last steps are durable once their folders are synced: a failed sync fails the apply.
  for (const std::string& f : unsynced) {
    if (!SyncFolder(f, error)) {
      count = m.entries.size();
      return false;
    }
  }
  return true;
}

// A step that failed (error): what was applied, the first count entries, is taken back
// (entries still as they were are passed over), unless that cannot be told or done; then the
// apply stays cut short for the next installation on the tree.
bool RollBack(Manifest& m, const std::string& log_dir, std::size_t count, const std::string& error, ApplyOutcome& out) {
  std::vector<std::string> refused;
  std::string back_error;
  out.status = 2;
  out.why = "the changes could not be applied (" + error + ")";
  // A mounted drive that went away in between answers every look from an empty folder of this
  // machine: what the apply did there cannot be told, and nothing is taken back through it.
  for (char d : ChangedDrives(m)) {
    if (!MountLost(m.drives.at(d))) continue;
    out.cut_short = true;
    out.message = "the changes could not be applied (" + error + "): drive " + std::string(1, d) +
                  ": went away during the apply; the next installation on it completes them, kvhost undo " +
                  log_dir + " takes them back";
    return false;
  }
  if (PutBack(m, log_dir, count, false, refused, back_error)) {
    // An original put back by a copy leaves its kept one no name of the live file: private.
    for (const ManifestEntry& e : m.entries)
      if (!e.before_hash.empty()) MakePrivate(BeforePath(log_dir, e), e.path, e.before_mode);
    m.state = "rolled back";
    (void)WriteManifest(ManifestPath(log_dir), m, back_error, false);
    ForgetApply(m, log_dir, "rolled back");
    if (OwnView(m, log_dir)) RemoveView(m.view);
    out.message = "the changes could not be applied (" + error + "); nothing was changed";
  } else {
    out.cut_short = true;
    out.message = "the changes could not be applied (" + error + ") nor taken back (" + back_error +
                  "); the next installation on this tree completes them, kvhost undo " + log_dir +
                  " takes them back";
  }
  return false;
}

// For a person: how many files the apply created, changed and deleted.
std::string Summary(const Manifest& m) {
  std::size_t created = 0, changed = 0, deleted = 0;
  for (const ManifestEntry& e : m.entries) {
    if (e.folder) continue;
    (e.kind == ViewChange::Created ? created : e.kind == ViewChange::Changed ? changed : deleted)++;
  }
  return std::to_string(created) + " created, " + std::to_string(changed) + " changed, " + std::to_string(deleted) +
         " deleted";
}

// Every entry is applied and durable: the apply stands. The manifest says so (synced: undo
// needs it whole); the registry entry then goes, and the view.
void Stand(Manifest& m, const std::string& log_dir, ApplyOutcome& out) {
  for (ManifestEntry& e : m.entries) {
    std::string why;
    e.after_id = e.kind == ViewChange::Deleted ? "absent" : IdentityOfPath(e.path, why);
  }
  // The originals kept as second names of the files replaced or deleted are theirs alone now.
  for (const ManifestEntry& e : m.entries)
    if (!e.before_hash.empty()) MakePrivate(BeforePath(log_dir, e), "", e.before_mode);
  m.state = "applied";
  std::string error;
  (void)WriteManifest(ManifestPath(log_dir), m, error, false);
  CutPoint();
  ForgetApply(m, log_dir, "complete");
  if (OwnView(m, log_dir)) RemoveView(m.view);
  out.applied = true;
  out.files = AppliedFiles(m, log_dir);
  out.message = Summary(m);
}

}  // namespace

bool OwnView(const Manifest& m, const std::string& log_dir) {
  return !m.view.empty() && AbsolutePath(m.view) == AbsolutePath(ViewFolder(log_dir));
}

std::string UpperOf(const Manifest& m, const ManifestEntry& e) {
  return m.view + "/" + LowerLetter(e.drive) + "/" + e.rel;
}

void Journal::Open(const std::string& log_dir, bool fresh) {
  std::string path = ApplyJournalPath(log_dir);
  if (fresh) ::unlink(path.c_str());
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : 0);
  fd_ = HostFd(::open(path.c_str(), flags, 0600));
  struct stat st;
  if (fd_.valid() && (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_ = HostFd();
  if (fresh) Line(kJournalHeader);
}

void Journal::Line(const std::string& text) {
  std::string line = text + "\n";
  if (fd_.valid()) (void)!::write(fd_.get(), line.data(), line.size());
}

std::vector<std::string> JournalTemps(const std::string& log_dir) {
  std::vector<std::string> temps;
  std::string text, why;
  (void)ReadRegularFile(ApplyJournalPath(log_dir), text, why);
  for (const std::string& line : SplitLines(text)) {
    std::string name;
    if (line.rfind("temp ", 0) == 0 && UnescapeName(line.substr(5), name)) temps.push_back(name);
  }
  return temps;
}

ApplyOutcome ApplyView(const std::string& view_dir, const std::map<char, std::string>& drives,
                       const std::string& log_dir) {
  ApplyOutcome out;
  std::string error;
  std::vector<ViewChange> changes;
  auto refuse = [&](const std::string& why) {
    out.status = 2;
    out.why = why;
    out.message = why + "; nothing was changed";
    return out;
  };
  if (!PlanChanges(view_dir, drives, changes, error)) return refuse("cannot read what the installation did: " + error);
  if (changes.empty()) {
    out.message = "already installed, nothing changed";
    return out;
  }
  // Changed under our feet: nothing is applied over what the installation did not see.
  if (!CheckUnchanged(view_dir, changes, error)) return refuse(error);
  // The originals (second links to them where the log folder shares the drive's file system)
  // and the manifest, durable before anything real changes.
  Manifest m = NewManifest(view_dir, drives);
  if (!KeepEarlierRecord(log_dir, error)) return refuse(error);
  if (!KeepOriginals(changes, log_dir, m, error)) return refuse(error);
  bool originals = false;
  for (const ManifestEntry& e : m.entries) originals |= !e.before_hash.empty();
  if (!WriteRecord(m, log_dir, error)) return refuse(error);
  if (originals) out.before_dir = BeforeFolder(log_dir);
  ApplyManifest(m, log_dir, false, out);
  if (out.status != 0) out.before_dir.clear();
  return out;
}

bool ApplyManifest(Manifest& m, const std::string& log_dir, bool resume, ApplyOutcome& out) {
  std::string error;
  Journal journal;
  SignalsHeld held;
  CutPoint();
  journal.Open(log_dir, !resume);
  journal.Line("begin");
  // The point after which the next installation on the tree completes what this one began.
  if (!Register(m, log_dir, error)) return NotRegistered(m, log_dir, error, out);
  CutPoint();
  std::size_t count = 0;
  if (!ApplyEntries(m, log_dir, resume, journal, error, count)) return RollBack(m, log_dir, count, error, out);
  Stand(m, log_dir, out);
  return true;
}

}  // namespace kvhost

#include "host/view_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/exit_contract.h"
#include "host/install_session.h"
#include "host/report.h"
#include "host/tree.h"
#include "os2/dos/view_format.h"
#include "record/apply_file.h"
#include "record/layout.h"
#include "record/manifest.h"
#include "record/state.h"

namespace kvhost {

namespace {

constexpr const char* kViewVariable = os2::view::kVariable;

bool EmptyFolder(const std::string& dir) {
  std::vector<std::string> names;
  return FolderNames(dir, names) && names.empty();
}

// Whether the log folder's view/ may be made afresh: absent, or a view this host made there
// (its mark in it; or nothing at all: killed between the folder and its mark). A folder of that
// name with anything else may be anyone's; the exits' journal alone is no sign, since a view
// can be left before any exit wrote it. False with error naming it otherwise.
bool ViewFolderFree(const std::string& dir, std::string& error) {
  struct stat st, mark;
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
  } else if (S_ISDIR(st.st_mode) && ((::lstat((dir + "/" + kViewMark).c_str(), &mark) == 0 && S_ISREG(mark.st_mode)) ||
                                     EmptyFolder(dir))) {
    return true;
  }
  error = "the log folder holds " + dir + ", which is not a view of the drives this host made: nothing of it is "
          "changed; choose another log folder (--log)";
  return false;
}

// Makes the view folder dir, mode 0700, with its mark. False with errno set when it cannot.
bool MakeViewFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 || ::chmod(dir.c_str(), 0700) != 0) return false;  // whatever the umask
  int fd = ::open((dir + "/" + kViewMark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    (void)::rmdir(dir.c_str());
    errno = err;
    return false;
  }
  static const char kText[] = "the view of the drives of a kvhost installation; it goes with the installation\n";
  bool written = ::write(fd, kText, sizeof kText - 1) == static_cast<ssize_t>(sizeof kText - 1);
  int err = errno;
  ::close(fd);
  if (!written) {
    RemoveView(dir);
    errno = err ? err : EIO;
  }
  return written;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The installation source: the first letter of the last QIPISESSION the profile sets (the pool
// keeps the last value published), else A:, where kvsoft reads the countries and frequency
// files (kvsecu always reads them from A:).
char SourceDrive(const Plan& plan) {
  char source = 'A';
  for (const auto& [name, value] : plan.profile.vars)
    if (name == KV_VAR_SESSION && !value.empty() && std::isalpha(static_cast<unsigned char>(value[0])))
      source = Upper(value[0]);
  return source;
}

// The boot drive the exits are given: the profile's, else OS2_BOOTDRIVE's, else C:.
char BootDrive(const Plan& plan) {
  if (plan.profile.bootdrive) return Upper(plan.profile.bootdrive);
  const char* v = std::getenv("OS2_BOOTDRIVE");
  if (v && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == '\0') return Upper(v[0]);
  return 'C';
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the record an earlier installation left in log_dir (its manifest, before/) is the
// user's alone; true when there is none. False with error naming the part at fault.
bool EarlierRecordOurs(const std::string& log_dir, std::string& error) {
  struct stat st;
  if (::lstat(ManifestPath(log_dir).c_str(), &st) != 0 && ::lstat(BeforeFolder(log_dir).c_str(), &st) != 0) return true;
  Manifest m;
  std::string why;
  bool ok = PrivateRecord(log_dir, nullptr, why);
  if (ok) {
    Manifest* read = ReadManifest(ManifestPath(log_dir), m, why) ? &m : nullptr;
    ok = PrivateRecord(log_dir, read ? read : &m, why);
  }
  if (ok) return true;
  error = "the log folder " + log_dir + " holds the record of an earlier installation that others may have changed (" +
          why + "): nothing of it is touched; choose another log folder (--log)";
  return false;
}

}  // namespace

std::map<char, std::string> DrivesToLock(const Plan& plan, char& source) {
  std::map<char, std::string> drives = plan.drives;
  source = SourceDrive(plan);
  auto s = drives.find(source);
  auto boot = drives.find(BootDrive(plan));
  if (s == drives.end() || (boot != drives.end() && SameFolder(s->second, boot->second))) {
    source = 0;
  } else {
    drives.erase(s);
  }
  return drives;
}

ViewInstall::~ViewInstall() {
  if (check_ && !view_dir_.empty()) RemoveView(view_dir_);
}

int ViewInstall::Prepare(const Options& o, Plan& plan, std::string& error) {
  direct_ = o.direct;
  check_ = o.check;
  no_wait_ = o.no_wait;
  // Started inside a view already: the drives are that view, and what the exits do must stay
  // in it (an apply would write past it into the drives below). They run in it as with --direct.
  const char* outer = std::getenv(kViewVariable);
  if (outer && *outer) {
    if (check_) {
      error = "--check makes a view of its own and cannot run inside another one (OS2_VIEW is set)";
      return kUnusable;
    }
    if (!direct_) std::fprintf(stderr, "kvhost install: OS2_VIEW is set: the exits run in that view, as with --direct\n");
    direct_ = inside_view_ = true;
  }
  // The log folder before the drives, as every command takes them, and before anything is
  // done in it; kept until the installation ended (the destructor).
  switch (lock_.LockLogFolder(plan.log_dir, !o.no_wait, true, "kvhost install", error)) {
    case TreeLock::Locked: break;
    case TreeLock::Held: return kUnusable;
    case TreeLock::Failed: return kFailed;
  }
  ClearRecordTemps(plan.log_dir);
  // An earlier installation's record there is kept (earlier-N) and read: one that others could
  // have changed is not the user's to keep or complete.
  if (!EarlierRecordOurs(plan.log_dir, error)) return kUnusable;
  MarkDryRunLog(plan.log_dir, check_);
  // The log folder's drives/ and view/ are the host's to make again; a folder of either name
  // that is not what the host makes there stops the installation before anything changes.
  if (!RootFree(plan, error)) return kUnusable;
  if (!check_ && !direct_ && !ViewFolderFree(ViewFolder(plan.log_dir), error)) return kUnusable;
  if (!check_) {
    // The locks of the drives and the registry of applies under way are kept there.
    std::string state;
    if (!StateFolder(kLocksName, state, error)) return kUnusable;
    std::map<char, std::string> locked = DrivesToLock(plan, source_);
    // An apply under way on the source drive (cut short, or another installation's now) is
    // completed, or waited for, under the source's lock too.
    if (source_ && ApplyUnderWay(plan.drives.at(source_))) locked = plan.drives, source_ = 0;
    switch (lock_.Lock(locked, !o.no_wait, "kvhost install", error)) {
      case TreeLock::Locked: break;
      case TreeLock::Held: return kUnusable;
      case TreeLock::Failed: return kFailed;
    }
    // One that began while the lock was waited for.
    if (source_ && ApplyUnderWay(plan.drives.at(source_))) {
      locked = plan.drives;
      source_ = 0;
      switch (lock_.Lock(locked, !o.no_wait, "kvhost install", error)) {
        case TreeLock::Locked: break;
        case TreeLock::Held: return kUnusable;
        case TreeLock::Failed: return kFailed;
      }
    }
    const bool completed = CompleteCutShort(locked, cut_short_, error);
    // A notice on standard error; a --json document names them in its own field.
    for (const CutShortEnd& c : cut_short_) std::fprintf(stderr, "kvhost install: %s\n", c.Text().c_str());
    if (!completed) return kFailed;
  }
  // The exits see the real drives through the usual root of links, with the view over them.
  if (!MakeRoot(plan, error)) return kUnusable;
  if (direct_) return kCompleted;
  if (check_) {
    view_dir_ = MakeTempDir("kvview");
  } else {
    if (!LogDirFree(plan.log_dir, error)) return kFailed;
    view_dir_ = ViewFolder(plan.log_dir);
    RemoveView(view_dir_);  // what an installation that never got to its apply left
    if (!MakeViewFolder(view_dir_)) view_dir_.clear();
  }
  if (view_dir_.empty()) {
    error = "cannot make a folder for the installation's view of the drives: " + std::string(std::strerror(errno));
    return kFailed;
  }
  ::setenv(kViewVariable, view_dir_.c_str(), 1);
  plan.view_dir = view_dir_;
  ran_ = true;
  if (check_) {
    std::printf("Dry run: the installation runs on a private view of the drives; nothing of yours changes\n");
    FlushOutput();
  }
  return kCompleted;
}

TreeLock::Result ViewInstall::LockTheSource(const Plan& plan, std::string& error) {
  const std::map<char, std::string> source = {{source_, plan.drives.at(source_)}};
  TreeLock::Result got = source_lock_.Lock(source, false, "kvhost install", error);
  if (got != TreeLock::Held || no_wait_) return got;
  error.clear();
  // What changed on the drives while their locks were given back, the apply's check finds.
  return lock_.Lock(plan.drives, true, "kvhost install", error);
}

int ViewInstall::Finish(const Plan& plan, int result) {
  if (finished_ || direct_ || !ran_) return result;
  finished_ = true;
  ::unsetenv(kViewVariable);
  if (check_) {
    outcome_.message = "nothing was changed (a dry run)";
    // What the real run would change: nothing, unless every exit completed.
    if (result != kCompleted) return result;
    std::string error;
    if (!PlanChanges(view_dir_, plan.drives, changes_, error)) {
      outcome_.why = "cannot read what the installation did: " + error;
      return kFailed;
    }
    // The files are read for the differences while the view is still there.
    files_ = FilesOf(changes_);
    return result;
  }
  if (result != kCompleted) {
    outcome_.message = "nothing was changed";
    RemoveView(view_dir_);
    lock_.Unlock();
    return result;
  }
  if (source_) {
    // What the view holds of the source alone: the exits open the frequency file for update,
    // as they always did, and leave it as it was, which changes nothing.
    std::vector<ViewChange> on_source;
    std::string error;
    if (!PlanChanges(view_dir_, {{source_, plan.drives.at(source_)}}, on_source, error)) on_source.resize(1);
    TreeLock::Result locked = on_source.empty() ? TreeLock::Locked : LockTheSource(plan, error);
    if (locked != TreeLock::Locked) {
      outcome_.status = locked == TreeLock::Held ? kUnusable : kFailed;
      outcome_.why = error;  // the drive named, and who holds it
      outcome_.message = outcome_.why + "; nothing was changed";
      RemoveView(view_dir_);
      lock_.Unlock();
      return outcome_.status;
    }
  }
  outcome_ = ApplyView(view_dir_, plan.drives, plan.log_dir);
  files_ = outcome_.files;
  if (!outcome_.applied && !outcome_.cut_short) RemoveView(view_dir_);
  lock_.Unlock();
  source_lock_.Unlock();
  return outcome_.status == 0 ? result : kFailed;
}

bool ViewInstall::Changed() const {
  if (direct_) return true;
  if (check_) return !changes_.empty();
  return outcome_.applied || outcome_.cut_short;
}

}  // namespace kvhost

// What "kvhost install" does around its exits so that an installation is all or nothing: the
// drives locked against other installations, an apply cut short completed first, the exits
// run on a private view of the drives, and the view applied to the real drives only when
// every exit completed (or, for --check, read back and thrown away). --direct keeps the
// original installer's sequence: the exits work in the real drives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/install_plan.h"
#include "record/apply.h"
#include "record/filelist.h"
#include "record/treelock.h"
#include "record/view_changes.h"

namespace kvhost {

// The drives an installation locks (letter -> folder): every drive it may write. That is every
// drive of the plan but the installation source (QIPISESSION's drive, A: by default) when the
// source is a folder of its own, apart from the boot drive's: the installations of many
// workstations share one source, which they read and do not write, and would otherwise take
// turns for it. source is set to the source's letter when it is left out, else to 0. What an
// installation writes on the source all the same is locked at its apply (ViewInstall::Finish),
// and checked there like every file it replaces.
std::map<char, std::string> DrivesToLock(const Plan& plan, char& source);

class ViewInstall {
 public:
  ViewInstall() = default;
  ViewInstall(const ViewInstall&) = delete;
  ViewInstall& operator=(const ViewInstall&) = delete;
  ~ViewInstall();  // a dry run's view goes

  // Before the first exit: locks the log folder (every run, until the destructor) and the
  // drives it may write (DrivesToLock; a dry run locks no drive), completes an apply that was cut short on them, and makes the exits' root (MakeRoot;
  // for a run on the view, the real drives behind a view of this installation's own: OS2_VIEW
  // in the environment of this process and of the exits it starts, plan.view_dir). Returns
  // kCompleted, or the status to end with and error set: kUnusable for a log folder or a
  // drive held with --no-wait, for a root that cannot be made and for a log folder whose
  // drives/ or view/ is not what this host makes there (checked first, under the log folder's
  // lock, before anything changes; nothing of it is touched), kFailed otherwise.
  int Prepare(const Options& o, Plan& plan, std::string& error);

  // The exits work on the real drives: --direct, or an installation started inside a view
  // already (OS2_VIEW set), whose exits stay in that view.
  bool direct() const { return direct_; }
  // Started inside a view (OS2_VIEW set): the real drives are never touched, not even read
  // for the file list.
  bool inside_view() const { return inside_view_; }
  // Prepared and not finished yet: Finish must still be called.
  bool pending() const { return ran_ && !finished_; }

  // After the exits (or a step that stopped the installation), result being the status so far:
  // turns the view off and, for a real run whose exits all completed, applies it. Returns the
  // installation's status: kFailed when the apply was refused (a file changed under our feet)
  // or failed. A dry run keeps its view for the file list until the destructor.
  int Finish(const Plan& plan, int result);

  // The files the installation changed on the real drives, or for --check would change (their
  // bytes before and after readable for the differences); empty for --direct and when nothing
  // was applied.
  const std::vector<ListedFile>& Files() const { return files_; }
  // The folder of the originals it kept ("" when none were kept). For --json's before_dir.
  const std::string& BeforeDir() const { return outcome_.before_dir; }
  // Whether the real drives changed (--check: would change); --direct: unknown, true.
  bool Changed() const;
  // The summary's line about the drives, without "Drives: " ("" for --direct): what was
  // applied, or why nothing was changed.
  const std::string& Message() const { return outcome_.message; }
  // Why every exit completed and nothing was applied all the same (the file named), "" else.
  const std::string& Refusal() const { return outcome_.why; }
  bool Applied() const { return outcome_.applied; }
  // The applies cut short on these drives that Prepare completed (or took back) before the
  // exits ran: the drives changed by them even where this installation itself changes nothing.
  const std::vector<CutShortEnd>& CutShort() const { return cut_short_; }

  // Gives back the locks of the drives (not the log folder's) once nothing more is done on
  // them: a mounted drive whose folder is held open cannot be unmounted.
  void ReleaseDrives() {
    lock_.Unlock();
    source_lock_.Unlock();
  }

 private:
  // Takes the lock of the source drive left out at Prepare, for an apply that writes on it:
  // at once when it is free, else by giving every lock back and taking them all again in
  // the lock's order (waiting as Prepare does), so that no two installations ever wait
  // for each other in a circle; with --no-wait, Held when another installation holds it.
  TreeLock::Result LockTheSource(const Plan& plan, std::string& error);

  bool direct_ = false, inside_view_ = false, check_ = false, no_wait_ = false, ran_ = false, finished_ = false;
  char source_ = 0;  // the source drive left out of the lock, 0 when none is
  std::string view_dir_;
  std::vector<ViewChange> changes_;  // --check
  std::vector<ListedFile> files_;
  ApplyOutcome outcome_;
  std::vector<CutShortEnd> cut_short_;
  TreeLock lock_, source_lock_;  // lock_ holds the log folder too
};

}  // namespace kvhost

// What "kvhost install" does around its exits so that an installation is all or nothing: the
// drives locked against other installations, an apply cut short completed first, the exits
// run on a private view of the drives, and the view applied to the real drives only when
// every exit completed (or, for --check, shown). --direct keeps the original installer's
// sequence: the exits work in the real drives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/apply.h"
#include "host/install_plan.h"
#include "host/treelock.h"
#include "host/view_changes.h"

namespace kvhost {

struct ViewOptions {
  bool direct = false;   // --direct: the exits work in the real drives
  bool no_wait = false;  // --no-wait: a drive held by another installation is refused
};

// Takes --direct and --no-wait out of args (the words after "install"), leaving the rest.
void TakeViewOptions(std::vector<std::string>& args, ViewOptions& vo);

class ViewInstall {
 public:
  ViewInstall() = default;
  ViewInstall(const ViewInstall&) = delete;
  ViewInstall& operator=(const ViewInstall&) = delete;
  ~ViewInstall();  // a dry run's view goes

  // Before the first exit: locks the drives (a dry run takes no lock), completes an apply
  // that was cut short on them, and makes the exits' root (MakeRoot for --direct; else the
  // real drives behind a view of this installation's own, OS2_VIEW in the environment the
  // exits inherit). Returns kCompleted, or the status to end with and error set: kUnusable
  // for --check with --direct and for a drive held with --no-wait, kFailed otherwise.
  int Prepare(const Options& o, const ViewOptions& vo, Plan& plan, std::string& error);

  // Lays a file before the first exit (a profile's temporary files): through the platform
  // layer, so that it lands in the view like any change an exit makes (with --direct, in the
  // drive itself). After Prepare. False with error set.
  bool Lay(const std::string& os2name, const std::string& bytes, std::string& error);

  // After the exits, result being what became of them: turns the view off and, for a real
  // run whose exits all completed, applies it. Returns the installation's status: kFailed
  // when the apply was refused (a file changed under our feet) or failed.
  int Finish(const Plan& plan, int result);

  // --check: the differences the installation would make, NET.CFG first, codes masked (for
  // --json's "diff"; "" when nothing would change). After Finish, before the destructor.
  std::string DryRunText() const;
  // The same for a person, under a heading.
  void PrintDryRun() const;

  // The summary's line about the real drives: what was applied and where the originals are,
  // or why nothing was changed.
  void PrintOutcome() const;

  // The files the installation changes on the real drives (for --check: would change), in
  // the order of the apply; empty for --direct. For the summary and --json.
  const std::vector<ChangedFile>& Files() const { return outcome_.files; }
  // The folder of the originals it kept ("" when none were kept). For --json's before_dir.
  const std::string& BeforeDir() const { return outcome_.before_dir; }
  // Whether the real drives changed (for --json's "changed"; --direct: unknown, true).
  bool Changed() const { return direct_ || outcome_.applied || outcome_.cut_short; }
  // What the summary's line about the drives says, without "Drives: " ("" for --direct).
  const std::string& Message() const { return outcome_.message; }

 private:
  bool direct_ = false, check_ = false, ran_ = false;
  std::string view_dir_, log_dir_, root_;
  std::vector<ViewChange> changes_;  // --check
  ApplyOutcome outcome_;
  TreeLock lock_;
};

}  // namespace kvhost

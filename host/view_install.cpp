#include "host/view_install.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/diff.h"
#include "host/install_session.h"
#include "host/mask.h"
#include "host/textfile.h"
#include "host/tree.h"
#include "os2/dos/crt.h"

namespace kvhost {

namespace {

constexpr char kViewVariable[] = "OS2_VIEW";

bool IsNetCfg(const std::string& rel) {
  std::string base = rel.substr(rel.rfind('/') + 1);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base == "NET.CFG";
}

std::string ReadOrEmpty(const std::string& path) {
  bool ok = false;
  std::string text = ReadText(path, ok);
  return ok ? text : "";
}

}  // namespace

void TakeViewOptions(std::vector<std::string>& args, ViewOptions& vo) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--direct") {
      vo.direct = true;
    } else if (a == "--no-wait") {
      vo.no_wait = true;
    } else {
      rest.push_back(a);
      // The folder after --answers or --log is a value, whatever it is called.
      if ((a == "--answers" || a == "--log") && i + 1 < args.size()) rest.push_back(args[++i]);
    }
  }
  args = rest;
}

ViewInstall::~ViewInstall() {
  if (check_ && !view_dir_.empty()) RemoveOwnTree(view_dir_);
}

int ViewInstall::Prepare(const Options& o, const ViewOptions& vo, Plan& plan, std::string& error) {
  direct_ = vo.direct;
  check_ = o.check;
  if (direct_ && check_) {
    error = "--check runs on a private view of the drives and --direct on the drives themselves: give one of them";
    return kUnusable;
  }
  // Started inside a view already: the drives are that view, and what the exits do must stay
  // in it (an apply would write past it into the drives below). They run in it as with --direct.
  const char* outer = std::getenv(kViewVariable);
  if (outer && *outer) {
    if (check_) {
      error = "--check makes a view of its own and cannot run inside another one (OS2_VIEW is set)";
      return kUnusable;
    }
    if (!direct_) std::fprintf(stderr, "kvhost install: OS2_VIEW is set: the exits run in that view, as with --direct\n");
    direct_ = true;
  }
  if (!check_) {
    switch (lock_.Lock(plan.drives, !vo.no_wait, "kvhost install", error)) {
      case TreeLock::Locked: break;
      case TreeLock::Held: return kUnusable;
      case TreeLock::Failed: return kFailed;
    }
    std::string done;
    if (!CompleteCutShort(plan.drives, done, error)) return kFailed;
    // A notice, never part of a --json document on standard output.
    if (!done.empty()) std::fprintf(stderr, "kvhost install: %s", done.c_str());
  }
  if (direct_) {
    bool made = MakeRoot(o, plan, error);
    root_ = plan.root;
    return made ? kCompleted : kUnusable;
  }

  // The exits see the real drives through the usual root of links, with the view over them.
  Options real = o;
  real.check = false;
  if (!MakeRoot(real, plan, error)) return kUnusable;
  root_ = plan.root;
  if (check_) {
    view_dir_ = MakeTempDir("kvview");
  } else {
    if (!LogDirFree(plan.log_dir, error)) return kFailed;
    view_dir_ = plan.log_dir + "/view";
    RemoveOwnTree(view_dir_);  // what an installation that never got to its apply left
    if (::mkdir(view_dir_.c_str(), 0700) != 0) view_dir_.clear();
  }
  if (view_dir_.empty()) {
    error = "cannot make a folder for the installation's view of the drives: " + std::string(std::strerror(errno));
    return kFailed;
  }
  ::setenv(kViewVariable, view_dir_.c_str(), 1);
  ran_ = true;
  if (check_) std::printf("Dry run: the installation runs on a private view of the drives; nothing of yours changes\n");
  return kCompleted;
}

bool ViewInstall::Lay(const std::string& os2name, const std::string& bytes, std::string& error) {
  ::setenv("OS2_ROOT", root_.c_str(), 1);
  std::FILE* f = os2_fopen(os2name.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = errno;
  if (f && (ok ? std::fclose(f) != 0 : os2_fabandon(f) != 0)) ok = false;
  if (!ok) error = "cannot lay " + os2name + ": " + std::strerror(f ? errno : err);
  return ok;
}

int ViewInstall::Finish(const Plan& plan, int result) {
  if (direct_ || !ran_) return result;
  ::unsetenv(kViewVariable);
  log_dir_ = plan.log_dir;
  if (check_) {
    std::string error;
    if (!PlanChanges(view_dir_, plan.drives, changes_, error)) {
      outcome_.message = "cannot read what the installation did: " + error;
      return kFailed;
    }
    outcome_.files = FilesOf(changes_);
    // The files are read for the differences while the view is still there.
    return result;
  }
  if (result != kCompleted) {
    outcome_.message = "nothing was changed";
    RemoveOwnTree(view_dir_);
    lock_.Unlock();
    return result;
  }
  outcome_ = ApplyView(view_dir_, plan.drives, plan.log_dir);
  if (!outcome_.applied && !outcome_.cut_short) RemoveOwnTree(view_dir_);
  lock_.Unlock();
  return outcome_.status == 0 ? result : kFailed;
}

std::string ViewInstall::DryRunText() const {
  std::vector<const ViewChange*> shown;
  for (const ViewChange& c : changes_)
    if (!c.folder) shown.push_back(&c);
  // NET.CFG above all, then the others by name.
  std::stable_sort(shown.begin(), shown.end(), [](const ViewChange* a, const ViewChange* b) {
    bool na = IsNetCfg(a->rel), nb = IsNetCfg(b->rel);
    if (na != nb) return na;
    return std::make_pair(a->drive, a->rel) < std::make_pair(b->drive, b->rel);
  });
  std::string text;
  for (const ViewChange* c : shown) {
    std::string name = std::string(1, c->drive) + ":/" + c->rel;
    if (c->kind == ViewChange::Deleted) {
      text += "Would be deleted: " + name + "\n";
      continue;
    }
    std::string d = UnifiedDiff(c->kind == ViewChange::Changed ? ReadOrEmpty(c->real) : "", ReadOrEmpty(c->upper),
                                c->kind == ViewChange::Changed ? name + " (now)" : "/dev/null",
                                name + " (after the installation)");
    text += d.empty() ? "Binary or empty file " + name + " would change\n" : d;
  }
  return MaskCodes(text);
}

void ViewInstall::PrintDryRun() const {
  std::string text = DryRunText();
  std::printf("\nDry run: %s\n%s", text.empty() ? "no file would change" : "these files would change", text.c_str());
}

void ViewInstall::PrintOutcome() const {
  if (direct_ || !ran_) return;
  if (check_) {
    std::printf("Drives: nothing was changed (a dry run)\n");
  } else if (outcome_.applied) {
    std::printf("Drives: %s", outcome_.message.c_str());
    if (!outcome_.before_dir.empty()) std::printf("; the originals are in %s", outcome_.before_dir.c_str());
    std::printf(" (kvhost undo %s takes the installation back)\n", log_dir_.c_str());
  } else {
    std::printf("Drives: %s\n", outcome_.message.c_str());
  }
}

}  // namespace kvhost

// kvhost install: the installation in its steps (see install.h); each step is a unit of its
// own: install_plan (command line, profile, answers, drives), install_session (the exits'
// root and session), exitrun (one exit), report (what the person is told).
#include "host/install.h"

#include <cstdio>
#include <memory>

#include "host/exitrun.h"
#include "host/install_plan.h"
#include "host/install_session.h"
#include "host/report.h"
#include "host/view_install.h"

namespace kvhost {

namespace {

int Unusable(const std::string& why) {
  std::fprintf(stderr, "kvhost install: %s\n", why.c_str());
  return kUnusable;
}

}  // namespace

int InstallCommand(const std::vector<std::string>& args) {
  Options o;
  Plan plan;
  std::string error;
  std::vector<std::string> words = args;
  ViewOptions vo;
  TakeViewOptions(words, vo);
  if (!ParseOptions(words, o, error))
    return Unusable(error + "\nusage: kvhost install [PROFILE] [--answers DIR] [--check] [--direct] [--no-wait] [--log DIR]");
  if (!LoadPlan(o, plan, error) || !FindDrives(o, plan, error)) return Unusable(error);
  // The drives locked, an apply cut short completed, the exits' root made (on the view).
  ViewInstall view;
  if (int status = view.Prepare(o, vo, plan, error); status != kCompleted) {
    std::fprintf(stderr, "kvhost install: %s\n", error.c_str());
    return status;
  }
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

  // All or nothing: the view applied to the real drives only when every exit completed.
  result = view.Finish(plan, result);
  if (plan.demo && !o.check) PrintNetCfg();
  if (o.check) view.PrintDryRun();
  PrintSummary(rows, result, plan.log_dir);
  view.PrintOutcome();
  std::fflush(stdout);
  return result;
}

}  // namespace kvhost

// What "kvhost install" tells the person: the verdict of each exit, the dry run's differences,
// the NET.CFG the demo leaves, and the summary.
#pragma once

#include <string>
#include <vector>

#include "host/exitrun.h"
#include "host/install_plan.h"

namespace kvhost {

// "completed", "cancelled", "failed", "could not be run" or "interrupted".
const char* Verdict(Outcome::Kind k);

// The dry run's differences: NET.CFG above all, then every other file that would change, drive
// by drive; security codes masked.
void PrintDryRun(const Plan& plan);

// The NET.CFG the installation leaves, where the exits published it, its code masked.
void PrintNetCfg();

// The summary: each exit's verdict and reason, the result and where the log folder is.
void PrintSummary(const std::vector<Row>& rows, int result, const std::string& log_dir);

}  // namespace kvhost

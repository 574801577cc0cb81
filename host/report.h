// What "kvhost install" tells the person (the summary) or a program (the JSON document): the
// verdict of each exit and the messages it showed, the files the installation created, changed
// and deleted, the dry run's differences, the NET.CFG the demo leaves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/exitrun.h"
#include "host/install_plan.h"
#include "record/filelist.h"

namespace kvhost {

// What became of one installation, gathered by its steps and read by the report.
struct Report {
  int status = 0;                 // the exit status
  bool check = false;
  std::string error;              // why it could not be used (status 3 before any exit ran)
  std::vector<Row> rows;          // one per exit of the plan, in order
  bool listed = false;            // files holds what changed
  bool changed = false;           // a file of the drives changed (--check: would change)
  std::vector<ListedFile> files;  // created, changed and deleted files, by drive and path
  std::vector<std::string> notes;  // what the listing could not see
  std::string drives;             // on the view: what became of the drives ("" for --direct)
  std::string refused;            // every exit completed and nothing was applied: why
  bool applied = false;           // the view was applied: kvhost undo takes it back
  std::string log_dir;            // "" when none was made
  std::string before_dir;         // the originals of the changed files, "" when none are kept
  // Applies of earlier installations cut short on these drives, which this one completed (or
  // took back) before its exits ran: (log folder, "completed" or "taken back"). They changed
  // the drives, whatever this installation itself changed.
  std::vector<std::pair<std::string, std::string>> cut_short;
};

// Flushes standard output after a line for the person (progress, the demo's folder, the dry
// run's notice) and keeps the errno of the first write to it that failed: errno is long
// overwritten by the time the summary finds the stream's error. 0 while every write went.
void FlushOutput();
int OutputError();

// "completed", "cancelled", "failed", "could not be run" or "interrupted".
const char* Verdict(Outcome::Kind k);

// The differences of the listed files: NET.CFG above all, then every other file that changed
// (done) or would change (a dry run), drive by drive, then those deleted; security codes masked.
std::string ChangesText(const std::vector<ListedFile>& files, bool done);
inline std::string DryRunText(const std::vector<ListedFile>& files) { return ChangesText(files, false); }

// The NET.CFG the installation leaves, where the exits published it, its code masked.
void PrintNetCfg();

// The summary for a person, on standard output: each exit's verdict, reason and messages, the
// files, what the host noticed, the result and where the log folder is.
void PrintSummary(const Report& report, const Plan& plan);

// The JSON document of kvhost install --json (README: "The JSON document").
std::string JsonDocument(const Report& report, const Plan& plan);

}  // namespace kvhost

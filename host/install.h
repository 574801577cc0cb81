// "kvhost install": a whole installation from the host.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// kvhost install [PROFILE] [OPTION]... (InstallUsage in install_plan.h lists the options)
//
// Runs the exits of the profile in order, each as a process of its own, as the installation
// host: it creates and owns the variable pool of a session of its own, publishes QIPIOWNER,
// QIPIFILEDIR, QIPISESSION and the profile's variables, lays the profile's files, and stops at
// the first exit that ends with 1 or posts 602. Without a profile it lays a fresh demo drive
// tree and installs on it. The exits run on a private view of the drives, applied to them only
// when every exit completed (all or nothing, undone by kvhost undo); --direct runs them on the
// drives themselves, --check on a view that is only shown. Then it tells what became of each
// exit and which files were created, changed and deleted: a summary for a person, or with
// --json one JSON document.
//
// Returns 0 when every exit completed (and was applied, or nothing was to change), 1 when one
// was cancelled or interrupted, 2 when one failed or the changes could not be applied (or when
// the report of a completed one could not be written to standard output), 3 when the profile,
// the answers or the command line could not be used, a drive is held with --no-wait or the log
// folder holds a drives/ or view/ that is not the host's; 0 for --help.
int InstallCommand(const std::vector<std::string>& args);

}  // namespace kvhost

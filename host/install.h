// "kvhost install": a whole installation from the host.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// kvhost install [PROFILE] [--answers DIR] [--check] [--log DIR]
//
// Runs the exits of the profile in order, each as a process of its own, as the installation
// host: it creates and owns the variable pool of a session of its own, publishes QIPIOWNER,
// QIPIFILEDIR, QIPISESSION and the profile's variables, and stops at the first exit that ends
// with 1 or posts 602. Without a profile it lays a fresh demo drive tree and installs on it.
// --answers DIR plays DIR/kvsoft.answers and DIR/kvsecu.answers instead of asking at the
// terminal. --check runs on a private copy of the drives and prints what would change.
//
// Returns 0 when every exit completed, 1 when one was cancelled, 2 when one failed, 3 when the
// profile, the answers or the command line could not be used.
int InstallCommand(const std::vector<std::string>& args);

}  // namespace kvhost

// Laying the installation's temporary files before its first exit (the profile's `lay` lines).
#pragma once

#include <string>
#include <vector>

#include "host/install_plan.h"

namespace kvhost {

// Copies the source of each of the plan's `lay` lines to its target, in order, once every
// source is known to exist: a missing one lays nothing and is named with its line
// ("PROFILE:LINE: ..."; profile "" for the demo's own). OS/2 names resolve on the drives the exits see (this process's OS2_ROOT);
// a target's folders are made, an existing target is replaced whole (a temporary file renamed
// into place), a read-only one is refused. False with error set.
bool LayFiles(const Plan& plan, const std::string& profile, std::string& error);

}  // namespace kvhost

// Laying the installation's temporary files before its first exit (the profile's `lay` lines).
#pragma once

#include <string>
#include <vector>

#include "host/install_plan.h"

namespace kvhost {

// Copies the source of each of the plan's `lay` lines to its target, in order, once every
// source is known to exist and every target to lie on a drive of the installation: otherwise
// nothing is laid and the line is named ("PROFILE:LINE: ..."; profile "" for the demo's own).
// OS/2 names resolve on the drives the exits see (this process's OS2_ROOT); a host path target
// inside a drive is taken as that drive's name. The targets are written through the platform
// layer, so that under the installation's view (plan.view_dir, OS2_VIEW) they land in the view
// like any change an exit makes, and with --direct in the drive: a target's folders are made,
// an existing target is replaced whole by a new file of the source's permission bits (never
// written through a symbolic link), a read-only one is refused. False with error set.
// full is set when a full disk (the log folder's, where the view is) stopped it: no fault of
// the profile's.
bool LayFiles(const Plan& plan, const std::string& profile, std::string& error, bool& full);

}  // namespace kvhost

// The machine the exits of one installation run on: the root of their drives, and a session of
// its own with the variable pool and the owner window.
#pragma once

#include <memory>
#include <string>

#include "host/install_plan.h"
#include "os2/pm/endpoint.h"

namespace kvhost {

// The drives the exits see, through a root of links of their own in the log folder: the
// drives themselves, or for a dry run private copies of them.
bool MakeRoot(const Options& o, Plan& plan, std::string& error);

// The session of this installation (its own pool and windows, met by nobody else), the owner
// window and the variables the exits read. Null with error set when any of it fails.
std::unique_ptr<os2::pm::Endpoint> StartSession(const Plan& plan, std::string& error);

}  // namespace kvhost

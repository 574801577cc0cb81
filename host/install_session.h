// The machine the exits of one installation run on: the root of their drives, and a session of
// its own with the variable pool and the owner window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/install_plan.h"
#include "os2/pm/endpoint.h"

namespace kvhost {

// The drives the exits see, through a root of links of their own in the log folder (plan.root;
// the demo's own folder of drives for the demo): the drives themselves, which the
// installation's view, when it is on, puts its upper folders over (view_install.h).
// A root left in the log folder by an earlier installation is made again; a folder of its name
// that is not one (RootFree) is refused, error set, and left as it is.
bool MakeRoot(Plan& plan, std::string& error);

// Whether the log folder's drives/ may become the exits' root of links: absent, or a root this
// host made there (a folder of symbolic links, each named by one drive letter, and nothing
// else). False with error naming it otherwise: the folder is someone else's. Always true for
// the demo, whose root is its own drives.
bool RootFree(const Plan& plan, std::string& error);

// Removes the log folder's root of links, its links and the folder, when it is what RootFree
// accepts (true; also when there is none). Anything else of that name stays: false, with
// error as RootFree sets it.
bool RemoveRoot(const Plan& plan, std::string& error);

// The session of this installation (its own pool and windows, met by nobody else), the owner
// window and the variables the exits read. Null with error set when any of it fails.
//
// The session's name has a part nobody can foresee ("install-<pid>-<16 hex digits>"), so that
// no other user can plant its objects beforehand; without XDG_RUNTIME_DIR and OS2_RUNTIME_DIR
// the windows live in a private runtime folder made for this host (os2::UsePrivateRuntimeDir),
// which the exits are given. What dead sessions of the user left is removed first; the private
// runtime folders of hosts that are gone are the caller's to remove (os2::GoneRuntimeSweep).
std::unique_ptr<os2::pm::Endpoint> StartSession(const Plan& plan, std::string& error);

// Sets OS2_SESSION to a name from next_name whose variable pool this process could create,
// trying a fresh name after a clash (the name taken, or refused by the platform), up to 8.
// False with error naming the last object refused and why.
bool StartFreshSession(const std::function<std::string()>& next_name, std::string& error);

}  // namespace kvhost

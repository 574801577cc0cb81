// Internal to os2/dos: the names of folders, read once and kept for the life of the process.
//
// A case-blind lookup, a name that matches no spelling, and the rare sweep of a replacement's
// leftovers need a folder's listing; a folder of 100,000 files costs a hundred getdents64
// calls in 32 KiB and more time than anything else a lookup does. A folder's listing is read
// once, in large reads, and kept; every later use first asks the kernel what changed:
//
// - inotify reports every name that a process of this machine, this one included, added to the
//   folder or took from it, as the change happens (before the call that made it returns), so
//   the listing is brought up to date name by name and stays true across the process's own
//   changes and those of others, however close in time;
// - a stat of the folder tells that the path still leads to the folder that was read.
//
// A folder that inotify cannot watch (a network or FUSE file system, which may change where
// this kernel does not see it; no inotify instance to be had) is read again at every use, as
// before. A forked child starts with an empty cache of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace os2::listing {

// The first name of folder, in byte order, that equals component without regard to case
// (ASCII letters) and that skip (when given) does not refuse. False when there is none or the
// folder cannot be read.
bool FindIgnoringCase(const std::string& folder, std::string_view component, std::string& match,
                      const std::function<bool(const std::string&)>& skip);

// Calls visit with every name of folder ("." and ".." left out), in no particular order.
void ForEachName(const std::string& folder, const std::function<void(const std::string&)>& visit);

// The count of listings read from the disk by this process so far (the benchmarks and tests
// show with it that a listing is read once).
unsigned long ListingsRead();

}  // namespace os2::listing

// Internal to os2/dos: case-blind lookups in a folder, and the names a folder holds.
//
// A case-blind lookup (a name whose exact spelling is not there, a name that matches no
// spelling) is answered in the cheaper of two ways, each asking the folder as it is at that
// moment, so that what this process, a child of it or anyone else changed is seen at once:
//
// - by reading the folder's listing, in large reads, and comparing the names in place;
// - in a large folder on a file system that compares names byte for byte, by asking for
//   the name's spellings one by one, in byte order (upper case before lower case, letter by
//   letter): a name with n letters has 2^n spellings, each one exact lookup, and the first
//   that exists is the first match in byte order that the listing would give. The folder's
//   size tells which way is cheaper: a miss in a folder of 100,000 files costs a few dozen
//   lookups instead of a listing of 100,000 names.
//
// Nothing is kept from one lookup to the next: a listing kept by a process would have to be
// kept true across the changes of every other process, and the means for that (inotify) cost
// every process that uses them milliseconds at its end, more than the listings they save.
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
// show with it which lookups read a listing).
unsigned long ListingsRead();

// Whether a case-blind lookup of a name with letters ASCII letters in folder asks for the
// name's spellings instead of reading the folder's listing (the tests ask which way a lookup
// takes on the file system they run on).
bool ProbesFor(const std::string& folder, std::size_t letters);

}  // namespace os2::listing

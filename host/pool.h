// The host's side of the variable pool.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// Publishes NAME=VALUE in the pool (created, and then held by this process, when there is
// none). False when the pool refuses it.
bool Publish(const std::string& name, const std::string& value);

// The pool's entries in pool order ("NAME=value"), read without changing it. Stops at the end
// mark or at the end of the committed pages, whichever comes first. Empty when there is no pool.
std::vector<std::string> PoolEntries();

}  // namespace kvhost

// The host's side of the variable pool.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvhost {

// Creates the session's variable pool, empty, and holds it for the rest of the process's life.
// False when it cannot (the session has a pool already, or the platform refuses the name), with
// error set to why: the platform's refusal, which names the object on the host and the reason.
bool CreatePool(std::string& error);

// Publishes each NAME=VALUE of vars in order in the pool this process created, else the
// session's (created, and then held by this process, when there is none), opened once for all
// of them. False when one is refused, with error naming it and why ("cannot publish NAME in the
// variable pool: the pool is full or damaged"); the ones after it are not published.
bool PublishAll(const std::vector<std::pair<std::string, std::string>>& vars, std::string& error);

// The pool's entries in pool order ("NAME=value"), read without changing it. Stops at the end
// mark or at the end of the committed pages, whichever comes first. Empty when there is no pool.
std::vector<std::string> PoolEntries();

}  // namespace kvhost

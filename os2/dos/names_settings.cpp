// The lookup's variables, read from the environment and cached until the environment changes.
#include "os2/dos/names_settings.h"

#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "os2/dos/record.h"
#include "os2/dos/view_format.h"

namespace os2 {

namespace {

constexpr std::string_view kRootVariable = "OS2_ROOT";

// The value in entry ("NAME=value") when it is one of variable, else null.
const char* ValueIn(const char* entry, std::string_view variable) {
  if (std::strncmp(entry, variable.data(), variable.size()) != 0 || entry[variable.size()] != '=') return nullptr;
  return entry + variable.size() + 1;
}

// Reading: the first entry of each variable in the environment env (null: none).
Settings Scan(char* const* env) {
  Settings s;
  for (std::size_t i = 0; env != nullptr && env[i] != nullptr; ++i) {
    const char* entry = env[i];
    if (std::strncmp(entry, "OS2_", 4) != 0) continue;
    if (s.root == nullptr) s.root = ValueIn(entry, kRootVariable);
    if (s.view == nullptr) s.view = ValueIn(entry, view::kVariable);
    if (s.record == nullptr) s.record = ValueIn(entry, record::kVariable);
  }
  if (s.root != nullptr) {
    std::size_t len = std::strlen(s.root);
    while (len > 1 && s.root[len - 1] == '/') --len;
    s.root_len = len;
  }
  return s;
}

// The cache: the environ array as it was scanned last, every entry pointer and its null.
class Snapshot {
 public:
  // Whether env is the array of the last scan, each slot holding the same pointer (the rule of
  // names_settings.h). Slot by slot up to the first difference: an array that got shorter
  // differs at its null before anything beyond it is read.
  bool Same(char* const* env) const {
    if (env == nullptr || env != environ_) return false;
    std::size_t i = 0;
    while (i < entries_.size() && env[i] == entries_[i] && env[i] != nullptr) ++i;
    return i + 1 == entries_.size() && env[i] == nullptr;
  }
  void Take(char* const* env) {
    environ_ = env;
    entries_.clear();
    for (std::size_t i = 0; env != nullptr; ++i) {
      entries_.push_back(env[i]);
      if (env[i] == nullptr) break;
    }
  }

 private:
  char* const* environ_ = nullptr;
  std::vector<char*> entries_;
};

}  // namespace

Settings ReadSettings() {
  thread_local Snapshot seen;
  thread_local Settings settings;
  char** env = environ;
  if (!seen.Same(env)) {
    seen.Take(env);
    settings = Scan(env);
  }
  return settings;
}

}  // namespace os2

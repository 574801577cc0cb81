// Internal to os2/dos: the variables of the environment that every name's lookup depends on.
#pragma once

#include <cstddef>

namespace os2 {

// OS2_ROOT, OS2_VIEW and OS2_RECORD as the environment holds them (null: unset), each pointing
// into the environment's own entry.
struct Settings {
  const char* root = nullptr;    // OS2_ROOT
  std::size_t root_len = 0;      // without trailing '/'
  const char* view = nullptr;    // OS2_VIEW
  const char* record = nullptr;  // OS2_RECORD
  bool viewed() const { return view != nullptr && *view != '\0'; }
  bool recorded() const { return record != nullptr && *record != '\0'; }
  // Names resolved in one pass (ResolveExact): neither a view nor a record needs more of them.
  bool plain() const { return !viewed() && !recorded(); }
};

// The settings of the environment as it is now, each variable's first entry as getenv finds
// it. Every resolution asks, and a name spelled as on disk costs little more than one lstat:
// the environment is scanned again only when it changed since the last call on this thread.
//
// The rule of the cache: the environment changed when the environ array is another one, or when
// any slot of it, up to and with its null, holds another entry pointer than at the last scan
// (every slot is compared, since an unsetenv followed by a setenv can keep both the array and
// its count). setenv, putenv, unsetenv, clearenv and a new environ all leave such a trace; a
// program that writes into the bytes of an entry it put there itself is not seen.
Settings ReadSettings();

}  // namespace os2

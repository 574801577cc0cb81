#include "host/pool.h"

#include <cstring>

#include "common/vars.h"
#include "os2/dos/dos.h"
#include "os2/dos/sharedmem.h"

namespace kvhost {

namespace {

constexpr char kPoolRegion[] = "\\SHAREMEM\\VARSKVR";

// The pool this host created and holds, written in place; null before CreatePool.
PVOID g_pool = nullptr;

// Why the pool refused: the platform's own words when it refused the region, else what.
std::string Refusal(const char* what) {
  const std::string& refusal = os2::SharedMemRefusal();
  return refusal.empty() ? what : refusal;
}

bool Unpublished(const std::string& name, std::string& error) {
  error = "cannot publish " + name + " in the variable pool: " + Refusal("the pool is full or damaged");
  return false;
}

}  // namespace

bool CreatePool(std::string& error) {
  PVOID base = nullptr;
  if (InitVarpool(kPoolRegion, &base) != 1) {
    error = Refusal("the pool cannot be created");
    return false;
  }
  g_pool = base;
  return true;  // never given up: the pool lives as long as the host
}

bool PublishAll(const std::vector<std::pair<std::string, std::string>>& vars, std::string& error) {
  if (vars.empty()) return true;
  // The pool this host holds is written where it is mapped; another one (the session's, which
  // kvhost run uses when there is one) is opened by name, once.
  PVOID base = g_pool;
  bool opened = false;
  if (base == nullptr) {
    // As putvar does: the session's pool, or a new one that this process then holds (giving up
    // a region no other process holds yet would destroy it).
    if (DosGetNamedSharedMem(&base, kPoolRegion, PAG_READ | PAG_WRITE) == NO_ERROR) {
      opened = true;
    } else if (InitVarpool(kPoolRegion, &base) != 1) {
      return Unpublished(vars.front().first, error);
    }
  }
  bool ok = true;
  for (const auto& [name, value] : vars) {
    if (PutVarIn(base, name.c_str(), value.c_str()) == 1) continue;
    ok = Unpublished(name, error);
    break;
  }
  if (opened) DosFreeMem(base);
  return ok;
}

std::vector<std::string> PoolEntries() {
  std::vector<std::string> entries;
  PVOID base = nullptr;
  if (DosGetNamedSharedMem(&base, kPoolRegion, PAG_READ) != NO_ERROR) return entries;
  ULONG committed = kVarpoolReserve, flags = 0;
  if (DosQueryMem(base, &committed, &flags) != NO_ERROR || !(flags & PAG_COMMIT)) committed = 0;
  const char* p = static_cast<const char*>(base);
  std::size_t at = 0;
  while (at < committed && p[at] != '\0') {
    const void* nul = std::memchr(p + at, '\0', committed - at);
    if (!nul) break;  // an entry cut off by the end of the committed pages
    std::size_t len = static_cast<const char*>(nul) - (p + at);
    entries.emplace_back(p + at, len);
    at += len + 1;
  }
  DosFreeMem(base);
  return entries;
}

}  // namespace kvhost

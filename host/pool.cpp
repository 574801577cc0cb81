#include "host/pool.h"

#include <cstring>

#include "common/vars.h"
#include "os2/dos/dos.h"
#include "os2/dos/sharedmem.h"

namespace kvhost {

namespace {

constexpr char kPoolRegion[] = "\\SHAREMEM\\VARSKVR";

thread_local std::string t_failure;

bool Failed(const std::string& what) {
  const std::string& refusal = os2::SharedMemRefusal();
  t_failure = refusal.empty() ? what : refusal;
  return false;
}

}  // namespace

bool CreatePool() {
  PVOID base = nullptr;
  if (InitVarpool(kPoolRegion, &base) != 1) return Failed("the pool cannot be created");
  return true;  // never given up: the pool lives as long as the host
}

bool Publish(const std::string& name, const std::string& value) {
  if (putvar(name.c_str(), value.c_str()) == 1) return true;
  return Failed("the pool is full or damaged");
}

std::string PoolFailure() { return t_failure; }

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

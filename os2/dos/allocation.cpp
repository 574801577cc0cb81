// The registry of this process's allocations, and the state of their pages.
#include "os2/dos/allocation.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "os2/dos/session.h"

namespace os2 {

namespace {

std::mutex g_mutex;
std::map<const char*, Allocation>& Registry() {
  static auto* r = new std::map<const char*, Allocation>;  // outlives static destructors
  return *r;
}

// The allocation that holds p; the registry's lock is held.
Allocation* FindLocked(const void* p) {
  auto& r = Registry();
  const char* c = static_cast<const char*>(p);
  auto it = r.upper_bound(c);
  if (it == r.begin()) return nullptr;
  --it;
  if (c >= it->second.base + it->second.reserved) return nullptr;
  return &it->second;
}

// Takes out every shared allocation whose object this process holds (not those a forked
// child inherited from its parent).
std::vector<Allocation> TakeHeldSharedAllocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Allocation> out;
  pid_t me = ProcessId();
  for (auto it = Registry().begin(); it != Registry().end();) {
    if (it->second.shared && it->second.object.holder == me) {
      out.push_back(std::move(it->second));
      it = Registry().erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// A process that ends gives up the regions it still has; the last holder's end takes the
// name with it.
void ReleaseSharedAtExit() {
  for (Allocation& a : TakeHeldSharedAllocations()) ReleaseAllocation(a);
}

}  // namespace

int Protection(ULONG access) {
  int prot = PROT_NONE;
  if (access & PAG_READ) prot |= PROT_READ;
  if (access & PAG_WRITE) prot |= PROT_READ | PROT_WRITE;
  if (access & PAG_EXECUTE) prot |= PROT_READ | PROT_EXEC;
  return prot;
}

void AddAllocation(Allocation a) {
  if (a.shared) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(ReleaseSharedAtExit); });
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  const char* base = a.base;
  Registry()[base] = std::move(a);
}

bool WithAllocation(const void* p, const std::function<void(Allocation&)>& f) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Allocation* a = FindLocked(p);
  if (a != nullptr) f(*a);
  return a != nullptr;
}

bool TakeAllocation(const void* base, Allocation& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Registry().find(static_cast<const char*>(base));
  if (it == Registry().end()) return false;
  out = std::move(it->second);
  Registry().erase(it);
  return true;
}

void ReleaseAllocation(Allocation& a) {
  if (a.base != nullptr) ::munmap(a.base, a.reserved);
  a.base = nullptr;
  if (a.shared) ReleaseObject(a.object);
}

CommittedPages::CommittedPages(const Allocation& a) : a_(a) {
  // The page that the object's end falls in can be touched (a mapping gives it whole), so it
  // counts as committed, also when another process cut the object short inside a page.
  if (a.shared) shared_run_ = std::min(RoundUpToPages(ObjectSize(a.object)), a.reserved) / kPageSize;
}

APIRET CommitPages(Allocation& a, std::size_t first, std::size_t last) {
  if (a.shared) return GrowObject(a.object, last * kPageSize);
  for (std::size_t p = first; p < last; ++p) a.committed[p] = 1;
  return NO_ERROR;
}

}  // namespace os2

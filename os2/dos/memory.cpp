// Memory of the Control Program: private allocations, and page commits and queries for both
// private and named shared memory.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "os2/dos/allocation.h"
#include "os2/dos/dos.h"
#include "os2/dos/session.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

std::mutex g_mutex;
std::map<const char*, Allocation>& Registry() {
  static auto* r = new std::map<const char*, Allocation>;  // outlives static destructors
  return *r;
}

std::size_t RoundUp(std::size_t n) { return (n + kPageSize - 1) / kPageSize * kPageSize; }

constexpr ULONG kAccess = PAG_READ | PAG_WRITE | PAG_EXECUTE;

// Names the flags that a call does not provide, for the trace.
APIRET Unsupported(const char* call, ULONG flag, ULONG known) {
  if (TraceEnabled()) {
    if (flag & PAG_GUARD) Trace("%s: PAG_GUARD is not supported", call);
    if (flag & PAG_DECOMMIT) Trace("%s: PAG_DECOMMIT is not supported (pages are never decommitted)", call);
    if (flag & ~known) Trace("%s: unknown flag bits 0x%x", call, flag & ~known);
  }
  return ERROR_INVALID_PARAMETER;
}

APIRET SetMem(PVOID pb, ULONG cb, ULONG flag) {
  constexpr ULONG known = kAccess | PAG_COMMIT | PAG_DEFAULT;
  if ((flag & ~known) != 0) return Unsupported("DosSetMem", flag, known);
  if (cb == 0) return ERROR_INVALID_PARAMETER;
  APIRET rc = ERROR_INVALID_ADDRESS;
  WithAllocation(pb, [&](Allocation& a) {
    ULONG attrs = (flag & PAG_DEFAULT) ? a.attrs : (flag & kAccess);
    if (attrs == 0) {
      rc = ERROR_INVALID_PARAMETER;
      return;
    }
    std::size_t off = static_cast<std::size_t>(static_cast<char*>(pb) - a.base);
    if (off + cb > a.reserved) return;  // ERROR_INVALID_ADDRESS
    std::size_t first = off / kPageSize;
    std::size_t last = (off + cb + kPageSize - 1) / kPageSize;
    std::size_t committed_pages = a.shared ? SharedCommitted(a) / kPageSize : 0;
    auto is_committed = [&](std::size_t p) { return a.shared ? p < committed_pages : a.committed[p] != 0; };
    if (flag & PAG_COMMIT) {
      for (std::size_t p = first; p < last; ++p) {
        if (is_committed(p)) {
          rc = ERROR_ACCESS_DENIED;  // OS/2 refuses to commit a page twice
          return;
        }
      }
      if (a.shared) {
        // The object's size is the committed part; pages between the run's end and first
        // become committed with it.
        rc = SharedGrow(a, last * kPageSize);
        if (rc != NO_ERROR) return;
      } else {
        for (std::size_t p = first; p < last; ++p) a.committed[p] = 1;
      }
    } else {
      for (std::size_t p = first; p < last; ++p) {
        if (!is_committed(p)) {
          rc = ERROR_ACCESS_DENIED;  // attributes only apply to committed pages
          return;
        }
      }
    }
    if (::mprotect(a.base + first * kPageSize, (last - first) * kPageSize, Protection(attrs)) != 0) {
      rc = ERROR_NOT_ENOUGH_MEMORY;
      return;
    }
    for (std::size_t p = first; p < last; ++p) a.page_attrs[p] = attrs;
    rc = NO_ERROR;
  });
  return rc;
}

APIRET QueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
  if (pcb == nullptr || pFlag == nullptr) return ERROR_INVALID_PARAMETER;
  APIRET rc = ERROR_INVALID_ADDRESS;
  WithAllocation(pb, [&](Allocation& a) {
    std::size_t off = static_cast<std::size_t>(static_cast<char*>(pb) - a.base);
    std::size_t page = off / kPageSize;
    std::size_t pages = a.reserved / kPageSize;
    std::size_t committed_pages = a.shared ? SharedCommitted(a) / kPageSize : 0;
    auto is_committed = [&](std::size_t p) { return a.shared ? p < committed_pages : a.committed[p] != 0; };
    bool state = is_committed(page);
    ULONG attrs = a.page_attrs[page];
    std::size_t end = page + 1;
    while (end < pages && is_committed(end) == state && a.page_attrs[end] == attrs) ++end;
    std::size_t run = end * kPageSize - off;
    if (run < *pcb) *pcb = static_cast<ULONG>(run);
    *pFlag = (state ? PAG_COMMIT : 0u) | attrs | (a.shared ? PAG_SHARED : 0u) | (page == 0 ? PAG_BASE : 0u);
    rc = NO_ERROR;
  });
  return rc;
}

}  // namespace

int Protection(ULONG attrs) {
  int prot = PROT_NONE;
  if (attrs & PAG_READ) prot |= PROT_READ;
  if (attrs & PAG_WRITE) prot |= PROT_READ | PROT_WRITE;  // OS/2 pages that can be written can be read
  if (attrs & PAG_EXECUTE) prot |= PROT_READ | PROT_EXEC;
  return prot;
}

void LockRegistry() { g_mutex.lock(); }
void UnlockRegistry() { g_mutex.unlock(); }

Allocation* FindAllocationLocked(const void* p) {
  auto& r = Registry();
  const char* c = static_cast<const char*>(p);
  auto it = r.upper_bound(c);
  if (it == r.begin()) return nullptr;
  --it;
  if (c >= it->second.base + it->second.reserved) return nullptr;
  return &it->second;
}

void AddAllocation(Allocation a) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const char* base = a.base;
  Registry()[base] = std::move(a);
}

std::vector<Allocation> TakeSharedAllocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Allocation> out;
  pid_t me = os2::ProcessId();
  for (auto it = Registry().begin(); it != Registry().end();) {
    if (it->second.shared && it->second.pid == me) {
      out.push_back(std::move(it->second));
      it = Registry().erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

bool TakeAllocation(const void* base, Allocation& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Registry().find(static_cast<const char*>(base));
  if (it == Registry().end()) return false;
  out = std::move(it->second);
  Registry().erase(it);
  return true;
}

}  // namespace os2

using os2::kPageSize;

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  constexpr ULONG known = os2::kAccess | PAG_COMMIT | OBJ_TILE;  // OBJ_TILE means nothing here
  APIRET rc;
  if ((flag & ~known) != 0) {
    rc = os2::Unsupported("DosAllocMem", flag, known);
  } else if (ppb == nullptr || cb == 0 || (flag & os2::kAccess) == 0) {
    rc = ERROR_INVALID_PARAMETER;
  } else {
    std::size_t size = os2::RoundUp(cb);
    // Reserved without access: touching an uncommitted page faults, as on OS/2.
    void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      rc = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      os2::Allocation a;
      a.base = static_cast<char*>(p);
      a.reserved = size;
      a.attrs = flag & os2::kAccess;
      a.pid = os2::ProcessId();
      a.committed = std::vector<unsigned char>(size / kPageSize, (flag & PAG_COMMIT) ? 1 : 0);
      a.page_attrs = std::vector<ULONG>(size / kPageSize, a.attrs);
      if ((flag & PAG_COMMIT) && ::mprotect(p, size, os2::Protection(a.attrs)) != 0) {
        ::munmap(p, size);
        rc = ERROR_NOT_ENOUGH_MEMORY;
      } else {
        *ppb = p;
        os2::AddAllocation(std::move(a));
        rc = NO_ERROR;
      }
    }
  }
  if (os2::TraceEnabled()) os2::Trace("DosAllocMem(%u, 0x%x) = %u", cb, flag, rc);
  return rc;
}

APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
  APIRET rc = os2::SetMem(pb, cb, flag);
  if (os2::TraceEnabled()) os2::Trace("DosSetMem(%p, %u, 0x%x) = %u", pb, cb, flag, rc);
  return rc;
}

APIRET DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
  ULONG asked = pcb != nullptr ? *pcb : 0;
  APIRET rc = os2::QueryMem(pb, pcb, pFlag);
  if (os2::TraceEnabled()) {
    os2::Trace("DosQueryMem(%p, %u) = %u (%u bytes, flags 0x%x)", pb, asked, rc,
               rc == NO_ERROR ? *pcb : 0u, rc == NO_ERROR ? *pFlag : 0u);
  }
  return rc;
}

APIRET DosFreeMem(PVOID pb) {
  os2::Allocation a;
  APIRET rc = ERROR_INVALID_ADDRESS;
  if (os2::TakeAllocation(pb, a)) {
    ::munmap(a.base, a.reserved);
    if (a.shared) os2::SharedRelease(a);
    rc = NO_ERROR;
  }
  if (os2::TraceEnabled()) os2::Trace("DosFreeMem(%p) = %u", pb, rc);
  return rc;
}

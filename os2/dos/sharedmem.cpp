// DosAllocSharedMem and DosGetNamedSharedMem: named shared memory, each region a shared-memory
// object of the host (sharedobject.h) mapped at the region's whole reservation, so that a page
// beyond the object's size faults (SIGBUS) as an uncommitted page did on OS/2.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "os2/dos/allocation.h"
#include "os2/dos/dos.h"
#include "os2/dos/sharedmem.h"
#include "os2/dos/sharedobject.h"
#include "os2/dos/trace.h"

namespace os2 {

namespace {

// An opener cannot learn the creator's reservation, so it maps the most that a region may
// have; DosAllocSharedMem refuses more.
constexpr std::size_t kMaxRegion = 16u << 20;

// A flag word with bits beyond known is refused, the bits named in the trace.
APIRET CheckFlags(const char* call, ULONG flag, ULONG known) {
  if ((flag & ~known) == 0) return NO_ERROR;
  if (TraceEnabled()) Trace("%s: unsupported flag bits 0x%x", call, flag & ~known);
  return ERROR_INVALID_PARAMETER;
}

// Registers the mapping at base of reserved bytes, of object, with access bits attrs.
void RegisterRegion(char* base, std::size_t reserved, ULONG attrs, SharedObject object) {
  Allocation a;
  a.base = base;
  a.reserved = reserved;
  a.attrs = attrs;
  a.shared = true;
  a.object = std::move(object);
  a.page_attrs.assign(reserved / kPageSize, attrs);
  AddAllocation(std::move(a));
}

APIRET AllocSharedMem(PPVOID ppb, PCSZ name, ULONG cb, ULONG flag) {
  APIRET rc = CheckFlags("DosAllocSharedMem", flag, kAccessFlags | PAG_COMMIT | OBJ_TILE);
  if (rc != NO_ERROR) return rc;
  if (ppb == nullptr || cb == 0 || (flag & kAccessFlags) == 0) return ERROR_INVALID_PARAMETER;
  if (cb > kMaxRegion) return ERROR_NOT_ENOUGH_MEMORY;
  std::string object_name;
  rc = ObjectName(name, object_name);
  if (rc != NO_ERROR) return rc;
  std::size_t reserved = RoundUpToPages(cb);
  ULONG attrs = flag & kAccessFlags;
  SharedObject object;
  char* base = nullptr;
  rc = CreateObject(object_name, (flag & PAG_COMMIT) ? reserved : 0, reserved, Protection(attrs), object, base);
  if (rc != NO_ERROR) return rc;
  *ppb = base;
  RegisterRegion(base, reserved, attrs, std::move(object));
  return NO_ERROR;
}

APIRET GetNamedSharedMem(PPVOID ppb, PCSZ name, ULONG flag) {
  APIRET rc = CheckFlags("DosGetNamedSharedMem", flag, kAccessFlags);
  if (rc != NO_ERROR) return rc;
  if (ppb == nullptr || (flag & kAccessFlags) == 0) return ERROR_INVALID_PARAMETER;
  std::string object_name;
  rc = ObjectName(name, object_name);
  if (rc != NO_ERROR) return rc;
  SharedObject object;
  rc = OpenObject(object_name, object);
  if (rc != NO_ERROR) return rc;
  ULONG attrs = flag & kAccessFlags;
  void* p = ::mmap(nullptr, kMaxRegion, Protection(attrs), MAP_SHARED, object.fd.get(), 0);
  if (p == MAP_FAILED) {
    Refuse("cannot map /dev/shm/" + object_name + ": " + std::strerror(errno));
    ReleaseObject(object);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *ppb = p;
  RegisterRegion(static_cast<char*>(p), kMaxRegion, attrs, std::move(object));
  return NO_ERROR;
}

}  // namespace

const std::string& SharedMemRefusal() { return Refusal(); }

}  // namespace os2

APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flag) {
  os2::ClearRefusal();
  APIRET rc = os2::AllocSharedMem(ppb, pszName, cb, flag);
  if (os2::TraceEnabled()) {
    os2::Trace("DosAllocSharedMem(%s, %u, 0x%x) = %u", os2::TraceText(pszName).c_str(), cb, flag, rc);
  }
  return rc;
}

APIRET DosGetNamedSharedMem(PPVOID ppb, PCSZ pszName, ULONG flag) {
  os2::ClearRefusal();
  APIRET rc = os2::GetNamedSharedMem(ppb, pszName, flag);
  if (os2::TraceEnabled()) {
    os2::Trace("DosGetNamedSharedMem(%s, 0x%x) = %u", os2::TraceText(pszName).c_str(), flag, rc);
  }
  return rc;
}

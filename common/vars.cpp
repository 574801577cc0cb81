// The pool operations: getvar, putvar, getowner and the helpers behind them. The walk over
// the entries is vars_walk.cpp.
#include "common/vars.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/exit_contract.h"
#include "common/vars_walk.h"
#include "os2/dos/dos.h"

namespace {

using vars::PoolScan;
using vars::WalkPool;

// The installer patches the prefix behind the colon into the program's data; this build keeps
// the one it ships with.
constexpr char kPrefixLiteral[] = "QIPPREFIX:KVR";
constexpr std::size_t kPrefixTagLength = sizeof "QIPPREFIX:" - 1;
constexpr char kRegionStem[] = "\\SHAREMEM\\VARS";
// Room for the region's name: the stem, a prefix and its NUL.
constexpr std::size_t kRegionNameSize = 32;

// An empty pool: its end mark right behind an empty first entry, two NUL bytes.
constexpr ULONG kEmptyPoolSize = 2;

// The buffer getowner reads QIPIOWNER into: the host writes at most 49 digits and the NUL.
// Without a NUL (a longer value, cut), all 50 characters count.
constexpr ULONG kOwnerBufferSize = 50;

// Whole pages that hold the reservation: the most the region can ever have committed.
constexpr ULONG kReservedSpan = (kVarpoolReserve + OS2_PAGE_SIZE - 1) / OS2_PAGE_SIZE * OS2_PAGE_SIZE;

// Attributes the region was allocated with; pages are committed with them.
constexpr ULONG kCommitDefault = PAG_COMMIT | PAG_DEFAULT;

// A text on the heap of the pool's own, freed when it goes. malloc, not new: a failed
// allocation is an answer of the pool operations, not an exception.
struct FreeText {
  void operator()(char* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// "\SHAREMEM\VARS" and the prefix.
void RegionName(char (&buffer)[kRegionNameSize]) {
  std::memcpy(buffer, kRegionStem, sizeof kRegionStem);
  QipQueryPrefix(buffer + sizeof kRegionStem - 1);
}

// A heap copy of text with the letters a to z in upper case (OS/2's names are compared that way,
// without regard to the code page). Null when there is no memory.
HeapText UpperCopy(const char* text) {
  std::size_t n = std::strlen(text);
  HeapText copy(static_cast<char*>(std::malloc(n + 1)));
  if (!copy) return copy;
  for (std::size_t i = 0; i <= n; ++i) {
    char c = text[i];
    copy.get()[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return copy;
}

// Bytes committed from the region's start: the only bytes a walk may look at. A region whose
// first page is not committed (its object cut to nothing by another process) has none.
ULONG CommittedLength(const void* base) {
  ULONG cb = kReservedSpan;
  ULONG flag = 0;
  if (DosQueryMem(const_cast<void*>(base), &cb, &flag) != NO_ERROR) return 0;
  return (flag & PAG_COMMIT) ? cb : 0;
}

// "NAME=" on the heap, in a buffer of the name's length + 2 bytes; null when there is no
// memory.
HeapText MakeKey(const char* name, std::size_t* keyLength) {
  std::size_t n = std::strlen(name);
  HeapText key(static_cast<char*>(std::malloc(n + 2)));
  if (!key) return key;
  std::memcpy(key.get(), name, n);
  key.get()[n] = '=';
  key.get()[n + 1] = '\0';
  *keyLength = n + 1;
  return key;
}

// The entry of name (upper case) inside the first limit bytes of the pool.
PoolScan FindEntry(const char* name, char* pool, ULONG limit, bool toEndMark) {
  std::size_t keyLength = 0;
  HeapText key = MakeKey(name, &keyLength);
  if (!key) return PoolScan{};
  return WalkPool(pool, limit, key.get(), keyLength, toEndMark);
}

// Removes the entry of name from the pool and returns what the walk found, with used set to the
// used size after the removal (0 for a pool without end mark, which is left alone).
PoolScan RemoveEntry(const char* name, char* pool, ULONG limit) {
  PoolScan r = FindEntry(name, pool, limit, true);
  if (r.used == 0 || !r.match) return r;
  ULONG off = static_cast<ULONG>(r.match - pool);
  ULONG next = off + r.matchLength + 1;
  ULONG rest = r.used - next;  // following entries and the end mark
  std::memmove(r.match, pool + next, rest);
  // The removed entry was the last one (only the end mark followed it): a second NUL after
  // the moved end mark, so that removing the only entry leaves the two NUL bytes of an empty
  // pool.
  if (rest == 1) r.match[1] = '\0';
  r.used -= r.matchLength + 1;
  if (r.used < kEmptyPoolSize) r.used = kEmptyPoolSize;
  return r;
}

// Copies a found value of length length into the caller's buffer as getvar promises.
int CopyValue(const char* value, std::size_t length, char* buffer, ULONG* size) {
  ULONG capacity = *size;
  if (length < capacity) {
    std::memcpy(buffer, value, length + 1);
    *size = static_cast<ULONG>(length + 1);
  } else {
    std::memcpy(buffer, value, capacity);
  }
  return 1;
}

// Makes [pb, pb + cb) usable: a commit with the default attributes, and when the range holds a
// page that is already committed (ERROR_ACCESS_DENIED) the attributes alone, as OS/2 wants.
APIRET CommitOrReset(char* pb, ULONG cb) {
  APIRET rc = DosSetMem(pb, cb, kCommitDefault);
  if (rc == ERROR_ACCESS_DENIED) rc = DosSetMem(pb, cb, PAG_DEFAULT);
  return rc;
}

// Makes the bytes [used, total) of the pool usable for a growing content: the part inside the
// committed pages as CommitOrReset does, the part beyond them with a commit whose result
// alone decides.
APIRET MakeUsable(char* pool, ULONG used, ULONG total) {
  ULONG beyond = OverPageBoundary(total, pool);
  if (beyond == 0) return CommitOrReset(pool + used, total - used);
  ULONG inside = total - beyond;  // the committed pages end here
  if (inside > used) CommitOrReset(pool + used, inside - used);
  return DosSetMem(pool + inside, beyond, kCommitDefault);
}

// putvar's work on an open region.
int Store(char* pool, const char* name, const char* value) {
  HeapText upper = UpperCopy(name);
  if (!upper) return 0;
  ULONG used = RemoveEntry(upper.get(), pool, CommittedLength(pool)).used;
  // A pool without an end mark cannot be changed safely, not even by a deletion.
  if (used == 0) return 0;
  if (!value) return 1;

  std::size_t nameLength = std::strlen(upper.get());
  std::size_t valueLength = std::strlen(value);
  std::size_t entryLength = nameLength + valueLength + 2;  // with '=' and the NUL
  if (entryLength > kVarpoolReserve || used + entryLength > kVarpoolReserve) return 0;
  HeapText entry(static_cast<char*>(std::calloc(entryLength, 1)));
  if (!entry) return 0;
  std::memcpy(entry.get(), upper.get(), nameLength);
  entry.get()[nameLength] = '=';
  std::memcpy(entry.get() + nameLength + 1, value, valueLength);

  ULONG n = static_cast<ULONG>(entryLength);
  if (MakeUsable(pool, used, used + n) != NO_ERROR) return 0;
  std::memmove(pool + n, pool, used);
  std::memcpy(pool, entry.get(), n);
  return 1;
}

}  // namespace

int getvar(const char* name, char* buffer, ULONG* size) {
  if (!name || !buffer || !size) return 0;
  HeapText upper = UpperCopy(name);
  if (!upper) return 0;

  char regionName[kRegionNameSize];
  RegionName(regionName);
  int found = 0;
  PVOID base = nullptr;
  bool open = DosGetNamedSharedMem(&base, regionName, PAG_READ | PAG_WRITE) == NO_ERROR;
  if (open) {
    char* pool = static_cast<char*>(base);
    PoolScan r = FindEntry(upper.get(), pool, CommittedLength(pool), false);
    if (r.match) {
      std::size_t skip = std::strlen(upper.get()) + 1;  // "NAME="
      found = CopyValue(r.match + skip, r.matchLength - skip, buffer, size);
    }
  }
  if (!found) {
    PCSZ value = nullptr;
    if (DosScanEnv(upper.get(), &value) == NO_ERROR && value)
      found = CopyValue(value, std::strlen(value), buffer, size);
  }
  if (open) DosFreeMem(base);

  if (!found) {
    if (*size > 0) buffer[0] = '\0';
    *size = 0;
  }
  return found;
}

int putvar(const char* name, const char* value) {
  if (!name) return 0;
  char regionName[kRegionNameSize];
  RegionName(regionName);
  PVOID base = nullptr;
  bool created = false;
  if (DosGetNamedSharedMem(&base, regionName, PAG_READ | PAG_WRITE) != NO_ERROR) {
    if (!InitVarpool(regionName, &base)) return 0;
    created = true;
  }
  int rc = Store(static_cast<char*>(base), name, value);
  // A region this call created has no other holder yet: giving it up would destroy it.
  if (!created) DosFreeMem(base);
  return rc;
}

int PutVarIn(PVOID base, const char* name, const char* value) {
  if (!name || !base) return 0;
  return Store(static_cast<char*>(base), name, value);
}

ULONG getowner() {
  char buffer[kOwnerBufferSize];
  ULONG size = sizeof buffer;
  if (!getvar(KV_VAR_OWNER, buffer, &size) || buffer[0] == '\0') return 0;
  // Every character counts as a digit, unchecked; the value wraps modulo 2^32.
  ULONG v = 0;
  for (std::size_t i = 0; i < sizeof buffer && buffer[i] != '\0'; ++i)
    v = v * 10u + static_cast<unsigned char>(buffer[i]) - static_cast<ULONG>('0');
  return v;
}

int InitVarpool(const char* name, PVOID* base) {
  PVOID pb = nullptr;
  if (DosAllocSharedMem(&pb, name, kVarpoolReserve, PAG_READ | PAG_WRITE) != NO_ERROR) return 0;
  // Committing the bytes of an empty pool commits the first page. Without it the two NUL
  // bytes below would fault, so a refused commit gives the region up and fails.
  if (DosSetMem(pb, kEmptyPoolSize, kCommitDefault) != NO_ERROR) {
    DosFreeMem(pb);
    return 0;
  }
  char* pool = static_cast<char*>(pb);
  pool[0] = '\0';
  pool[1] = '\0';
  *base = pb;
  return 1;
}

int FindVarPtr(const char* name, char* pool, char** entry) {
  PoolScan r = FindEntry(name, pool, CommittedLength(pool), false);
  *entry = r.match;
  return r.match ? 1 : 0;
}

USHORT RemoveVarFromPool(const char* name, char* pool) {
  PoolScan r = RemoveEntry(name, pool, CommittedLength(pool));
  return (r.used != 0 && r.match) ? 1 : 0;
}

ULONG GetVarpoolSize(const char* pool) {
  char* p = const_cast<char*>(pool);
  return WalkPool(p, CommittedLength(p), nullptr, 0, true).used;
}

ULONG OverPageBoundary(ULONG newSize, PVOID base) {
  ULONG length = kVarpoolReserve;
  ULONG flag = 0;
  // The return code does not matter: an answer that is not a committed run counts as nothing
  // committed, and the commit that follows then decides.
  if (DosQueryMem(base, &length, &flag) == NO_ERROR && !(flag & PAG_COMMIT)) length = 0;
  if (length % OS2_PAGE_SIZE != 0) length += OS2_PAGE_SIZE - length % OS2_PAGE_SIZE;
  return newSize > length ? newSize - length : 0;
}

int QipQueryPrefix(char* buffer) {
  std::memcpy(buffer, kPrefixLiteral + kPrefixTagLength, sizeof kPrefixLiteral - kPrefixTagLength);
  return 0;
}

#include "common/vars.h"

#include <cstdlib>
#include <cstring>

#include "os2/dos/dos.h"

namespace {

// The installer patches the prefix behind the colon into the program's data; this build keeps
// the one it ships with.
constexpr char kPrefixLiteral[] = "QIPPREFIX:KVR";
constexpr std::size_t kPrefixTagLength = sizeof "QIPPREFIX:" - 1;
constexpr char kRegionStem[] = "\\SHAREMEM\\VARS";

// Whole pages that hold the reservation: the most the region can ever have committed.
constexpr ULONG kReservedSpan =
    (kVarpoolReserve + OS2_PAGE_SIZE - 1) / OS2_PAGE_SIZE * OS2_PAGE_SIZE;

// Attributes the region was allocated with; pages are committed with them.
constexpr ULONG kCommitDefault = PAG_COMMIT | PAG_DEFAULT;

// "\SHAREMEM\VARS" and the prefix; buffer of at least 32 bytes.
void RegionName(char* buffer) {
  std::memcpy(buffer, kRegionStem, sizeof kRegionStem);
  QipQueryPrefix(buffer + sizeof kRegionStem - 1);
}

// A heap copy of text with the letters a to z in upper case (OS/2's names are compared that way,
// without regard to the code page). Null when there is no memory.
char* UpperCopy(const char* text) {
  std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) {
    char c = text[i];
    copy[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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

// What one walk over the entries found.
struct Scan {
  char* match = nullptr;  // first entry that begins with the key, or null
  ULONG matchLength = 0;  // its length without the NUL
  ULONG used = 0;         // used size through the end mark; 0 when no end mark was reached
};

// Walks the entries from offset 0 to the end mark, never past limit (the committed length).
// Entries are NUL-terminated; the end mark is a NUL where the next entry would begin, so an
// empty pool is an empty first "entry" followed by the end mark, and the used size is the
// smallest k >= 1 with NUL at k and k + 1, plus 2 (2 when bytes 0 and 1 are NUL).
// With key (length keyLength, "NAME=") the first entry that begins with it is the match; unless
// toEnd is set the walk stops there. An entry whose NUL lies beyond limit ends the walk with
// used = 0 and no match: whatever follows is not a pool.
Scan Walk(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEnd) {
  Scan r;
  ULONG off = 0;
  while (off < limit) {
    char* entry = pool + off;
    const void* nul = std::memchr(entry, 0, limit - off);
    if (!nul) return r;
    ULONG length = static_cast<ULONG>(static_cast<const char*>(nul) - entry);
    if (key && !r.match && length >= keyLength && entry[0] == key[0] &&
        std::memcmp(entry, key, keyLength) == 0) {
      r.match = entry;
      r.matchLength = length;
      if (!toEnd) return r;
    }
    off += length + 1;
    if (off >= limit) return r;
    if (pool[off] == '\0') {
      r.used = off + 1;
      return r;
    }
  }
  return r;
}

// "NAME=" in a heap buffer of the name's length + 2 bytes; null when there is no memory.
char* MakeKey(const char* name, std::size_t* keyLength) {
  std::size_t n = std::strlen(name);
  char* key = static_cast<char*>(std::malloc(n + 2));
  if (!key) return nullptr;
  std::memcpy(key, name, n);
  key[n] = '=';
  key[n + 1] = '\0';
  *keyLength = n + 1;
  return key;
}

// The entry of name (upper case) inside the first limit bytes of the pool.
Scan FindEntry(const char* name, char* pool, ULONG limit, bool toEnd) {
  std::size_t keyLength = 0;
  char* key = MakeKey(name, &keyLength);
  if (!key) return Scan{};
  Scan r = Walk(pool, limit, key, keyLength, toEnd);
  std::free(key);
  return r;
}

// Removes the entry of name from the pool and returns what the walk found, with used set to the
// used size after the removal (0 for a pool without end mark, which is left alone).
Scan RemoveEntry(const char* name, char* pool, ULONG limit) {
  Scan r = FindEntry(name, pool, limit, true);
  if (r.used == 0 || !r.match) return r;
  ULONG off = static_cast<ULONG>(r.match - pool);
  ULONG next = off + r.matchLength + 1;
  ULONG rest = r.used - next;  // following entries and the end mark
  std::memmove(r.match, pool + next, rest);
  // The removed entry was the last one: a second NUL after the moved end mark, so that removing
  // the only entry leaves the two NUL bytes of an empty pool.
  if (rest == 1) r.match[1] = '\0';
  r.used -= r.matchLength + 1;
  if (r.used < 2) r.used = 2;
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

// putvar's work on an open region.
int Store(char* pool, const char* name, const char* value) {
  char* upper = UpperCopy(name);
  if (!upper) return 0;
  ULONG limit = CommittedLength(pool);
  Scan removed = RemoveEntry(upper, pool, limit);
  ULONG used = removed.used;
  // A pool without an end mark cannot be changed safely, not even by a deletion.
  if (used == 0) {
    std::free(upper);
    return 0;
  }
  if (!value) {
    std::free(upper);
    return 1;
  }

  std::size_t nameLength = std::strlen(upper);
  std::size_t valueLength = std::strlen(value);
  std::size_t entryLength = nameLength + valueLength + 2;
  if (entryLength > kVarpoolReserve || used + entryLength > kVarpoolReserve) {
    std::free(upper);
    return 0;
  }
  char* entry = static_cast<char*>(std::calloc(entryLength, 1));
  if (!entry) {
    std::free(upper);
    return 0;
  }
  std::memcpy(entry, upper, nameLength);
  entry[nameLength] = '=';
  std::memcpy(entry + nameLength + 1, value, valueLength);
  std::free(upper);

  ULONG n = static_cast<ULONG>(entryLength);
  ULONG total = used + n;
  ULONG beyond = OverPageBoundary(total, pool);
  APIRET rc;
  if (beyond == 0) {
    rc = CommitOrReset(pool + used, total - used);
  } else {
    ULONG inside = total - beyond;  // the committed pages end here
    if (inside > used) CommitOrReset(pool + used, inside - used);
    rc = DosSetMem(pool + inside, beyond, kCommitDefault);
  }
  if (rc != NO_ERROR) {
    std::free(entry);
    return 0;
  }

  std::memmove(pool + n, pool, used);
  std::memcpy(pool, entry, n);
  std::free(entry);
  return 1;
}

}  // namespace

int getvar(const char* name, char* buffer, ULONG* size) {
  if (!name || !buffer || !size) return 0;
  char* upper = UpperCopy(name);
  if (!upper) return 0;

  char regionName[32];
  RegionName(regionName);
  int found = 0;
  PVOID base = nullptr;
  bool open = DosGetNamedSharedMem(&base, regionName, PAG_READ | PAG_WRITE) == NO_ERROR;
  if (open) {
    char* pool = static_cast<char*>(base);
    Scan r = FindEntry(upper, pool, CommittedLength(pool), false);
    if (r.match) {
      std::size_t skip = std::strlen(upper) + 1;
      found = CopyValue(r.match + skip, r.matchLength - skip, buffer, size);
    }
  }
  if (!found) {
    PCSZ value = nullptr;
    if (DosScanEnv(upper, &value) == NO_ERROR && value)
      found = CopyValue(value, std::strlen(value), buffer, size);
  }
  if (open) DosFreeMem(base);
  std::free(upper);

  if (!found) {
    if (*size > 0) buffer[0] = '\0';
    *size = 0;
  }
  return found;
}

int putvar(const char* name, const char* value) {
  if (!name) return 0;
  char regionName[32];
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

ULONG getowner() {
  char buffer[50];
  ULONG size = sizeof buffer;
  if (!getvar("QIPIOWNER", buffer, &size) || buffer[0] == '\0') return 0;
  ULONG v = 0;
  for (std::size_t i = 0; i < sizeof buffer && buffer[i] != '\0'; ++i)
    v = v * 10u + static_cast<unsigned char>(buffer[i]) - static_cast<ULONG>('0');
  return v;
}

int InitVarpool(const char* name, PVOID* base) {
  PVOID pb = nullptr;
  if (DosAllocSharedMem(&pb, name, kVarpoolReserve, PAG_READ | PAG_WRITE) != NO_ERROR) return 0;
  // Committing the first two bytes commits the first page. Without it the two NUL bytes below
  // would fault, so a refused commit gives the region up and fails.
  if (DosSetMem(pb, 2, kCommitDefault) != NO_ERROR) {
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
  Scan r = FindEntry(name, pool, CommittedLength(pool), false);
  *entry = r.match;
  return r.match ? 1 : 0;
}

USHORT RemoveVarFromPool(const char* name, char* pool) {
  Scan r = RemoveEntry(name, pool, CommittedLength(pool));
  return (r.used != 0 && r.match) ? 1 : 0;
}

ULONG GetVarpoolSize(const char* pool) {
  char* p = const_cast<char*>(pool);
  return Walk(p, CommittedLength(p), nullptr, 0, true).used;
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

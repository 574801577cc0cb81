#include "common/vars.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// One walk over the entries from offset 0 to the end mark, never past limit (the committed
// length). Entries are NUL-terminated; the end mark is a NUL where the next entry would begin,
// so an empty pool is an empty first "entry" followed by the end mark, and the used size is the
// smallest k >= 0 with NUL at k and k + 1, plus 2.
//
// The pool holds many short entries, so the walk looks at 64 bytes at a time instead of
// calling the string functions once an entry: a bit mask of the NUL bytes gives the end mark
// (two NULs in a row) and, with a mask of the bytes equal to the key's first character, the
// few entry starts worth comparing with the key.
class Walker {
 public:
  Walker(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEnd)
      : pool_(pool), limit_(limit), key_(key), keyLength_(keyLength), toEnd_(toEnd), matchAt_(limit) {}

  unsigned char first() const { return key_ ? static_cast<unsigned char>(key_[0]) : 0; }
  bool wantsKey() const { return key_ && matchAt_ == limit_; }

  // Takes the block of 64 bytes at offset i (i + 64 <= limit): nuls and firsts have bit j set
  // when byte i + j is a NUL, or equal to the key's first character (firsts may be 0 when the
  // block has none). True when the walk ends in this block.
  bool Block(ULONG i, std::uint64_t nuls, std::uint64_t firsts) {
    // Bit j: the byte before i + j is a NUL, so an entry (or the end mark) starts at i + j.
    std::uint64_t starts = (nuls << 1) | (prevNul_ ? 1u : 0u);
    std::uint64_t ends = nuls & starts;  // a NUL right after a NUL: the end mark's second byte
    prevNul_ = (nuls >> 63) != 0;
    if (firsts && wantsKey()) {
      std::uint64_t before = ends ? (ends & (0 - ends)) - 1 : ~std::uint64_t{0};
      for (std::uint64_t c = starts & before & firsts; c; c &= c - 1) {
        if (Candidate(i + static_cast<ULONG>(__builtin_ctzll(c)))) break;
      }
      if (done_) return true;
    }
    if (ends) {
      End(i + static_cast<ULONG>(__builtin_ctzll(ends)));
      return true;
    }
    return false;
  }

  // The bytes from i to the limit, one at a time.
  void Tail(ULONG i) {
    for (; i < limit_; ++i) {
      bool nul = pool_[i] == '\0';
      if (nul && prevNul_) return End(i);
      if (prevNul_ && wantsKey() && static_cast<unsigned char>(pool_[i]) == first() && Candidate(i) && done_) return;
      prevNul_ = nul;
    }
    done_ = true;  // no end mark inside the committed pages: not a pool
  }

  // Offset 0 is an entry start that no NUL announces.
  bool Start() {
    if (limit_ == 0) return done_ = true;
    return key_ && Candidate(0) && done_;
  }

  bool done() const { return done_; }
  const Scan& result() const { return r_; }

 private:
  // An entry starts at s. True when it begins with the key.
  bool Candidate(ULONG s) {
    if (s + keyLength_ > limit_ || std::memcmp(pool_ + s, key_, keyLength_) != 0) return false;
    matchAt_ = s;
    if (!toEnd_) {
      // getvar stops at the match; its NUL must lie inside the committed pages.
      done_ = true;
      const void* nul = std::memchr(pool_ + s, 0, limit_ - s);
      if (nul) {
        r_.match = pool_ + s;
        r_.matchLength = static_cast<ULONG>(static_cast<const char*>(nul) - r_.match);
      }
    }
    return true;
  }

  // The end mark's second NUL is at q.
  void End(ULONG q) {
    done_ = true;
    r_.used = q + 1;
    if (matchAt_ < limit_) {
      r_.match = pool_ + matchAt_;
      r_.matchLength = static_cast<ULONG>(std::strlen(r_.match));
    }
  }

  char* pool_;
  ULONG limit_;
  const char* key_;
  std::size_t keyLength_;
  bool toEnd_;
  ULONG matchAt_;  // limit_ while no match
  bool prevNul_ = false;
  bool done_ = false;
  Scan r_;
};

#if defined(__x86_64__)
// SSE2 is part of every x86-64 processor.
ULONG Blocks(Walker& w, const char* pool, ULONG limit) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_set1_epi8(static_cast<char>(w.first()));
  auto mask = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
  };
  ULONG i = 0;
  for (; i + 64 <= limit; i += 64) {
    const __m128i* at = reinterpret_cast<const __m128i*>(pool + i);
    __m128i c0 = _mm_loadu_si128(at), c1 = _mm_loadu_si128(at + 1);
    __m128i c2 = _mm_loadu_si128(at + 2), c3 = _mm_loadu_si128(at + 3);
    std::uint64_t nuls = mask(_mm_cmpeq_epi8(c0, zero), _mm_cmpeq_epi8(c1, zero), _mm_cmpeq_epi8(c2, zero),
                              _mm_cmpeq_epi8(c3, zero));
    std::uint64_t firsts = 0;
    if (w.wantsKey()) {
      __m128i f0 = _mm_cmpeq_epi8(c0, first), f1 = _mm_cmpeq_epi8(c1, first);
      __m128i f2 = _mm_cmpeq_epi8(c2, first), f3 = _mm_cmpeq_epi8(c3, first);
      // Most blocks hold no byte equal to the key's first character at all.
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3)))) firsts = mask(f0, f1, f2, f3);
    }
    if (w.Block(i, nuls, firsts)) break;
  }
  return i;
}

__attribute__((target("avx2"))) ULONG BlocksAvx2(Walker& w, const char* pool, ULONG limit) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i first = _mm256_set1_epi8(static_cast<char>(w.first()));
  auto mask = [](__m256i a, __m256i b) __attribute__((target("avx2"))) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(b))) << 32;
  };
  ULONG i = 0;
  for (; i + 64 <= limit; i += 64) {
    const __m256i* at = reinterpret_cast<const __m256i*>(pool + i);
    __m256i c0 = _mm256_loadu_si256(at), c1 = _mm256_loadu_si256(at + 1);
    std::uint64_t nuls = mask(_mm256_cmpeq_epi8(c0, zero), _mm256_cmpeq_epi8(c1, zero));
    std::uint64_t firsts = 0;
    if (w.wantsKey()) {
      __m256i f0 = _mm256_cmpeq_epi8(c0, first), f1 = _mm256_cmpeq_epi8(c1, first);
      if (_mm256_movemask_epi8(_mm256_or_si256(f0, f1))) firsts = mask(f0, f1);
    }
    if (w.Block(i, nuls, firsts)) break;
  }
  return i;
}

// Whether the processor and the system let the program use AVX2. Asked with cpuid directly
// rather than through __builtin_cpu_supports, whose start-up constructor would cost every exit
// a round of cpuid at its start (slow under a hypervisor) for pools too small to gain from it.
bool HasAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u) return false;  // the system saves the XMM and YMM registers
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

ULONG ScanBlocks(Walker& w, const char* pool, ULONG limit) {
  constexpr ULONG kLargePool = 64 * 1024;
  if (limit < kLargePool) return Blocks(w, pool, limit);
  static const bool avx2 = HasAvx2();
  return avx2 ? BlocksAvx2(w, pool, limit) : Blocks(w, pool, limit);
}
#else
ULONG ScanBlocks(Walker&, const char*, ULONG) { return 0; }
#endif

// With key (length keyLength, "NAME=", no NUL in it) the first entry that begins with it is
// the match; unless toEnd is set the walk stops there. A pool without an end mark inside limit
// gives used = 0 and, when the walk had to reach the end, no match: whatever follows is not a
// pool.
Scan Walk(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEnd) {
  Walker w(pool, limit, key, keyLength, toEnd);
  if (w.Start()) return w.result();
  ULONG i = ScanBlocks(w, pool, limit);
  if (!w.done()) w.Tail(i);
  return w.result();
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

// The walk over a pool's entries, 64 bytes at a time: SSE2, which every x86-64 processor has,
// and AVX2 for large pools where the processor and the system offer it; byte by byte for the
// tail and on other processors.
#include "common/vars_walk.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vars {

namespace {

// Bytes looked at in one step: one bit each in a 64-bit mask.
constexpr ULONG kBlock = 64;

// The pool holds many short entries, so the walk looks at a block at a time instead of calling
// the string functions once an entry: a bit mask of the NUL bytes gives the end mark (two NULs
// in a row) and, with a mask of the bytes equal to the key's first character, the few entry
// starts worth comparing with the key.
class Walker {
 public:
  Walker(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEndMark)
      : pool_(pool), limit_(limit), key_(key), keyLength_(keyLength), toEndMark_(toEndMark), matchAt_(limit) {}

  unsigned char first() const { return key_ ? static_cast<unsigned char>(key_[0]) : 0; }
  bool wantsKey() const { return key_ && matchAt_ == limit_; }

  // Takes the block at offset i (i + kBlock <= limit): nuls and firsts have bit j set when byte
  // i + j is a NUL, or equal to the key's first character (firsts may be 0 when the block has
  // none). True when the walk ends in this block.
  bool Block(ULONG i, std::uint64_t nuls, std::uint64_t firsts) {
    // Bit j: the byte before i + j is a NUL, so an entry (or the end mark) starts at i + j.
    std::uint64_t starts = (nuls << 1) | (prevNul_ ? 1u : 0u);
    std::uint64_t ends = nuls & starts;  // a NUL right after a NUL: the end mark's second byte
    prevNul_ = (nuls >> (kBlock - 1)) != 0;
    if (firsts && wantsKey()) {
      // The bits below the first end: entry starts behind the end mark are not entries.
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
    done_ = true;  // no end mark inside the readable bytes: not a pool
  }

  // Offset 0 is an entry start that no NUL announces.
  bool Start() {
    if (limit_ == 0) return done_ = true;
    return key_ && Candidate(0) && done_;
  }

  bool done() const { return done_; }
  const PoolScan& result() const { return r_; }

 private:
  // An entry starts at s. True when it begins with the key.
  bool Candidate(ULONG s) {
    if (s + keyLength_ > limit_ || std::memcmp(pool_ + s, key_, keyLength_) != 0) return false;
    matchAt_ = s;
    if (!toEndMark_) {
      // The walk stops at the match; its NUL must lie inside the readable bytes.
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
  bool toEndMark_;
  ULONG matchAt_;  // limit_ while no match
  bool prevNul_ = false;
  bool done_ = false;
  PoolScan r_;
};

#if defined(__x86_64__)
// Pools below this size are walked with SSE2 alone: asking for AVX2 and warming its registers
// up costs more than it gains there.
constexpr ULONG kLargePool = 64 * 1024;

// The masks of the 64 bytes at p, with SSE2: the NUL bytes (returned) and, when the walk wants
// the key, the bytes equal to its first character (firsts; 0 for a block without one).
struct Sse2Block {
  static std::uint64_t Masks(const char* p, char first, bool wantsKey, std::uint64_t& firsts) {
    // Four 16-byte quarters, their 16-bit byte masks joined into one.
    auto join = [](__m128i q0, __m128i q1, __m128i q2, __m128i q3) {
      auto bits = [](__m128i q) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q))); };
      return bits(q0) | bits(q1) << 16 | bits(q2) << 32 | bits(q3) << 48;
    };
    const __m128i* at = reinterpret_cast<const __m128i*>(p);
    __m128i c0 = _mm_loadu_si128(at), c1 = _mm_loadu_si128(at + 1);
    __m128i c2 = _mm_loadu_si128(at + 2), c3 = _mm_loadu_si128(at + 3);
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t nuls = join(_mm_cmpeq_epi8(c0, zero), _mm_cmpeq_epi8(c1, zero), _mm_cmpeq_epi8(c2, zero),
                              _mm_cmpeq_epi8(c3, zero));
    if (wantsKey) {
      const __m128i f = _mm_set1_epi8(first);
      __m128i f0 = _mm_cmpeq_epi8(c0, f), f1 = _mm_cmpeq_epi8(c1, f);
      __m128i f2 = _mm_cmpeq_epi8(c2, f), f3 = _mm_cmpeq_epi8(c3, f);
      // Most blocks hold no byte equal to the key's first character at all.
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3)))) firsts = join(f0, f1, f2, f3);
    }
    return nuls;
  }
};

// The same with AVX2, in two 32-byte halves.
struct Avx2Block {
  __attribute__((target("avx2"))) static std::uint64_t Masks(const char* p, char first, bool wantsKey,
                                                             std::uint64_t& firsts) {
    auto join = [](__m256i h0, __m256i h1) __attribute__((target("avx2"))) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h0))) |
             static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h1))) << 32;
    };
    const __m256i* at = reinterpret_cast<const __m256i*>(p);
    __m256i c0 = _mm256_loadu_si256(at), c1 = _mm256_loadu_si256(at + 1);
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t nuls = join(_mm256_cmpeq_epi8(c0, zero), _mm256_cmpeq_epi8(c1, zero));
    if (wantsKey) {
      const __m256i f = _mm256_set1_epi8(first);
      __m256i f0 = _mm256_cmpeq_epi8(c0, f), f1 = _mm256_cmpeq_epi8(c1, f);
      if (_mm256_movemask_epi8(_mm256_or_si256(f0, f1))) firsts = join(f0, f1);
    }
    return nuls;
  }
};

// The whole blocks from offset 0, their masks made by Block; returns the offset the walk got
// to.
template <class Block>
ULONG WalkBlocks(Walker& w, const char* pool, ULONG limit) {
  const char first = static_cast<char>(w.first());
  ULONG i = 0;
  for (; i + kBlock <= limit; i += kBlock) {
    std::uint64_t firsts = 0;
    std::uint64_t nuls = Block::Masks(pool + i, first, w.wantsKey(), firsts);
    if (w.Block(i, nuls, firsts)) break;
  }
  return i;
}

// flatten: the loop, the masks and the walker's step become one function, compiled for the
// instructions it uses.
__attribute__((flatten)) ULONG BlocksSse2(Walker& w, const char* pool, ULONG limit) {
  return WalkBlocks<Sse2Block>(w, pool, limit);
}
__attribute__((target("avx2"), flatten)) ULONG BlocksAvx2(Walker& w, const char* pool, ULONG limit) {
  return WalkBlocks<Avx2Block>(w, pool, limit);
}

// Whether the processor and the system let the program use AVX2. Asked with cpuid directly
// rather than through __builtin_cpu_supports, whose start-up constructor would cost every exit
// a round of cpuid at its start (slow under a hypervisor) for pools too small to gain from it.
bool HasAvx2() {
  // XCR0 bits 1 and 2: the system saves the XMM and the upper YMM registers on a switch.
  constexpr unsigned kXmmYmmState = 0x6;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & kXmmYmmState) != kXmmYmmState) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

ULONG ScanBlocks(Walker& w, const char* pool, ULONG limit) {
  if (limit < kLargePool) return BlocksSse2(w, pool, limit);
  static const bool avx2 = HasAvx2();
  return avx2 ? BlocksAvx2(w, pool, limit) : BlocksSse2(w, pool, limit);
}
#else
ULONG ScanBlocks(Walker&, const char*, ULONG) { return 0; }
#endif

}  // namespace

PoolScan WalkPool(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEndMark) {
  Walker w(pool, limit, key, keyLength, toEndMark);
  if (w.Start()) return w.result();
  ULONG i = ScanBlocks(w, pool, limit);
  if (!w.done()) w.Tail(i);
  return w.result();
}

}  // namespace vars

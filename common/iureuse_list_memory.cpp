// Memory of the NET.CFG line list: nodes taken from chunks of many nodes, and the large byte
// buffers that a file is read into and written from.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/iureuse.h"
#include "common/iureuse_impl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define IUREUSE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define IUREUSE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define IUREUSE_POISON(p, n) ((void)(p), (void)(n))
#define IUREUSE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace iureuse {
namespace {

// Chunks and buffers come from the heap as they are, in small pages: on a virtual machine that
// gives free memory back to its host (free page reporting), a huge page is memory the host must
// back again first, and a one-shot exit waits for that several times longer than small pages
// cost it.
void* AllocateBlock(std::size_t size) { return std::malloc(size); }

void ReleaseBlock(void* block) { std::free(block); }

// A chunk of nodes, released once every node taken from it was released.
struct Chunk {
  IUCFG_LINE* nodes;
  std::size_t capacity;
  std::size_t used = 0;  // nodes handed out, from the front
  std::size_t live = 0;  // of those, not released yet
};

// Every chunk, in address order, and the one new nodes come from.
std::vector<Chunk>& Chunks() {
  static std::vector<Chunk> chunks;
  return chunks;
}
std::size_t g_current = SIZE_MAX;  // index into Chunks(), or none
std::size_t g_lastFound = 0;       // where ReleaseNode found its last node

constexpr std::size_t kSmallestChunk = 64;

// The chunk that holds node, or SIZE_MAX for a node of the heap.
std::size_t ChunkOf(const IUCFG_LINE* node) {
  auto& chunks = Chunks();
  auto holds = [&](std::size_t i) {
    return i < chunks.size() && node >= chunks[i].nodes && node < chunks[i].nodes + chunks[i].used;
  };
  if (holds(g_lastFound)) return g_lastFound;  // a list is released in the order it was read
  auto after = std::upper_bound(chunks.begin(), chunks.end(), node,
                                [](const IUCFG_LINE* n, const Chunk& c) { return n < c.nodes; });
  if (after == chunks.begin()) return SIZE_MAX;
  const std::size_t i = static_cast<std::size_t>(after - chunks.begin()) - 1;
  if (!holds(i)) return SIZE_MAX;
  g_lastFound = i;
  return i;
}

// ---- The helpers of PagesAhead ----

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

// What the reader tells the helpers: the chunk it fills (published by a new generation number)
// and how far it got. Plain positions: the helpers never read or write the nodes.
struct Ahead {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<unsigned> generation{0};
  std::atomic<std::uintptr_t> at{0};
  std::atomic<bool> stop{false};
};
Ahead* g_ahead = nullptr;  // while a PagesAhead runs helpers

// Each helper keeps the pages from kGap after the reader's node up to kLead ahead of it mapped
// in, a slice at a time, and never maps in more than that beyond where the reader ends. The gap
// keeps the helpers and the reader in different page tables (one for 2 MB on x86-64), whose lock
// each fault takes.
constexpr std::uintptr_t kLead = 12u << 20;
constexpr std::uintptr_t kGap = 2u << 20;
constexpr std::uintptr_t kSlice = 512u << 10;
// Chunks smaller than this are left to the reader.
constexpr std::size_t kAheadChunkMin = 2u << 20;

// Each helper maps in the stripes of 2 MB (a page table each) of its own number: two never wait
// for each other's lock.
constexpr unsigned kStripeShift = 21;

struct Helper {
  Ahead* ahead;
  unsigned index, count;
  pthread_t thread;
};

void* RunAhead(void* arg) {
  const Helper& h = *static_cast<Helper*>(arg);
  Ahead& a = *h.ahead;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned seen = 0;
  std::uintptr_t done = 0, end = 0;  // mapped in up to done, of the chunk that ends at end
  while (!a.stop.load(std::memory_order_acquire)) {
    const unsigned generation = a.generation.load(std::memory_order_acquire);
    if (generation != seen) {
      seen = generation;
      done = a.begin.load(std::memory_order_relaxed);
      end = a.end.load(std::memory_order_relaxed);
    }
    const std::uintptr_t at = a.at.load(std::memory_order_relaxed);
    std::uintptr_t from = std::max(done, at + kGap);
    std::uintptr_t stripe = from >> kStripeShift;
    if (stripe % h.count != h.index) {
      stripe += (h.index + h.count - stripe % h.count) % h.count;
      from = stripe << kStripeShift;
    }
    from = (from + page - 1) & ~(page - 1);
    const std::uintptr_t to =
        std::min({end & ~(page - 1), at + kLead, from + kSlice, (stripe + 1) << kStripeShift});
    if (from >= to || at == 0) {
      const timespec pause{0, 100000};  // the reader is behind, or between chunks
      ::nanosleep(&pause, nullptr);
      continue;
    }
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno != EINTR) {
      break;  // an old kernel: the reader faults its pages in itself
    }
    done = to;
  }
  return nullptr;
}

// Tells the helpers of a new chunk.
void AheadOfChunk(const IUCFG_LINE* nodes, std::size_t capacity) {
  if (g_ahead == nullptr) return;
  const std::size_t bytes = capacity * sizeof(IUCFG_LINE);
  const auto begin = reinterpret_cast<std::uintptr_t>(nodes);
  g_ahead->begin.store(bytes >= kAheadChunkMin ? begin : 0, std::memory_order_relaxed);
  g_ahead->end.store(bytes >= kAheadChunkMin ? begin + bytes : 0, std::memory_order_relaxed);
  g_ahead->at.store(begin, std::memory_order_relaxed);
  g_ahead->generation.fetch_add(1, std::memory_order_release);
}

// Two helpers where the machine has the processors for them and the reader, else one.
constexpr unsigned kHelpersMax = 2;
Helper g_helpers[kHelpersMax];
unsigned g_helperCount = 0;

bool AddChunk(std::size_t capacity) {
  Chunk c{};
  c.capacity = std::max(capacity, kSmallestChunk);
  c.nodes = static_cast<IUCFG_LINE*>(AllocateBlock(c.capacity * sizeof(IUCFG_LINE)));
  if (c.nodes == nullptr) return false;
  IUREUSE_POISON(c.nodes, c.capacity * sizeof(IUCFG_LINE));
  auto& chunks = Chunks();
  auto at = std::upper_bound(chunks.begin(), chunks.end(), c.nodes,
                             [](const IUCFG_LINE* n, const Chunk& k) { return n < k.nodes; });
  g_current = static_cast<std::size_t>(at - chunks.begin());
  chunks.insert(at, c);
  g_lastFound = g_current;
  AheadOfChunk(c.nodes, c.capacity);
  return true;
}

}  // namespace

IUCFG_LINE* TakeNode(std::size_t more) {
  auto& chunks = Chunks();
  if (g_current >= chunks.size() || chunks[g_current].used == chunks[g_current].capacity) {
    if (!AddChunk(more)) return nullptr;
  }
  Chunk& c = chunks[g_current];
  IUCFG_LINE* node = &c.nodes[c.used++];
  ++c.live;
  if (g_ahead != nullptr) {
    g_ahead->at.store(reinterpret_cast<std::uintptr_t>(node), std::memory_order_relaxed);
  }
  IUREUSE_UNPOISON(node, sizeof *node);
  return node;
}

namespace {

// Gives back `count` released nodes of chunk i; the chunk goes when none is left.
void ReleaseFromChunk(std::size_t i, std::size_t count) {
  auto& chunks = Chunks();
  chunks[i].live -= count;
  if (chunks[i].live > 0) return;
  ReleaseBlock(chunks[i].nodes);
  chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(i));
  if (g_current == i) {
    g_current = SIZE_MAX;
  } else if (g_current != SIZE_MAX && g_current > i) {
    --g_current;
  }
  g_lastFound = 0;
}

}  // namespace

void ReleaseNode(IUCFG_LINE* node) {
  const std::size_t i = ChunkOf(node);
  if (i == SIZE_MAX) {
    std::free(node);
    return;
  }
  IUREUSE_POISON(node, sizeof *node);
  ReleaseFromChunk(i, 1);
}

void ReleaseNodes(IUCFG_LINE* first) {
  // The nodes of a list read from a file follow each other in a chunk: they are counted while
  // the list is walked, and given back to their chunk together.
  std::size_t chunk = SIZE_MAX, pending = 0;
  const IUCFG_LINE* lo = nullptr;
  const IUCFG_LINE* hi = nullptr;
  for (IUCFG_LINE* node = first; node != nullptr;) {
    IUCFG_LINE* next = node->next;
    FetchAhead(node);
    if (node >= lo && node < hi) {
      IUREUSE_POISON(node, sizeof *node);
      ++pending;
    } else {
      if (pending > 0) ReleaseFromChunk(chunk, pending);
      pending = 0;
      chunk = ChunkOf(node);
      if (chunk == SIZE_MAX) {
        lo = hi = nullptr;
        std::free(node);
      } else {
        lo = Chunks()[chunk].nodes;
        hi = lo + Chunks()[chunk].used;
        IUREUSE_POISON(node, sizeof *node);
        pending = 1;
      }
    }
    node = next;
  }
  if (pending > 0) ReleaseFromChunk(chunk, pending);
}

PagesAhead::PagesAhead(bool wanted) {
  if (!wanted || g_ahead != nullptr) return;
  auto* a = new (std::nothrow) Ahead;
  if (a == nullptr) return;
  // The processors this process may run on (a container's or a CI runner's share, not the
  // machine's).
  cpu_set_t allowed;
  const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  const unsigned count = processors >= 4 ? kHelpersMax : 1;
  // The helpers take no signal: the program's handlers stay the reader's.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // A small stack: a helper calls madvise and nanosleep, nothing more.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64u << 10);
  g_helperCount = 0;
  for (unsigned i = 0; i < count; ++i) {
    // Each helper knows the count from the start: one that fails to start leaves its stripes
    // to the reader.
    g_helpers[i] = Helper{a, i, count, {}};
    if (pthread_create(&g_helpers[i].thread, &attr, RunAhead, &g_helpers[i]) != 0) break;
    ++g_helperCount;
  }
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (g_helperCount == 0) {
    delete a;
    return;
  }
  g_ahead = a;
  running_ = true;
}

void PagesAhead::Stop() {
  if (!running_) return;
  running_ = false;
  g_ahead->stop.store(true, std::memory_order_release);
  for (unsigned i = 0; i < g_helperCount; ++i) pthread_join(g_helpers[i].thread, nullptr);
  g_helperCount = 0;
  delete g_ahead;
  g_ahead = nullptr;
}

ByteBuffer::~ByteBuffer() { Clear(); }

bool ByteBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  const std::size_t wanted = std::max(capacity, capacity_ * 2);
  char* block = static_cast<char*>(AllocateBlock(wanted));
  if (block == nullptr) return false;
  const std::size_t size = size_;
  if (size > 0) std::memcpy(block, data_, size);
  Clear();
  data_ = block;
  size_ = used_ = size;
  capacity_ = wanted;
  return true;
}

void ByteBuffer::Clear() {
  // The bytes may be those of a NET.CFG with a security code: cleared before the memory goes.
  if (data_ != nullptr) ::explicit_bzero(data_, used_);
  ReleaseBlock(data_);
  data_ = nullptr;
  size_ = used_ = capacity_ = 0;
}

}  // namespace iureuse

// Private memory, and the page calls on it.
#include <gtest/gtest.h>

#include <cstring>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

constexpr ULONG kRW = PAG_READ | PAG_WRITE;

TEST(PrivateMemory, CommittedMemoryIsZeroedAndWritable) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 10000, kRW | PAG_COMMIT), NO_ERROR);
  char* c = static_cast<char*>(p);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(c[i], 0) << i;
  std::memset(c, 'x', 12288);  // the whole last page is committed too
  // The largest limit lets the query return the full run: 10000 bytes rounded up to three pages.
  ULONG cb = 0xFFFFFFFFu, flags = 0;
  ASSERT_EQ(DosQueryMem(p, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 12288u);
  EXPECT_EQ(flags, PAG_COMMIT | kRW | PAG_BASE);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
}

TEST(PrivateMemory, PagesCommitOnceAndReportTheirRuns) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 5 * 4096, kRW), NO_ERROR);
  char* c = static_cast<char*>(p);
  EXPECT_EQ(DosSetMem(c + 4096, 4096, PAG_DEFAULT), ERROR_ACCESS_DENIED) << "attributes of an uncommitted page";
  ASSERT_EQ(DosSetMem(c + 4096, 8000, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);  // pages 1 and 2
  // One byte is enough to touch page 2, which the call before has committed.
  EXPECT_EQ(DosSetMem(c + 8192, 1, PAG_COMMIT | PAG_DEFAULT), ERROR_ACCESS_DENIED);
  // The range covers pages 2 and 3. Page 3 must stay uncommitted after the refusal, which the last
  // case below confirms with its run of 8192 bytes.
  EXPECT_EQ(DosSetMem(c + 8192, 8192, PAG_COMMIT | PAG_DEFAULT), ERROR_ACCESS_DENIED) << "holds a committed page";
  c[4096] = c[3 * 4096 - 1] = 'x';

  // The field asked goes in as the limit and cb is the length expected back. A query from page 2
  // sees only the rest of the run that began at page 1.
  struct Case {
    std::size_t offset;
    ULONG asked;
    ULONG cb;
    ULONG flags;
  } cases[] = {
      {0, 0xFFFFFFFFu, 4096, kRW | PAG_BASE},
      {4096, 0xFFFFFFFFu, 8192, PAG_COMMIT | kRW},
      {4096, 100, 100, PAG_COMMIT | kRW},
      {8192, 0xFFFFFFFFu, 4096, PAG_COMMIT | kRW},
      {3 * 4096, 0xFFFFFFFFu, 8192, kRW},
  };
  for (const Case& k : cases) {
    ULONG cb = k.asked, flags = 0;
    ASSERT_EQ(DosQueryMem(c + k.offset, &cb, &flags), NO_ERROR) << k.offset;
    EXPECT_EQ(cb, k.cb) << k.offset;
    EXPECT_EQ(flags, k.flags) << k.offset;
  }
  ULONG cb = 1, flags = 0;
  EXPECT_EQ(DosQueryMem(c + 5 * 4096, &cb, &flags), ERROR_INVALID_ADDRESS);
  // The range ends at 16384 + 4097 = 20481, one byte past the five reserved pages.
  EXPECT_EQ(DosSetMem(c + 4 * 4096, 4097, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
  // An address inside the allocation does not free it; the free of p that follows must still
  // succeed.
  EXPECT_EQ(DosFreeMem(c + 4096), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(PrivateMemory, UncommittedOrReadOnlyPagesFault) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 8192, kRW), NO_ERROR);
  // Volatile keeps the compiler from dropping accesses whose only purpose is to fault or not.
  volatile char* c = static_cast<char*>(p);
  // The death test runs the write in a child process, so the fault does not end this one.
  EXPECT_DEATH(c[0] = 1, "");
  ASSERT_EQ(DosSetMem(p, 8192, PAG_COMMIT | PAG_READ), NO_ERROR);
  EXPECT_EQ(c[0], 0);
  EXPECT_DEATH(c[1] = 1, "");
  // One byte selects all of page 0, and PAG_DEFAULT returns it to kRW. Page 1 stays read-only, so
  // the query below stops at 4096.
  ASSERT_EQ(DosSetMem(p, 1, PAG_DEFAULT), NO_ERROR);
  c[1] = 1;
  ULONG cb = 8192, flags = 0;
  ASSERT_EQ(DosQueryMem(p, &cb, &flags), NO_ERROR);
  EXPECT_EQ(cb, 4096u) << "the pages' attributes now differ";
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(PrivateMemory, UnsupportedFlagsAreRefused) {
  struct Case {
    ULONG cb;
    ULONG flag;
  } allocs[] = {{4096, kRW | PAG_GUARD}, {4096, kRW | 0x100000u}, {4096, PAG_COMMIT}, {0, kRW}};
  for (const Case& c : allocs) {
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocMem(&p, c.cb, c.flag), ERROR_INVALID_PARAMETER) << std::hex << c.flag;
  }
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, kRW | OBJ_TILE), NO_ERROR);
  // PAG_COMMIT alone is a known flag but names no access, so it is refused later than the others,
  // once the allocation has been found.
  for (ULONG flag : {PAG_DECOMMIT, PAG_COMMIT | PAG_GUARD | kRW, PAG_COMMIT, 0x80000u | PAG_DEFAULT}) {
    EXPECT_EQ(DosSetMem(p, 4096, flag), ERROR_INVALID_PARAMETER) << std::hex << flag;
  }
  // A zero size is refused even though these flags are valid.
  EXPECT_EQ(DosSetMem(p, 0, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

}  // namespace

// Internal to module vars: one walk over the entries of a pool (layout in vars.h), looking at
// 64 bytes at a time with the processor's vector instructions.
//
// Entries are NUL-terminated from offset 0; the end mark is a NUL where the next entry would
// begin. An empty pool is thus an empty first "entry" followed by the end mark, and the used
// size is the smallest k >= 0 with a NUL at k and at k + 1, plus 2.
#pragma once

#include <cstddef>

#include "os2/os2def.h"

namespace vars {

// What one walk found.
struct PoolScan {
  char* match = nullptr;  // the first entry that begins with the key, or null
  ULONG matchLength = 0;  // its length without the NUL
  ULONG used = 0;         // the used size, when the walk reached the end mark; else 0
};

// Walks the pool from offset 0, never reading a byte at or beyond limit (the caller's
// readable length: the committed pages). key is "NAME=" of keyLength bytes without a NUL, or
// null when only the used size is wanted. The match is the first entry that begins with key.
//
// With toEndMark the walk goes on to the end mark; a pool without one before limit gives no
// match and used 0, since whatever follows is not a pool. Without toEndMark the walk stops at
// the match (used stays 0), which counts only when its NUL lies before limit; a pool without
// a match is walked to its end mark as before.
PoolScan WalkPool(char* pool, ULONG limit, const char* key, std::size_t keyLength, bool toEndMark);

}  // namespace vars

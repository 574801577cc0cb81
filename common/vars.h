// The installer's shared variable pool: the named shared-memory region \SHAREMEM\VARSKVR that
// the installation host owns and the exits read and write.
//
// Layout, from offset 0 of the region, with no header, count or alignment:
//
//   NAME=value NUL  NAME=value NUL ...  NUL      (an empty pool is the two bytes 0, 0)
//
// Entries stand newest first (putvar inserts at offset 0); a name has at most one entry and is
// stored in upper case. The region reserves kVarpoolReserve bytes; pages are committed from the
// start upwards as the content grows and are never given back. Bytes behind the end mark are
// undefined.
//
// The pool has no lock: the host and an exit must not change it at the same time. Every public
// call opens the region by name and gives its access up again before it returns (except that a
// region putvar had to create stays with the creating process until it ends); nothing is cached.
//
// A region can be damaged from outside (no end mark, or its object cut short by another
// process). No operation here reads past the committed pages: a damaged pool reads as "not
// found" and refuses writes, it never crashes the caller.
#pragma once

#include "os2/os2def.h"

// Bytes reserved for the region, and the most the used size may reach.
inline constexpr ULONG kVarpoolReserve = 1000000;

// ---- Public operations ----------------------------------------------------------------------

// Copies the value of variable name (any case; looked up in upper case) into buffer.
// *size in: the buffer's capacity in bytes; out: value length + 1 when the value and its NUL
// fit, else left at the capacity with exactly capacity bytes of the value copied and no NUL
// (a caller recognises a cut value by a non-NUL byte at buffer[*size - 1]).
// A variable the pool does not hold, or every variable when the pool cannot be opened, is taken
// from the process environment. Returns 1 when found; 0 when not found (buffer[0] = NUL when
// the capacity allows, *size = 0). A null name, buffer or size gives 0 with nothing touched.
int getvar(const char* name, char* buffer, ULONG* size);

// Stores NAME=value at the front of the pool, replacing the name's old entry; a null value
// deletes the variable. Creates the pool when there is none (it then stays with this process).
// Returns 1 on success, also when a deletion found nothing; 0 for a null name, no memory, a
// used size that would exceed kVarpoolReserve, a failed commit or a damaged pool. A failure
// after the old entry was found leaves the variable deleted; the rest of the pool is intact.
int putvar(const char* name, const char* value);

// The owner window's handle from QIPIOWNER: its characters (up to 50) read as decimal digits
// without a check, modulo 2^32. 0 when the variable is missing or empty.
ULONG getowner();

// ---- Helpers behind them --------------------------------------------------------------------

// Stores NAME=value as putvar does, into the pool region at base that this process has open
// already (the host holds the pool it created for as long as it runs): the same result without
// opening the region again. Returns what putvar returns.
int PutVarIn(PVOID base, const char* name, const char* value);

// Creates region name (1,000,000 bytes reserved, read and write), commits its first page and
// makes it an empty pool. Returns 1 and *base when created, 0 when it could not be created (or
// its first page could not be committed).
int InitVarpool(const char* name, PVOID* base);

// Finds the entry of name (upper case; compared exactly) in pool, the start of the region.
// Returns 1 with *entry at the entry's first byte, or 0 with *entry null. Only entries that
// end inside the committed pages are looked at.
int FindVarPtr(const char* name, char* pool, char** entry);

// Removes the entry of name (upper case) from pool. Returns 1 when an entry was removed, 0
// when none matched or the pool has no end mark inside its committed pages.
USHORT RemoveVarFromPool(const char* name, char* pool);

// Used size of pool: the bytes from offset 0 through the end mark (2 for an empty pool). 0
// when there is no end mark inside the committed pages (a damaged pool).
ULONG GetVarpoolSize(const char* pool);

// Bytes of a pool of newSize bytes that lie beyond the committed pages of the region at base
// (its committed length raised to whole pages), or 0 when it fits.
ULONG OverPageBoundary(ULONG newSize, PVOID base);

// Copies the pool prefix "KVR" and its NUL (4 bytes) into buffer. Returns 0.
int QipQueryPrefix(char* buffer);

// Finding the NetWare client's directory through CONFIG.SYS: the directory of the PATH statement
// of the boot drive's CONFIG.SYS that holds LSL.SYS, where NET.CFG belongs; and, for the exits,
// that directory or the host's file directory in its place.
#pragma once

#include "os2/os2def.h"

// Where the directory of PHR_FindNetCfgDirectory came from.
enum PHR_NETCFG_SOURCE {
  PHR_NETCFG_NOWHERE = 0,          // neither source gave one: the directory is empty
  PHR_NETCFG_FROM_CONFIG_SYS = 1,  // the PATH directory of CONFIG.SYS that holds LSL.SYS
  PHR_NETCFG_FROM_FILEDIR = 2,     // the host's QIPIFILEDIR (which may be the empty text)
};

// The directory of NET.CFG as kvsoft, kvsecu and search decide it: the LSL.SYS directory of
// SearchNET_CFG, else the host variable QIPIFILEDIR read with a capacity of KV_DIRECTORY_SIZE
// (a value that does not fit is no directory); one trailing backslash removed from either.
// directory: the caller's buffer of KV_DIRECTORY_SIZE bytes, cleared first; it holds the
// directory, or the empty text for PHR_NETCFG_NOWHERE. netcfg_missing (may be null) receives
// SearchNET_CFG's flag: 1 when LSL.SYS was found through CONFIG.SYS without NET.CFG beside it.
// Returns the PHR_NETCFG_SOURCE that gave the directory. Shows nothing: each exit has its own
// messages for each outcome.
int PHR_FindNetCfgDirectory(char* directory, LONG* netcfg_missing);

// Searches the directories of SET PATH= in X:\CONFIG.SYS (X the boot drive) for LSL.SYS.
// directory: the caller's buffer of 1025 bytes; receives the first directory that holds LSL.SYS
// exactly as its entry reads after upper-casing (a trailing backslash kept), or stays empty.
// netcfg_missing: set to 0 once CONFIG.SYS is known not to be empty, then to 1 when LSL.SYS was
// found and NET.CFG is not beside it. A directory longer than 1024 characters is not reported.
// Returns 0, or the system's error code when the boot drive, CONFIG.SYS or memory could not be
// had (directory empty then). An empty CONFIG.SYS returns 0 and leaves netcfg_missing alone.
LONG SearchNET_CFG(char* directory, LONG* netcfg_missing);

// Reads the value of "SET keyword=" from CONFIG.SYS in driveDirectory ("X:"; "" for the current
// directory). The file is cut at its first Ctrl-Z and upper-cased (a to z), so the statement is
// found in any case and the value comes back in upper case; keyword must be upper case. Blanks
// and control characters may stand around "SET", the keyword and "="; the value ends at the
// first of them. The first matching line decides, even when its value is empty.
// value must hold as many bytes as CONFIG.SYS has. Returns 1 when a non-empty value was found,
// else 0 (also when the file cannot be queried, opened or read whole).
int PHR_GetPathFromConfigSys(const char* driveDirectory, char* value, const char* keyword);

// The same with the capacity of value in bytes: a value that would not fit in valueSize bytes
// (CONFIG.SYS grew since the caller sized the buffer) is not cut but refused (0, value empty).
int PHR_GetPathFromConfigSys(const char* driveDirectory, char* value, ULONG valueSize,
                             const char* keyword);

// Looks for fileName in each entry of directoryList (entries separated by ';', empty ones not
// counted), joined as entry + '\' + fileName (the backslash is added even after one that ends
// the entry). foundDirectory receives the first entry in which the name exists, else "";
// it must hold strlen(directoryList) + 1 bytes and may be the list's own buffer. An empty list
// finds the name when it exists relative to the current directory (foundDirectory "").
// Returns 1 when found, else 0.
int PHR_IsFileInPath(const char* fileName, const char* directoryList, char* foundDirectory);

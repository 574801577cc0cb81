// Finding the NetWare client's directory through CONFIG.SYS: the directory of the PATH statement
// of the boot drive's CONFIG.SYS that holds LSL.SYS, where NET.CFG belongs.
#pragma once

#include "os2/os2def.h"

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

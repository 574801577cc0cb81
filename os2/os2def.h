// Base types of the OS/2 programming interface as this platform layer provides them.
// Written for the 32-bit OS/2 model: ULONG, LONG, BOOL and handles are 32 bits wide even
// though the host's long is 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = unsigned char;
using BYTE = unsigned char;
using CHAR = char;
using BOOL = std::uint32_t;
using APIRET = ULONG;

using PVOID = void*;
using PPVOID = void**;
using PSZ = char*;
using PCSZ = const char*;
using PCH = char*;
using PBYTE = BYTE*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PUSHORT = USHORT*;

using LHANDLE = ULONG;
using HFILE = LHANDLE;
using PHFILE = HFILE*;
using HMODULE = LHANDLE;

// Same spelling as curses uses, so that both headers can meet in one file.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define NULLHANDLE 0u

// Return codes of the Control Program that this layer produces.
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_ACCESS 12u
#define ERROR_INVALID_DRIVE 15u
#define ERROR_CURRENT_DIRECTORY 16u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_OPEN_FAILED 110u
#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_LEVEL 124u
#define ERROR_INVALID_NAME 123u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_ENVVAR_NOT_FOUND 203u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_INVALID_ADDRESS 487u

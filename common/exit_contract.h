// What the installation host and its exits agree on, written once: the command an exit posts
// when it did not complete, the pool variables they exchange, the titles and styles of the
// exits' message boxes, and the texts that both dialog exits show.
//
// The host decides what became of an exit from its return code, the command posted to the
// owner window, the order of the events in its transcript and the styles of its message boxes
// (host/outcome.h); never from the wording of a message, which stays the exits' own.
#pragma once

#include "os2/os2def.h"

// ---- The command ------------------------------------------------------------------------------

// The first parameter of the WM_COMMAND (second parameter 0) that an exit posts, never sends,
// to the QIPIOWNER window when it did not complete: kvsoft and kvsecu when their dialog ends
// with 1, search when it finds no directory at all. Nothing is posted when the handle is 0.
inline constexpr USHORT KV_CMD_EXIT_FAILED = 602;

// ---- Variables of the pool (common/vars) -------------------------------------------------------

inline constexpr char KV_VAR_OWNER[] = "QIPIOWNER";      // the owner window, unsigned decimal
inline constexpr char KV_VAR_SESSION[] = "QIPISESSION";  // first character: the source drive
inline constexpr char KV_VAR_FILEDIR[] = "QIPIFILEDIR";  // the host's file directory
inline constexpr char KV_VAR_NETCFGDIR[] = "NETCFGDIR";  // where NET.CFG is (kvsoft, search)

// A directory is at most 1024 characters: its buffer, and the capacity QIPIFILEDIR is read
// with, is 1025 bytes. A value that does not fit is no directory.
inline constexpr ULONG KV_DIRECTORY_SIZE = 1025;

// The session drive is read with a capacity of 2: one character and its terminator.
inline constexpr ULONG KV_SESSION_SIZE = 2;

// ---- Files -------------------------------------------------------------------------------------

// The trace file search appends to in its current folder (the host's log folder).
inline constexpr char KV_TRACE_FILE[] = "KVRADTRC.DBG";

// ---- Message boxes ------------------------------------------------------------------------------

// The styles the exits use and a transcript shows as numbers: one OK button, movable, and an
// icon (the MB_* values of the Presentation Manager; the frame of the dialog exits checks that
// they agree). The icon alone tells an error from a warning or a piece of information.
inline constexpr ULONG KV_STYLE_ERROR = 16448;        // MB_OK | MB_ERROR | MB_MOVEABLE
inline constexpr ULONG KV_STYLE_WARNING = 16416;      // MB_OK | MB_WARNING | MB_MOVEABLE
inline constexpr ULONG KV_STYLE_INFORMATION = 16432;  // MB_OK | MB_INFORMATION | MB_MOVEABLE

inline constexpr ULONG KV_STYLE_ICON_MASK = 0x00F0;
inline constexpr ULONG KV_STYLE_ICON_ERROR = 0x0040;  // MB_ERROR

// True for a box shown with the error icon.
inline constexpr bool KV_IsErrorStyle(ULONG style) {
  return (style & KV_STYLE_ICON_MASK) == KV_STYLE_ICON_ERROR;
}

// The titles of the dialog exits' boxes.
inline constexpr char KV_TITLE_ERROR[] = "Installation Error";
inline constexpr char KV_TITLE_WARNING[] = "Installation Warning";
inline constexpr char KV_TITLE_INFORMATION[] = "Installation Information";

// ---- Texts both dialog exits show ---------------------------------------------------------------

// The Help Manager reported an error to the dialog; the dialog goes on.
inline constexpr char KV_MSG_HELP_ERROR[] = "Help error!";
inline constexpr char KV_MSG_NO_COUNTRIES[] =
    "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory.";
inline constexpr char KV_MSG_NO_FREQUENCIES[] =
    "Fatal Error: Impossible to read KVRADFYL.DAT in the Kovrad Wireless LAN directory.";
inline constexpr char KV_MSG_NETCFG_CANNOT_BE_OPENED[] = "Fatal Error: NET.CFG cannot be opened.";
inline constexpr char KV_MSG_NETCFG_SYNTAX_ERROR[] = "Fatal Error: Syntax error found in NET.CFG.";
// Shown on OK before NET.CFG is rewritten.
inline constexpr char KV_MSG_WILL_UPDATE[] =
    "The installation program will update your NET.CFG file. Your current NET.CFG will be "
    "copied to NET.KVR.";

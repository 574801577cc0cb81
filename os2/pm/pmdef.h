// The types, messages and styles of the Presentation Manager interface: what programs and their
// dialog templates name. The calls are in pm.h.
#pragma once

#include <cstdint>

#include "os2/os2def.h"

using HWND = LHANDLE;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using PHWND = HWND*;
using MPARAM = void*;
using MRESULT = void*;
using PFNWP = MRESULT (*)(HWND, ULONG, MPARAM, MPARAM);

#define HWND_DESKTOP 1u
#define HWND_OBJECT 2u

// ---- Message parameters -------------------------------------------------------------------

inline MPARAM MPFROMLONG(ULONG l) { return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(l)); }
inline MPARAM MPFROMSHORT(USHORT s) { return MPFROMLONG(s); }
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) { return MPFROMLONG(static_cast<ULONG>(lo) | (static_cast<ULONG>(hi) << 16)); }
inline MPARAM MPFROMP(const void* p) { return const_cast<void*>(p); }
#define MPVOID (static_cast<MPARAM>(nullptr))
inline ULONG LONGFROMMP(MPARAM mp) { return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp)); }
inline USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) & 0xFFFFu); }
inline USHORT SHORT2FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) >> 16); }
inline void* PVOIDFROMMP(MPARAM mp) { return mp; }
inline MRESULT MRFROMLONG(ULONG l) { return reinterpret_cast<MRESULT>(static_cast<std::uintptr_t>(l)); }
inline MRESULT MRFROMSHORT(USHORT s) { return MRFROMLONG(s); }
inline ULONG LONGFROMMR(MRESULT mr) { return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mr)); }
inline SHORT SHORT1FROMMR(MRESULT mr) { return static_cast<SHORT>(LONGFROMMR(mr) & 0xFFFFu); }
inline ULONG MAKEULONG(USHORT lo, USHORT hi) { return static_cast<ULONG>(lo) | (static_cast<ULONG>(hi) << 16); }

// ---- Messages -----------------------------------------------------------------------------

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_COMMAND 0x0020u
#define WM_SYSCOMMAND 0x0021u
#define WM_HELP 0x0022u
#define WM_CLOSE 0x0029u
#define WM_QUIT 0x002Au
#define WM_CONTROL 0x0030u
#define WM_INITDLG 0x003Bu

#define HM_ERROR 0x022Eu  // sent by the Help Manager to the active window: mp1 = error code

// Standard commands.
#define DID_OK 1u
#define DID_CANCEL 2u
#define DID_ERROR 0xFFFFu  // WinProcessDlg of a window that is no dialog

// Where a WM_COMMAND or WM_HELP came from (low word of mp2).
#define CMDSRC_OTHER 0u
#define CMDSRC_PUSHBUTTON 1u
#define CMDSRC_MENU 2u
#define CMDSRC_ACCELERATOR 3u

// WM_SYSCOMMAND commands (mp1).
#define SC_CLOSE 0x8004u

// Entry fields.
#define EM_QUERYCHANGED 0x0140u
#define EM_SETTEXTLIMIT 0x0143u  // mp1 = limit in characters

// List boxes and the list of a combination box.
#define LM_QUERYITEMCOUNT 0x0160u
#define LM_INSERTITEM 0x0161u        // mp1 = index or LIT_END, mp2 = text; result: index
#define LM_DELETEITEM 0x0163u
#define LM_SELECTITEM 0x0164u        // mp1 = index (LIT_NONE: all), mp2 = TRUE select / FALSE deselect
#define LM_QUERYSELECTION 0x0165u    // mp1 = LIT_FIRST or the index to start after; result: index or LIT_NONE
#define LM_QUERYITEMTEXTLENGTH 0x0167u
#define LM_QUERYITEMTEXT 0x0168u     // mp1 = MPFROM2SHORT(index, cch), mp2 = buffer
#define LM_SEARCHSTRING 0x016Bu      // mp1 = MPFROM2SHORT(LSS_*, LIT_FIRST or index), mp2 = text
#define LM_DELETEALL 0x016Eu

#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)   // LM_INSERTITEM: in order, letters of either case alike
#define LIT_SORTDESCENDING (-3)
#define LIT_FIRST (-1)
#define LIT_NONE (-1)
#define LIT_MEMERROR (-2)
#define LIT_ERROR (-3)

#define LSS_SUBSTRING 0x0001u
#define LSS_PREFIX 0x0002u
#define LSS_CASESENSITIVE 0x0004u

// Buttons.
#define BM_CLICK 0x0120u
#define BM_QUERYCHECK 0x0124u  // result 0 or 1
#define BM_SETCHECK 0x0125u    // mp1 = 0 or 1

// Notification codes of a combination box (high word of WM_CONTROL's mp1).
#define CBN_EFCHANGE 1u
#define CBN_EFSCROLL 2u
#define CBN_MEMERROR 3u
#define CBN_SHOWLIST 4u
#define CBN_ENTER 5u

// ---- Window and control styles (templates) -------------------------------------------------

#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_GROUP 0x00010000u
#define WS_TABSTOP 0x00020000u

#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_DLGBORDER 0x00000200u
#define FS_NOBYTEALIGN 0x00000002u
#define FS_DLGBORDER 0x00000080u

#define SS_TEXT 0x0001u
#define DT_LEFT 0x0000u
#define DT_TOP 0x0000u
#define DT_WORDBREAK 0x4000u
#define DT_MNEMONIC 0x2000u

#define ES_LEFT 0x0000u
#define ES_AUTOSCROLL 0x0004u
#define ES_MARGIN 0x0008u
#define ES_UNREADABLE 0x0080u
#define ES_SBCS 0x1000u

#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
#define CBS_DROPDOWNLIST 0x0004u

#define BS_PUSHBUTTON 0u
#define BS_CHECKBOX 1u
#define BS_AUTOCHECKBOX 2u
#define BS_HELP 0x0100u
#define BS_DEFAULT 0x0400u

// ---- Message boxes ------------------------------------------------------------------------

#define MB_OK 0x0000u
#define MB_WARNING 0x0020u
#define MB_INFORMATION 0x0030u
#define MB_ERROR 0x0040u
#define MB_MOVEABLE 0x4000u
#define MBID_OK 1u
#define MBID_ERROR 0xFFFFu

// ---- Parts of the style words (this layer's names) -----------------------------------------

namespace os2::pm {

inline constexpr ULONG kStaticKindBits = 0x00FFu;        // SS_TEXT ... of a static control
inline constexpr ULONG kButtonKindBits = 0x000Fu;        // BS_PUSHBUTTON, BS_AUTOCHECKBOX ...
inline constexpr ULONG kMessageBoxButtonBits = 0x000Fu;  // MB_OK ...
inline constexpr ULONG kMessageBoxIconBits = 0x00F0u;    // MB_WARNING, MB_INFORMATION, MB_ERROR

}  // namespace os2::pm

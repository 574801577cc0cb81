// The Help Manager calls the dialog exits make.
#pragma once

#include <cstdint>

#include "os2/pm/pm.h"

struct HELPTABLE;
using PHELPTABLE = HELPTABLE*;

namespace os2::help {

// The size of the help initialisation record on 32-bit OS/2, which programs put into its cb.
inline constexpr ULONG kHelpInitRecordSize = 44;
// The high word of a help table pointer in the resource-id form (HelpTableFromId).
inline constexpr std::uintptr_t kHelpTableResourceMark = 0xFFFF0000u;

}  // namespace os2::help

// The help initialisation record. WinCreateHelpInstance accepts cb equal to
// os2::help::kHelpInitRecordSize (the record's size on OS/2) or to sizeof(HELPINIT).
struct HELPINIT {
  ULONG cb;
  ULONG ulReturnCode;             // set by WinCreateHelpInstance: 0, or why it failed
  PSZ pszTutorialName;
  PHELPTABLE phtHelpTable;        // a table, or a resource id in the form 0xFFFFnnnn
  HMODULE hmodHelpTableModule;
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;
  PSZ pszHelpLibraryName;
};
using PHELPINIT = HELPINIT*;

#define CMIC_HIDE_PANEL_ID 0x0000u
#define CMIC_SHOW_PANEL_ID 0x0001u

// The resource-id form of a help table pointer: 0xFFFF in the high word, the id in the low.
inline PHELPTABLE HelpTableFromId(USHORT id) {
  return reinterpret_cast<PHELPTABLE>(os2::help::kHelpTableResourceMark | id);
}

// Help Manager error codes in ulReturnCode and in HM_ERROR's mp1.
#define HMERR_NO_FRAME_WND_IN_CHAIN 0x00001001u
#define HMERR_LOAD_DLL 0x00001003u
#define HMERR_NO_HELP_INST_IN_CHAIN 0x00001004u
#define HMERR_INVALID_ASSOC_APP_WND 0x00001005u
#define HMERR_HELPTABLE_UNDEFINE 0x00001008u
#define HMERR_HELP_INSTANCE_UNDEFINE 0x00001009u
#define HMERR_HELPITEM_NOT_FOUND 0x0000100Au
#define HMERR_HELPSUBITEM_NOT_FOUND 0x0000100Bu
#define HMERR_OPEN_LIB_FILE 0x00001010u
#define HMERR_READ_LIB_FILE 0x00001011u
#define HMERR_PANEL_NOT_FOUND 0x00001019u

// The help instance's window, 0 when none could be made. Sets ulReturnCode.
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);

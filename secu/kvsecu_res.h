// Resource identifiers of kvsecu: dialog 8300 (the security installation parameters), its
// controls, and help table 8300. Each control's help panel has the control's number; the Help
// button's panel is the dialog's.
#pragma once

#include "common/codeline.h"
#include "os2/os2def.h"

inline constexpr USHORT IDD_SECU = 8300;  // the dialog template, its help table and panel

// Controls with a role.
inline constexpr USHORT IDC_SECURITY_CODE = KV_CODE_FIELD;  // entry field, unreadable
inline constexpr USHORT IDC_DATA_MASKING = 8302;   // automatic check box
inline constexpr USHORT IDC_OK = 8303;             // push button, the default
inline constexpr USHORT IDC_CANCEL = 8304;         // push button
inline constexpr USHORT IDC_UAA = 8306;            // static text: the adapter's address
inline constexpr USHORT IDC_HELP = 8307;           // push button of the help kind
inline constexpr USHORT IDC_STATION_NAME = 8309;   // static text: the workstation name

// Labels.
inline constexpr USHORT IDC_UAA_LABEL = 8305;
inline constexpr USHORT IDC_STATION_LABEL = 8308;
inline constexpr USHORT IDC_CODE_LABEL = 8310;
inline constexpr USHORT IDC_OPERATOR_NOTE = 8311;  // "(provided by the base station operator)"

// Resource identifiers of kvsoft: dialog 7100 (the software installation parameters), its
// controls, and help table 7100. Each control's help panel has the control's number; the Help
// button's panel is the dialog's.
#pragma once

#include "os2/os2def.h"

inline constexpr USHORT IDD_SOFT = 7100;  // the dialog template, its help table and panel

// Controls with a role, in template order.
inline constexpr USHORT IDC_NETWORK_NAME = 7106;  // entry field
inline constexpr USHORT IDC_STATION_NAME = 7107;  // entry field: workstation name
inline constexpr USHORT IDC_COUNTRY = 7108;       // drop-down list
inline constexpr USHORT IDC_COMPRESSION = 7101;   // automatic check box
inline constexpr USHORT IDC_BASE_TYPE = 7116;     // drop-down list
inline constexpr USHORT IDC_MOBILITY = 7119;      // drop-down list
inline constexpr USHORT IDC_LAA = 7117;           // entry field: locally administered address
inline constexpr USHORT IDC_OK = 7102;            // push button, the default
inline constexpr USHORT IDC_CANCEL = 7103;        // push button
inline constexpr USHORT IDC_HELP = 7104;          // push button of the help kind

// Labels that carry an identifier (the first three labels have none).
inline constexpr USHORT IDC_BASE_TYPE_LABEL = 7111;
inline constexpr USHORT IDC_MOBILITY_LABEL = 7118;
inline constexpr USHORT IDC_LAA_LABEL = 7112;

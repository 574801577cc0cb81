// Help tables: which help panel belongs to which window and control.
//
// A help table has one item for each application window (here: each dialog, by its id). The
// item names the help subtable of the window's controls and the window's extended-help panel,
// which is shown when the control with the focus is not in the subtable. A help request shows
// the subtable's panel of the focused control.
//
// Tables reach WinCreateHelpInstance in either of the two forms OS/2 knows:
//  - the resource form 0xFFFFnnnn (HelpTableFromId(nnnn) of help.h): help table nnnn among
//    the program's resources, whose items name their subtables by resource id. The resource
//    file declares them as constant tables and registers them while the program starts:
//
//      const os2::help::HelpItem kTable[] = {{7100, 7100, 7100}};  // window, subtable, panel
//      const os2::help::HelpSubItem kSub[] = {{7106, 7106}, {7104, 7100}};  // control, panel
//      const os2::help::HelpTableResource kTableRes({7100, kTable, std::size(kTable)});
//      const os2::help::HelpSubTableResource kSubRes({7100, kSub, std::size(kSub)});
//
//    (compiled into the program itself, as dialog templates are: see os2/pm/resource.h);
//  - a pointer to HELPTABLE items in memory, ended by an item whose idAppWindow is 0; each
//    points to its subtable, an array of USHORT: first the number of USHORTs an item takes
//    (at least 2), then the items (control id, panel id, ...), ended by a control id of 0.
#pragma once

#include <cstddef>

#include "os2/help/help.h"
#include "os2/pm/resource.h"

using HELPSUBTABLE = USHORT;
using PHELPSUBTABLE = HELPSUBTABLE*;

struct HELPTABLE {
  USHORT idAppWindow;              // 0 ends the table
  PHELPSUBTABLE phstHelpSubTable;
  USHORT idExtPanel;
};

namespace os2::help {

struct HelpItem {
  USHORT idAppWindow;
  USHORT idSubTable;  // resource id of the subtable
  USHORT idExtPanel;
};

struct HelpSubItem {
  USHORT idControl;
  USHORT idPanel;
};

struct HelpTableTemplate {
  USHORT id;
  const HelpItem* items;
  std::size_t count;

  static constexpr const char* kResourceKind = "os2 help: help table";
};

struct HelpSubTableTemplate {
  USHORT id;
  const HelpSubItem* items;
  std::size_t count;

  static constexpr const char* kResourceKind = "os2 help: help subtable";
};

// Registration for the lifetime of the program, as for dialog templates (see
// os2::pm::ResourceRegistration): a second table with the same id is refused, with a message
// on standard error, and the first stays.
using HelpTableResource = os2::pm::ResourceRegistration<HelpTableTemplate>;
using HelpSubTableResource = os2::pm::ResourceRegistration<HelpSubTableTemplate>;

// nullptr when the program has no such resource.
inline const HelpTableTemplate* FindHelpTable(USHORT id) { return HelpTableResource::Find(id); }
inline const HelpSubTableTemplate* FindHelpSubTable(USHORT id) { return HelpSubTableResource::Find(id); }

}  // namespace os2::help

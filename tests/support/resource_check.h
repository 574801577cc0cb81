// Checks of a dialog exit's resources against the tables they were made from: the dialog
// template row by row, the help table, and the help library's panels. A failing row names
// itself (its position in the table, its id and its text).
#pragma once

#include <vector>

#include "os2/os2def.h"

namespace kvtest {

enum class ControlKind { Static, Entry, DropDownList, AutoCheck, Push, DefaultPush, HelpPush };

// One row of a dialog's control table, in template order.
struct ControlRow {
  USHORT id;  // 0xFFFF for a control without an identifier
  ControlKind kind;
  const char* text;
  SHORT x, y, cx, cy;  // lower-left corner and size in dialog units
  bool group, tabstop;
};

// The frame of the dialog and its controls. Every dialog of the exits has code page 437,
// position (10, 10), a title bar, a system menu and a dialog border, is visible at once and has
// no initial focus item. Entry fields have a margin, auto-scroll and single-byte text; those in
// `unreadable` hide their text, the others do not.
struct DialogTable {
  USHORT id;
  const char* title;
  SHORT cx, cy;
  std::vector<ControlRow> rows;
  std::vector<USHORT> unreadable;
};

void CheckDialogTemplate(const DialogTable& table);

// The help subtable's rows, in order: the control with the focus and its panel.
struct HelpRow {
  USHORT control, panel;
};

// Help table `id` has one item, for window `id`, naming subtable `id` and extended-help panel
// `id`; the subtable holds `rows`.
void CheckHelpTable(USHORT id, const std::vector<HelpRow>& rows);

// The help library of the installation (data/KVRIHPLB.HLP) has a panel, with a title and text,
// for every panel help table `id` names.
void CheckHelpLibraryHasPanelsOf(USHORT id);

}  // namespace kvtest

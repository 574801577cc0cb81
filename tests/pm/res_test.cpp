// The resources of kvsoft and kvsecu, row by row against the tables they were made from, and
// the help library that their help tables point into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os2/help/helptable.h"
#include "os2/help/library.h"
#include "os2/pm/layout.h"
#include "os2/pm/resource.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::kNoId;

// The kinds the expected tables tell apart. The three push button kinds are one control class and
// one button type in a template, and differ only in the BS_DEFAULT and BS_HELP bits.
enum Kind { Static, Entry, DropDownList, AutoCheck, Push, DefaultPush, HelpPush };

// One expected control. Rows are compared with the template by index, so their order is part of
// what is tested. Positions and sizes are in dialog units with y counted from the bottom edge,
// which is why the buttons at the foot have the small y values.
struct Row {
  USHORT id;
  Kind kind;
  const char* text;
  SHORT x, y, cx, cy;
  bool group, tabstop;
};

// Typed from the control tables of the two dialogs.
const Row kRows7100[] = {
    {kNoId, Static, "Network name", 10, 175, 95, 8, true, false},
    {7106, Entry, "", 112, 175, 101, 8, false, true},
    {kNoId, Static, "Workstation name ", 10, 158, 95, 8, false, false},
    {7107, Entry, "", 112, 158, 101, 8, false, true},
    {kNoId, Static, "Country ", 10, 141, 95, 8, false, false},
    {7108, DropDownList, "", 110, 119, 105, 30, false, true},
    {7101, AutoCheck, "Compression", 10, 122, 100, 10, false, true},
    {7111, Static, "Base type", 10, 105, 95, 8, false, false},
    {7116, DropDownList, "", 111, 83, 105, 30, false, true},
    {7118, Static, "Mobility (optional)", 10, 73, 95, 8, false, false},
    {7119, DropDownList, "", 110, 51, 105, 30, false, true},
    {7112, Static, "LAA (optional)", 10, 40, 95, 8, false, false},
    {7117, Entry, "", 112, 40, 101, 8, false, true},
    {7102, DefaultPush, "~OK", 22, 9, 40, 14, true, true},
    {7103, Push, "Cancel", 92, 9, 40, 14, false, true},
    {7104, HelpPush, "Help", 161, 9, 40, 14, false, true},
};

// The order is that of the template, not of the screen: 8311 at y 75 comes before 8309 at y 105
// and 8310 at y 85. Sorting these rows by position would make the comparison fail.
const Row kRows8300[] = {
    {8305, Static, "Universally Administered Address (UAA):", 16, 140, 215, 8, true, false},
    {8306, Static, "not available", 15, 130, 175, 8, false, false},
    {8308, Static, "Workstation name:", 15, 115, 210, 8, false, false},
    {8311, Static, "(provided by the base station operator)", 15, 75, 210, 8, false, false},
    {8309, Static, "not available", 15, 105, 210, 8, false, false},
    {8310, Static, "Workstation Security Code:", 15, 85, 210, 8, false, false},
    {8301, Entry, "", 17, 57, 141, 8, false, true},
    {8302, AutoCheck, "Enable Data Masking", 15, 35, 210, 10, true, true},
    {8303, DefaultPush, "~OK", 5, 5, 40, 14, true, false},
    {8304, Push, "Cancel", 55, 5, 40, 14, false, false},
    {8307, HelpPush, "Help", 105, 5, 40, 14, false, true},
};

// Puts a template's class and style bits into the words that the other overload gives for a Kind,
// so that a mismatch prints as two readable names. A combination with no Kind gives "?", which
// equals none of those words and so fails the row. The edit styles of an entry field are left to
// CheckDialog.
const char* KindName(const os2::pm::ControlTemplate& c) {
  ULONG kind = c.style & 0x0Fu;
  switch (c.cls) {
    case ControlClass::Static: return (c.style & 0xFFu) == SS_TEXT ? "static" : "?";
    case ControlClass::EntryField: return "entry";
    case ControlClass::ComboBox: return (c.style & 0x0Fu) == CBS_DROPDOWNLIST ? "drop-down list" : "?";
    case ControlClass::Button:
      if (kind == BS_AUTOCHECKBOX) return "automatic check box";
      if (kind != BS_PUSHBUTTON) return "?";
      // Help is tested before default, since a button with both bits would otherwise pass as a
      // plain default one.
      if (c.style & BS_HELP) return (c.style & BS_DEFAULT) ? "?" : "help push button";
      return (c.style & BS_DEFAULT) ? "default push button" : "push button";
  }
  return "?";
}

// These words must match the other overload's letter for letter, because CheckDialog compares the
// two results as strings.
const char* KindName(Kind k) {
  switch (k) {
    case Static: return "static";
    case Entry: return "entry";
    case DropDownList: return "drop-down list";
    case AutoCheck: return "automatic check box";
    case Push: return "push button";
    case DefaultPush: return "default push button";
    case HelpPush: return "help push button";
  }
  return "";
}

// Compares a registered dialog template with its expected rows. The list unreadable holds the ids
// of the entry fields that must have ES_UNREADABLE; an entry field not in it must lack that style.
// A failed ASSERT leaves this helper only, not the test that called it.
void CheckDialog(USHORT id, const char* title, SHORT cx, SHORT cy, const Row* rows, std::size_t count,
                 std::vector<USHORT> unreadable) {
  const os2::pm::DialogTemplate* d = os2::pm::FindDialogTemplate(id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->id, id);
  EXPECT_STREQ(d->title, title);
  EXPECT_EQ(d->codepage, 437);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 10);
  EXPECT_EQ(d->cx, cx);
  EXPECT_EQ(d->cy, cy);
  EXPECT_EQ(d->frameFlags, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
  EXPECT_EQ(d->style & WS_VISIBLE, WS_VISIBLE);
  EXPECT_EQ(d->idFocus, kNoId);
  EXPECT_EQ(os2::pm::CheckTemplate(*d), "");
  // This has to stop the check on a mismatch: the loop runs to the expected count and would read
  // past the end of a shorter template.
  ASSERT_EQ(d->count, count);
  for (std::size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    const os2::pm::ControlTemplate& c = d->items[i];
    SCOPED_TRACE("row " + std::to_string(i + 1) + ", control " + std::to_string(r.id) + " \"" + r.text + "\"");
    EXPECT_EQ(c.id, r.id);
    EXPECT_STREQ(KindName(c), KindName(r.kind));
    EXPECT_STREQ(c.text, r.text);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.cx, r.cx);
    EXPECT_EQ(c.cy, r.cy);
    EXPECT_EQ((c.style & WS_GROUP) != 0, r.group);
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, r.tabstop);
    // Masking both bits and expecting just one demands that the control is visible and also that
    // it is not disabled.
    EXPECT_EQ(c.style & (WS_VISIBLE | WS_DISABLED), WS_VISIBLE);
    if (r.kind == Entry) {
      EXPECT_EQ(c.style & (ES_MARGIN | ES_AUTOSCROLL | ES_SBCS), ES_MARGIN | ES_AUTOSCROLL | ES_SBCS);
      bool hidden = std::find(unreadable.begin(), unreadable.end(), r.id) != unreadable.end();
      EXPECT_EQ((c.style & ES_UNREADABLE) != 0, hidden);
    }
  }
}

TEST(Resources, SoftwareDialog7100) {
  CheckDialog(7100, "Software Installation Parameters", 227, 194, kRows7100, std::size(kRows7100), {});
}

TEST(Resources, SecurityDialog8300) {
  CheckDialog(8300, "Security Installation Parameters", 231, 155, kRows8300, std::size(kRows8300), {8301});
}

struct HelpRow {
  USHORT control, panel;
};

// The dialog's id is expected in three roles at once: the window, the subtable and the extended
// help panel. Subtable rows are compared in order, after the counts are known to agree.
void CheckHelpTable(USHORT id, const std::vector<HelpRow>& rows) {
  const os2::help::HelpTableTemplate* t = os2::help::FindHelpTable(id);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 1u);
  EXPECT_EQ(t->items[0].idAppWindow, id);
  EXPECT_EQ(t->items[0].idSubTable, id);
  EXPECT_EQ(t->items[0].idExtPanel, id);
  const os2::help::HelpSubTableTemplate* s = os2::help::FindHelpSubTable(id);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(s->items[i].idControl, rows[i].control) << "row " << i + 1;
    EXPECT_EQ(s->items[i].idPanel, rows[i].panel) << "row " << i + 1;
  }
}

TEST(Resources, HelpTables) {
  // Controls lead to the panel of their own number, except the Help button: 7104 leads to 7100,
  // the panel of the dialog as a whole, as 8307 leads to 8300 below.
  CheckHelpTable(7100, {{7106, 7106}, {7107, 7107}, {7108, 7108}, {7101, 7101}, {7116, 7116},
                        {7119, 7119}, {7117, 7117}, {7102, 7102}, {7103, 7103}, {7104, 7100}});
  CheckHelpTable(8300, {{8301, 8301}, {8302, 8302}, {8303, 8303}, {8304, 8304}, {8307, 8300}});
}

// The software dialog in an 80 x 25 terminal: the frame fits with its border and title, every
// control is inside it, each label shares its row with its field, and no two controls share
// a cell of their text rows.
TEST(Resources, SoftwareDialogFitsEightyByTwentyFive) {
  const os2::pm::DialogTemplate* d = os2::pm::FindDialogTemplate(7100);
  ASSERT_NE(d, nullptr);
  os2::pm::CellSize frame = os2::pm::FrameCells(d->cx, d->cy);
  EXPECT_LE(frame.cols, 80);
  EXPECT_LE(frame.rows, 25);
  std::vector<os2::pm::CellRect> cells;
  for (std::size_t i = 0; i < d->count; ++i) {
    const auto& c = d->items[i];
    os2::pm::CellRect r = os2::pm::ControlCells(frame, c.x, c.y, c.cx, c.cy);
    EXPECT_GT(r.cols, 0) << c.text << c.id;
    // Every text shows whole.
    EXPECT_GE(r.cols, static_cast<int>(std::string(c.text).size())) << c.text;
    // Only earlier controls are in cells, so each pair is compared once and no control meets
    // itself.
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const auto& o = cells[k];
      // Column ranges are half open, so neighbours may touch: a label at column 4 with 12 columns
      // ends before column 16, and a field starting at 16 passes, while one at 15 overlaps.
      // Heights play no part, only the row of each rectangle.
      bool overlap = o.row == r.row && o.col < r.col + r.cols && r.col < o.col + o.cols;
      EXPECT_FALSE(overlap) << "controls " << k + 1 << " and " << i + 1;
    }
    cells.push_back(r);
  }
  // Label, field: rows 1 and 2, 3 and 4, 5 and 6, 8 and 9, 10 and 11, 12 and 13 of the table.
  for (auto [label, field] : {std::pair{0, 1}, {2, 3}, {4, 5}, {7, 8}, {9, 10}, {11, 12}}) {
    // The indexes count from zero and follow the template's order. Index 6, the Compression check
    // box, is in no pair because it carries its own text.
    EXPECT_EQ(cells[label].row, cells[field].row) << d->items[label].text;
    EXPECT_LT(cells[label].col, cells[field].col) << d->items[label].text;
  }
}

TEST(Resources, HelpLibraryHasEveryPanelTheTablesName) {
  const char* src = std::getenv("KV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/data/KVRIHPLB.HLP", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  os2::help::HelpLibrary lib;
  std::string error;
  ASSERT_TRUE(os2::help::ParseHelpLibrary(bytes.str(), lib, error)) << error;
  // A set, because the tables repeat panels: 7100 is both the extended panel and the Help
  // button's.
  std::set<USHORT> wanted;
  for (USHORT id : {7100, 8300}) {
    const auto* t = os2::help::FindHelpTable(id);
    ASSERT_NE(t, nullptr);
    for (std::size_t i = 0; i < t->count; ++i) {
      wanted.insert(t->items[i].idExtPanel);
      const auto* s = os2::help::FindHelpSubTable(t->items[i].idSubTable);
      ASSERT_NE(s, nullptr);
      for (std::size_t k = 0; k < s->count; ++k) wanted.insert(s->items[k].idPanel);
    }
  }
  for (USHORT panel : wanted) {
    // The ASSERT must come before the lookups below, since operator[] would add an empty panel for
    // a missing id.
    ASSERT_TRUE(lib.panels.count(panel)) << "panel " << panel;
    EXPECT_FALSE(lib.panels[panel].title.empty()) << "panel " << panel;
    EXPECT_FALSE(lib.panels[panel].paragraphs.empty()) << "panel " << panel;
  }
}

}  // namespace

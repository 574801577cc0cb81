// kvsoft's resources, row by row against the tables of dialog 7100 and help table 7100 they
// were made from (typed here once, numbers as the tables give them), the help library's panels,
// and the dialog's fit in an 80 x 25 terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os2/pm/layout.h"
#include "os2/pm/resource.h"
#include "tests/support/resource_check.h"

namespace {

using kvtest::ControlKind;

using os2::pm::kNoId;

const kvtest::DialogTable kDialog7100 = {
    7100, "Software Installation Parameters", 227, 194,
    {
        {kNoId, ControlKind::Static, "Network name", 10, 175, 95, 8, true, false},
        {7106, ControlKind::Entry, "", 112, 175, 101, 8, false, true},
        {kNoId, ControlKind::Static, "Workstation name ", 10, 158, 95, 8, false, false},
        {7107, ControlKind::Entry, "", 112, 158, 101, 8, false, true},
        {kNoId, ControlKind::Static, "Country ", 10, 141, 95, 8, false, false},
        {7108, ControlKind::DropDownList, "", 110, 119, 105, 30, false, true},
        {7101, ControlKind::AutoCheck, "Compression", 10, 122, 100, 10, false, true},
        {7111, ControlKind::Static, "Base type", 10, 105, 95, 8, false, false},
        {7116, ControlKind::DropDownList, "", 111, 83, 105, 30, false, true},
        {7118, ControlKind::Static, "Mobility (optional)", 10, 73, 95, 8, false, false},
        {7119, ControlKind::DropDownList, "", 110, 51, 105, 30, false, true},
        {7112, ControlKind::Static, "LAA (optional)", 10, 40, 95, 8, false, false},
        {7117, ControlKind::Entry, "", 112, 40, 101, 8, false, true},
        {7102, ControlKind::DefaultPush, "~OK", 22, 9, 40, 14, true, true},
        {7103, ControlKind::Push, "Cancel", 92, 9, 40, 14, false, true},
        {7104, ControlKind::HelpPush, "Help", 161, 9, 40, 14, false, true},
    },
    {},
};

TEST(KvsoftResources, Dialog7100) { kvtest::CheckDialogTemplate(kDialog7100); }

TEST(KvsoftResources, HelpTable7100) {
  kvtest::CheckHelpTable(7100, {{7106, 7106}, {7107, 7107}, {7108, 7108}, {7101, 7101}, {7116, 7116},
                                {7119, 7119}, {7117, 7117}, {7102, 7102}, {7103, 7103}, {7104, 7100}});
}

TEST(KvsoftResources, HelpLibraryHasEveryPanelTheTableNames) { kvtest::CheckHelpLibraryHasPanelsOf(7100); }

// The software dialog in an 80 x 25 terminal: the frame fits with its border and title, every
// control is inside it, each label shares its row with its field, and no two controls share
// a cell of their text rows.
TEST(KvsoftResources, DialogFitsEightyByTwentyFive) {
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
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const auto& o = cells[k];
      bool overlap = o.row == r.row && o.col < r.col + r.cols && r.col < o.col + o.cols;
      EXPECT_FALSE(overlap) << "controls " << k + 1 << " and " << i + 1;
    }
    cells.push_back(r);
  }
  // Label, field: rows 1 and 2, 3 and 4, 5 and 6, 8 and 9, 10 and 11, 12 and 13 of the table.
  for (auto [label, field] : {std::pair{0, 1}, {2, 3}, {4, 5}, {7, 8}, {9, 10}, {11, 12}}) {
    EXPECT_EQ(cells[label].row, cells[field].row) << d->items[label].text;
    EXPECT_LT(cells[label].col, cells[field].col) << d->items[label].text;
  }
}

}  // namespace

// Dialog units on the terminal: the cells of frames and controls.
#include "os2/pm/layout.h"

#include <gtest/gtest.h>

namespace {

using os2::pm::CellRect;
using os2::pm::CellSize;

TEST(FrameCells, FourUnitsAColumnEightARowRoundedUp) {
  struct Case {
    SHORT cx, cy;
    int cols, rows;
  } cases[] = {
      {227, 194, 57, 25},  // the software dialog as its template has it (LayOutDialog fits it to 24)
      {231, 155, 58, 20},  // the security dialog
      {160, 120, 40, 15},
      {4, 8, 3, 3},        // never smaller than a border around one cell
      {0, 0, 3, 3},
  };
  for (const Case& c : cases) {
    CellSize s = os2::pm::FrameCells(c.cx, c.cy);
    EXPECT_EQ(s.cols, c.cols) << c.cx << "x" << c.cy;
    EXPECT_EQ(s.rows, c.rows) << c.cx << "x" << c.cy;
  }
}

TEST(ControlCells, TextOnTheRowOfTheTopEdgeClippedToTheFrame) {
  struct Case {
    const char* name;
    CellSize frame;
    SHORT x, y, cx, cy;
    CellRect cells;  // col, row, cols, rows
  } cases[] = {
      {"label at the top", {57, 25}, 10, 175, 95, 8, {2, 2, 25, 1}},
      {"its field", {57, 25}, 112, 175, 101, 8, {28, 2, 26, 1}},
      {"drop-down list: the entry part on the row of its label", {57, 25}, 110, 119, 105, 30, {27, 6, 27, 3}},
      {"label of that list", {57, 25}, 10, 141, 95, 8, {2, 6, 25, 1}},
      {"push button of 14 units", {57, 25}, 22, 9, 40, 14, {5, 22, 11, 1}},
      {"button just above the bottom border", {58, 20}, 5, 5, 40, 14, {1, 17, 11, 1}},
      {"wider than the frame: clipped at the border", {58, 20}, 16, 140, 215, 8, {4, 1, 53, 1}},
      {"left of the frame: clipped", {57, 25}, -8, 10, 16, 8, {1, 22, 1, 1}},
      {"in the title row: no cells", {57, 25}, 10, 190, 10, 8, {0, 0, 0, 0}},
      {"below the frame: no cells", {57, 25}, 10, -20, 10, 8, {0, 0, 0, 0}},
      {"right of the frame: no cells", {57, 25}, 300, 40, 10, 8, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellRect r = os2::pm::ControlCells(c.frame, c.x, c.y, c.cx, c.cy);
    EXPECT_EQ(r.cols, c.cells.cols);
    if (c.cells.cols == 0) continue;
    EXPECT_EQ(r.col, c.cells.col);
    EXPECT_EQ(r.row, c.cells.row);
    EXPECT_EQ(r.rows, c.cells.rows);
  }
}

}  // namespace

namespace {

using os2::pm::ControlUnits;
using Kind = ControlUnits::Kind;

// Dialogs of the shape of the installation's two dialogs: labels, entry fields with a margin
// (placed 2 units inside the lists above them), drop-down lists, a check box and a row of
// push buttons in a group of its own.
const std::vector<ControlUnits> kSoftware = {
    {10, 175, 95, 8, Kind::Plain, true},        // 0 label
    {112, 175, 101, 8, Kind::MarginEntry},      // 1 entry field
    {10, 158, 95, 8, Kind::Plain},              // 2 label
    {112, 158, 101, 8, Kind::MarginEntry},      // 3
    {10, 141, 95, 8, Kind::Plain},              // 4 label of a list
    {110, 119, 105, 30, Kind::Plain},           // 5 drop-down list
    {10, 122, 100, 10, Kind::Plain},            // 6 check box
    {10, 105, 95, 8, Kind::Plain},              // 7 label
    {111, 83, 105, 30, Kind::Plain},            // 8 list a unit to the right of the other
    {10, 73, 95, 8, Kind::Plain},               // 9 label
    {110, 51, 105, 30, Kind::Plain},            // 10 list
    {10, 40, 95, 8, Kind::Plain},               // 11 label
    {112, 40, 101, 8, Kind::MarginEntry},       // 12 entry field
    {22, 9, 40, 14, Kind::PushButton, true},    // 13
    {92, 9, 40, 14, Kind::PushButton},          // 14
    {161, 9, 40, 14, Kind::PushButton},         // 15
};
const std::vector<ControlUnits> kSecurity = {
    {16, 140, 215, 8, Kind::Plain, true},       // 0 a label a unit to the right of the others
    {15, 130, 175, 8, Kind::Plain},             // 1
    {15, 115, 210, 8, Kind::Plain},             // 2
    {15, 75, 210, 8, Kind::Plain},              // 3
    {15, 105, 210, 8, Kind::Plain},             // 4
    {15, 85, 210, 8, Kind::Plain},              // 5
    {17, 57, 141, 8, Kind::MarginEntry},        // 6
    {15, 35, 210, 10, Kind::Plain, true},       // 7 check box
    {5, 5, 40, 14, Kind::PushButton, true},     // 8 buttons at the left edge
    {55, 5, 40, 14, Kind::PushButton},          // 9
    {105, 5, 40, 14, Kind::PushButton},         // 10
};

std::vector<int> TextRows(const os2::pm::DialogCells& d, const std::vector<int>& which) {
  std::vector<int> rows;
  for (int i : which) rows.push_back(d.controls[static_cast<std::size_t>(i)].row);
  return rows;
}

TEST(LayOutDialog, EntryFieldsTakeTheirMarginAndLineUpWithTheListsAndLabels) {
  os2::pm::DialogCells soft = os2::pm::LayOutDialog(227, 194, kSoftware, 25);
  for (int i : {1, 3, 5, 8, 10, 12}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(soft.controls[static_cast<std::size_t>(i)].col, 27);
    EXPECT_EQ(soft.controls[static_cast<std::size_t>(i)].col + soft.controls[static_cast<std::size_t>(i)].cols - 1, 53);
  }
  for (int i : {0, 2, 4, 6, 7, 9, 11}) EXPECT_EQ(soft.controls[static_cast<std::size_t>(i)].col, 2) << i;

  // The label a unit to the right and the entry field's margin: all in the labels' column.
  os2::pm::DialogCells secu = os2::pm::LayOutDialog(231, 155, kSecurity, 25);
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(secu.controls[static_cast<std::size_t>(i)].col, 3) << i;
  EXPECT_EQ(secu.controls[6].cols, 37);  // 15 to 159 units
}

TEST(LayOutDialog, ARowOfPushButtonsAtTheBottomIsCentred) {
  // Left at the edge: moved as a row, its spacing kept, to the middle of columns 1 to 56.
  os2::pm::DialogCells secu = os2::pm::LayOutDialog(231, 155, kSecurity, 25);
  EXPECT_EQ(secu.controls[8].col, 11);
  EXPECT_EQ(secu.controls[9].col, 23);
  EXPECT_EQ(secu.controls[10].col, 36);
  EXPECT_EQ(secu.controls[10].col + secu.controls[10].cols - 1 - 56, 1 - secu.controls[8].col);
  // Centred already within a column: where the template puts it.
  os2::pm::DialogCells soft = os2::pm::LayOutDialog(227, 194, kSoftware, 25);
  EXPECT_EQ(soft.controls[13].col, 5);
  EXPECT_EQ(soft.controls[14].col, 23);
  EXPECT_EQ(soft.controls[15].col, 40);
  // A row that holds something else besides buttons stays as it is.
  std::vector<ControlUnits> mixed = kSecurity;
  mixed.push_back({150, 5, 40, 8, Kind::Plain});
  EXPECT_EQ(os2::pm::LayOutDialog(231, 155, mixed, 25).controls[8].col, 1);
}

TEST(LayOutDialog, FewerRowsTakeTheEmptyRowsLongestRunsFirstAndGroupsApartLast) {
  // The text rows of the labels, the check box and the buttons, from the top of the frame.
  const std::vector<int> kRows = {0, 2, 4, 6, 7, 9, 11, 13};
  struct Case {
    int screenRows;
    int frameRows;
    std::vector<int> rows;
  } cases[] = {
      {25, 25, {2, 4, 6, 8, 10, 14, 19, 22}},  // as the template has it
      {40, 25, {2, 4, 6, 8, 10, 14, 19, 22}},
      {24, 24, {2, 4, 6, 8, 10, 14, 18, 21}},  // one of the four rows over the last field
      {20, 20, {2, 4, 6, 8, 10, 12, 14, 17}},  // runs of one row; two rows over the buttons
      {16, 16, {2, 3, 4, 5, 7, 9, 11, 13}},    // one row over the buttons, single rows inside the group
      {13, 13, {2, 3, 4, 5, 6, 7, 8, 10}},     // upper first
      {12, 12, {1, 2, 3, 4, 5, 6, 7, 9}},      // under the title, then over the bottom border
      {11, 11, {1, 2, 3, 4, 5, 6, 7, 9}},
      {10, 10, {1, 2, 3, 4, 5, 6, 7, 8}},      // the group apart from the buttons goes last
      {9, 10, {1, 2, 3, 4, 5, 6, 7, 8}},       // does not fit: the fewest rows there can be
      {0, 10, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenRows);
    os2::pm::DialogCells d = os2::pm::LayOutDialog(227, 194, kSoftware, c.screenRows);
    EXPECT_EQ(d.frame.rows, c.frameRows);
    EXPECT_EQ(d.rowsRemoved, 25 - c.frameRows);
    EXPECT_EQ(d.frame.cols, 57);
    EXPECT_EQ(TextRows(d, kRows), c.rows);
    // Each field stays on the row of its label, every control inside the frame.
    EXPECT_EQ(d.controls[1].row, d.controls[0].row);
    EXPECT_EQ(d.controls[5].row, d.controls[4].row);
    EXPECT_EQ(d.controls[12].row, d.controls[11].row);
    for (const os2::pm::CellRect& r : d.controls) {
      EXPECT_GE(r.row, 1);
      EXPECT_LE(r.row + r.rows - 1, d.frame.rows - 2);
    }
  }
  // The security dialog has 20 rows and fits 80 x 20 as it is.
  EXPECT_EQ(os2::pm::LayOutDialog(231, 155, kSecurity, 20).rowsRemoved, 0);
  EXPECT_EQ(os2::pm::LayOutDialog(231, 155, kSecurity, 20).frame.rows, 20);
}

TEST(LayOutDialog, RowsOfWrappedTextStay) {
  // A text of three rows over a button, two empty rows between them.
  const std::vector<ControlUnits> wrapped = {
      {8, 30, 100, 24, Kind::WrappedText, true},
      {8, 8, 40, 8, Kind::PushButton, true},
  };
  os2::pm::DialogCells full = os2::pm::LayOutDialog(120, 72, wrapped, 9);
  EXPECT_EQ(full.controls[0].row, 2);
  EXPECT_EQ(full.controls[0].rows, 3);
  EXPECT_EQ(full.controls[1].row, 7);
  os2::pm::DialogCells least = os2::pm::LayOutDialog(120, 72, wrapped, 0);
  EXPECT_EQ(least.frame.rows, 6);  // borders, three rows of text, the button
  EXPECT_EQ(least.controls[0].row, 1);
  EXPECT_EQ(least.controls[0].rows, 3);
  EXPECT_EQ(least.controls[1].row, 4);
}

}  // namespace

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
      {227, 194, 57, 25},  // the software dialog: 80 x 25 takes it with border and title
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

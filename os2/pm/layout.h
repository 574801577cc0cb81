// Internal to os2/pm: dialog units on a character terminal.
//
// A dialog unit is a quarter of a character's width and an eighth of its height, so a
// terminal cell is 4 units wide and 8 units high. Template coordinates count from the
// lower-left corner of the dialog frame, terminal rows from the top; the frame's size in the
// template includes its border and title bar, as on OS/2.
//
//   frame:   ceil(cx / 4) columns by ceil(cy / 8) rows; the title sits in the top border row,
//            the bottom border row carries the key help
//   control: from column floor(x / 4) to floor((x + cx - 1) / 4); its text on the row that
//            holds its top edge, floor((y + cy - 1) / 8) counted from the bottom, and
//            floor(cy / 8) rows from there (at least one; more only for word-wrapped text)
//
// A control is clipped to the inside of the frame; one entirely outside has no cells.
#pragma once

#include "os2/os2def.h"

namespace os2::pm {

struct CellSize {
  int cols = 0;
  int rows = 0;
};

// Cells relative to the frame's top-left cell (0, 0).
struct CellRect {
  int col = 0;
  int row = 0;    // the text row: the row of the control's top edge
  int cols = 0;   // 0 when nothing of the control is inside the frame
  int rows = 0;   // from the text row down
};

// The frame of a dialog of cx by cy units; never smaller than 3 by 3 cells (border and one cell).
CellSize FrameCells(SHORT cx, SHORT cy);

// A control of the given units inside a frame of the given cells.
CellRect ControlCells(const CellSize& frame, SHORT x, SHORT y, SHORT cx, SHORT cy);

}  // namespace os2::pm

// Dialog units turned into terminal cells.
#include "os2/pm/layout.h"

#include <algorithm>

namespace os2::pm {

namespace {

constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
constexpr int kMinFrameCells = 3;  // a border around one cell

// Rounds towards minus infinity, also for coordinates left of or below the frame.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CellSize FrameCells(SHORT cx, SHORT cy) {
  CellSize s;
  s.cols = std::max(kMinFrameCells, (static_cast<int>(cx) + kUnitsPerColumn - 1) / kUnitsPerColumn);
  s.rows = std::max(kMinFrameCells, (static_cast<int>(cy) + kUnitsPerRow - 1) / kUnitsPerRow);
  return s;
}

CellRect ControlCells(const CellSize& frame, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  CellRect r;
  int w = std::max<int>(1, cx);
  int h = std::max<int>(1, cy);
  int col0 = FloorDiv(x, kUnitsPerColumn);
  int col1 = FloorDiv(x + w - 1, kUnitsPerColumn);
  // Rows counted from the bottom row of the frame (0) upwards.
  int top = FloorDiv(y + h - 1, kUnitsPerRow);
  // Turned into rows from the top of the frame.
  int row0 = frame.rows - 1 - top;
  int row1 = row0 + std::max(1, h / kUnitsPerRow) - 1;

  // Clip to the inside of the border.
  int minCol = 1, maxCol = frame.cols - 2, minRow = 1, maxRow = frame.rows - 2;
  if (row0 < minRow || row0 > maxRow || col1 < minCol || col0 > maxCol) return r;  // no text row
  col0 = std::max(col0, minCol);
  col1 = std::min(col1, maxCol);
  row1 = std::min(row1, maxRow);
  r.col = col0;
  r.row = row0;
  r.cols = col1 - col0 + 1;
  r.rows = row1 - row0 + 1;
  return r;
}

}  // namespace os2::pm

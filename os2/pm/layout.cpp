// Dialog units turned into terminal cells, and a whole dialog laid out for the screen it is on.
#include "os2/pm/layout.h"

#include <algorithm>
#include <cstddef>

namespace os2::pm {

namespace {

constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
constexpr int kMinFrameCells = 3;  // a border around one cell
constexpr int kAlignedUnits = 2;   // left edges closer than this share a column

// Rounds towards minus infinity, also for coordinates left of or below the frame.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The control's cells from its left and right edge and its vertical extent, in units.
CellRect Cells(const CellSize& frame, int left, int right, int y, int cy) {
  CellRect r;
  int h = std::max(1, cy);
  int col0 = FloorDiv(left, kUnitsPerColumn);
  int col1 = FloorDiv(right, kUnitsPerColumn);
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

// The left and right edge of a control in units, its margin included.
void Edges(const ControlUnits& c, int& left, int& right) {
  int margin = c.kind == ControlUnits::Kind::MarginEntry ? kEntryMarginUnits : 0;
  left = c.x - margin;
  right = c.x + std::max<int>(1, c.cx) - 1 + margin;
}

// The edge each left edge is aligned to: the leftmost edge of its run of edges, each less than
// kAlignedUnits from the run's first.
std::vector<int> AlignedLeftEdges(const std::vector<int>& lefts) {
  std::vector<int> sorted = lefts;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> out(lefts.size());
  for (std::size_t i = 0; i < lefts.size(); ++i) {
    // The first edge of the run that holds lefts[i].
    int first = sorted.front();
    for (int e : sorted) {
      if (e > lefts[i]) break;
      if (e - first >= kAlignedUnits) first = e;
    }
    out[i] = first;
  }
  return out;
}

// The lowest text row of the dialog, when only push buttons stand on it: they are moved
// together so that their row is centred between the frame's borders.
void CentreButtonRow(const CellSize& frame, const std::vector<ControlUnits>& units, std::vector<CellRect>& cells) {
  int lowest = -1;
  for (const CellRect& r : cells) {
    if (r.cols > 0) lowest = std::max(lowest, r.row);
  }
  if (lowest < 0) return;
  int first = frame.cols, last = -1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellRect& r = cells[i];
    if (r.cols == 0 || r.row != lowest) continue;
    if (units[i].kind != ControlUnits::Kind::PushButton) return;
    first = std::min(first, r.col);
    last = std::max(last, r.col + r.cols - 1);
  }
  // Inside the borders: columns 1 to cols - 2.
  int shift = FloorDiv((1 + frame.cols - 2) - (first + last), 2);
  for (CellRect& r : cells) {
    if (r.cols > 0 && r.row == lowest) r.col += shift;
  }
}

// A run of empty rows inside the frame.
struct Gap {
  int first = 0;   // its first row
  int length = 0;  // rows it has now
  enum Kind { Inside = 0, Edge = 1, Between = 2 } kind = Inside;  // the order in which single rows go
};

// The runs of empty rows between the title row and the bottom border, with what lies on either
// side of each.
std::vector<Gap> FindGaps(const CellSize& frame, const std::vector<ControlUnits>& units,
                          const std::vector<CellRect>& cells) {
  // For each row: the groups of the controls that show on it (-1: none).
  int rows = frame.rows;
  std::vector<int> firstGroup(static_cast<std::size_t>(rows), -1), lastGroup(static_cast<std::size_t>(rows), -1);
  int group = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (units[i].startsGroup && i > 0) ++group;
    const CellRect& r = cells[i];
    if (r.cols == 0) continue;
    int span = units[i].kind == ControlUnits::Kind::WrappedText ? r.rows : 1;
    for (int k = r.row; k < r.row + span; ++k) {
      auto at = static_cast<std::size_t>(k);
      firstGroup[at] = firstGroup[at] < 0 ? group : std::min(firstGroup[at], group);
      lastGroup[at] = std::max(lastGroup[at], group);
    }
  }
  std::vector<Gap> gaps;
  for (int row = 1; row <= rows - 2;) {
    if (firstGroup[static_cast<std::size_t>(row)] >= 0) {
      ++row;
      continue;
    }
    Gap g;
    g.first = row;
    while (row <= rows - 2 && firstGroup[static_cast<std::size_t>(row)] < 0) ++row;
    g.length = row - g.first;
    int above = g.first - 1, below = row;
    if (above < 1 || below > rows - 2) {
      g.kind = Gap::Edge;
    } else {
      // Groups follow each other down the dialog: the rows around the run hold the same group
      // when the lowest group above reaches the highest group below.
      g.kind = lastGroup[static_cast<std::size_t>(above)] >= firstGroup[static_cast<std::size_t>(below)] ? Gap::Inside
                                                                                                          : Gap::Between;
    }
    gaps.push_back(g);
  }
  return gaps;
}

// The run from which the next empty row goes; -1 when there is none left.
int NextGap(const std::vector<Gap>& gaps) {
  int best = -1;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const Gap& g = gaps[i];
    if (g.length == 0) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const Gap& b = gaps[static_cast<std::size_t>(best)];
    // The longest run while some run has more than one row; among runs of one row, by kind.
    // Otherwise the upper run (the one found first) stays the choice.
    bool longer = g.length > b.length && g.length > 1;
    bool sameLength = g.length == b.length;
    if (longer || (sameLength && (g.length > 1 ? g.kind == Gap::Inside && b.kind != Gap::Inside : g.kind < b.kind)))
      best = static_cast<int>(i);
  }
  return best;
}

}  // namespace

CellSize FrameCells(SHORT cx, SHORT cy) {
  CellSize s;
  s.cols = std::max(kMinFrameCells, (static_cast<int>(cx) + kUnitsPerColumn - 1) / kUnitsPerColumn);
  s.rows = std::max(kMinFrameCells, (static_cast<int>(cy) + kUnitsPerRow - 1) / kUnitsPerRow);
  return s;
}

CellRect ControlCells(const CellSize& frame, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  return Cells(frame, x, x + std::max<int>(1, cx) - 1, y, cy);
}

DialogCells LayOutDialog(SHORT cx, SHORT cy, const std::vector<ControlUnits>& controls, int screenRows) {
  DialogCells out;
  out.frame = FrameCells(cx, cy);
  std::vector<int> lefts(controls.size()), rights(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) Edges(controls[i], lefts[i], rights[i]);
  std::vector<int> aligned = AlignedLeftEdges(lefts);
  out.controls.resize(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i)
    out.controls[i] = Cells(out.frame, aligned[i], rights[i], controls[i].y, controls[i].cy);
  CentreButtonRow(out.frame, controls, out.controls);

  int excess = out.frame.rows - screenRows;
  if (excess <= 0) return out;
  std::vector<Gap> gaps = FindGaps(out.frame, controls, out.controls);
  std::vector<int> removedAt;  // for each row removed: the first row of its run
  for (; excess > 0; --excess) {
    int g = NextGap(gaps);
    if (g < 0) break;
    Gap& gap = gaps[static_cast<std::size_t>(g)];
    --gap.length;
    removedAt.push_back(gap.first);
  }
  // Every row below a removed row moves up by one; the removed rows held nothing.
  for (CellRect& r : out.controls) {
    if (r.cols == 0) continue;
    int up = 0;
    for (int at : removedAt) up += at < r.row ? 1 : 0;
    r.row -= up;
  }
  out.rowsRemoved = static_cast<int>(removedAt.size());
  out.frame.rows -= out.rowsRemoved;
  for (CellRect& r : out.controls) {
    if (r.cols > 0) r.rows = std::min(r.rows, out.frame.rows - 1 - r.row);
  }
  return out;
}

}  // namespace os2::pm

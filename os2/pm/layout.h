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
//
// LayOutDialog adds what a whole dialog needs on a terminal (see there): the margin of entry
// fields, edges a unit apart taken as one, a row of push buttons centred, and the empty rows
// that go when the screen has fewer rows than the template.
#pragma once

#include <vector>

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

// What the layout of a dialog needs to know of one of its controls.
struct ControlUnits {
  enum class Kind {
    Plain,        // shows on its text row
    MarginEntry,  // an entry field with a margin (ES_MARGIN)
    PushButton,
    WrappedText,  // a static text that word-wraps over all its rows
  };
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  Kind kind = Kind::Plain;
  bool startsGroup = false;  // WS_GROUP
};

// The margin of an entry field, in dialog units on each side. OS/2 draws the border of an
// entry field with a margin outside the field's own rectangle; templates therefore put such a
// field this far inside the edge of the controls it lines up with (a drop-down list above it,
// the labels on its left).
inline constexpr int kEntryMarginUnits = 2;

struct DialogCells {
  CellSize frame;                  // as shown; fewer rows than FrameCells when rows went
  std::vector<CellRect> controls;  // one for each control, in the order given
  int rowsRemoved = 0;             // empty rows of the template left out
};

// The cells of a dialog of cx by cy units and its controls (in template order) on a screen
// of screenRows rows:
//
//   - an entry field with a margin takes the margin's cells too (its brackets are the border
//     OS/2 draws there): it lines up with the lists and labels its template aligns it with;
//   - left edges less than two units apart (a pixel or two on OS/2's screen, which looked
//     aligned there) are put in the column of the leftmost of them;
//   - when the lowest row of the dialog holds push buttons only, that row of buttons is
//     centred in the frame as a whole, its spacing kept;
//   - when the frame has more rows than the screen, empty rows between controls go, one at a
//     time, until it fits: first from the longest run of empty rows (a run inside a group of
//     controls before one between groups or at the frame's edge, an upper one before a lower
//     one) until no run is longer than one row, then the single empty rows inside groups,
//     those under the title and over the bottom border, and last those between groups. The
//     controls keep their order and their rows among each other; nothing else moves.
//
// When even the frame without any empty row has more rows than the screen, the result is that
// frame (frame.rows > screenRows: the fewest rows the dialog can be shown in).
DialogCells LayOutDialog(SHORT cx, SHORT cy, const std::vector<ControlUnits>& controls, int screenRows);

}  // namespace os2::pm

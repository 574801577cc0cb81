// Internal to os2/pm (the terminal back end): how dialogs, their controls, message boxes and
// help windows look on the ncurses screen. One draw function for each kind of control; each
// reads the model and writes only to the screen.
//
// Texts are code page 437 bytes, drawn as the characters they are in that code page (on a
// UTF-8 terminal; elsewhere bytes above 0x7F show as '?'). Box lines are the line characters
// themselves on a UTF-8 terminal, else the terminal's alternate character set. The bottom
// border of a window shows the keys that work there.
//
// What is about to be shown scrolls first (ScrollIntoView: the model's own scroll positions,
// for the room the terminal gives), then it is drawn.
#pragma once

#include <string>

#include "os2/pm/backend.h"
#include "os2/pm/boxlayout.h"
#include "os2/pm/layout.h"

namespace os2::pm {

struct Dialog;

// Where the terminal's cursor goes: the focused control, the highlighted item of an open list,
// the button of a message box. row -1: nowhere (the cursor is hidden).
struct CursorSpot {
  int row = -1, col = -1;
  bool Set() const { return row >= 0 && col >= 0; }
};

// A message box or a help window over the dialogs, and how far its text is scrolled.
struct Overlay {
  const MessageBoxRequest* box = nullptr;
  const HelpWindowRequest* help = nullptr;
  int scroll = 0;     // the first line of text shown
  int maxScroll = 0;  // the last first line there is (see FitOverlay)
  int page = 1;       // rows of text shown
};

// The screen, as the terminal allows it to be drawn.
struct Canvas {
  bool utf8 = false;    // code page 437 and the box lines as the characters they are
  bool colors = false;  // the icons of message boxes in colour
};

// The frame of a dialog as it is laid out for a screen of screenRows rows (layout.h): more rows
// than that when the dialog cannot be shown in them. With 0: the fewest rows it can have.
CellSize DialogFrame(const Dialog& dlg, int screenRows);

// Scrolls, for the room the screen gives them, the entry fields of a dialog on the screen to
// their cursors and, in the active dialog, an open list to its highlighted item.
void ScrollIntoView(Dialog& dlg, bool active);
// The dialog, centred; active: the one the keys go to (its focus and key help show).
CursorSpot DrawDialog(const Canvas& canvas, const Dialog& dlg, bool active);

// The layout of an overlay on the screen as it is now.
BoxLayout LayoutOverlay(const Overlay& o);
// The overlay's page and scroll limits for that layout; the scroll stays within them.
void FitOverlay(Overlay& o, const BoxLayout& layout);
CursorSpot DrawOverlay(const Canvas& canvas, const Overlay& o, const BoxLayout& layout);

// A notice over the whole screen (the terminal is too small).
void DrawNotice(const Canvas& canvas, const std::string& text);

}  // namespace os2::pm

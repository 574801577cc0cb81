// Internal to os2/pm: the size and the lines of message boxes and help windows on a terminal of
// a given size.
#pragma once

#include <string>
#include <vector>

#include "os2/pm/backend.h"

namespace os2::pm {

struct BoxLayout {
  int cols = 0, rows = 0;          // the window, borders included; never more than the screen
  int textCol = 0;                 // where the text starts, from the window's left border
  int textRow = 0;                 // the first text row, from the window's top border
  int textRows = 0;                // rows for text; fewer than lines.size() means scrolling
  std::vector<std::string> lines;  // the wrapped text
};

// A message box: border, a blank row, the text (word-wrapped to at most 70 columns) beside its
// icon, a blank row, the OK button, border.
BoxLayout LayoutMessageBox(const MessageBoxRequest& box, int screenCols, int screenRows);

// A help window: border, the panel's heading, a blank row, its paragraphs wrapped, border.
BoxLayout LayoutHelpWindow(const HelpWindowRequest& help, int screenCols, int screenRows);

// The mark of a message box's icon: "(X)" error, "/!\" warning, "(i)" information, "" none.
const char* MessageBoxIcon(ULONG style);

}  // namespace os2::pm

#include "os2/pm/boxlayout.h"

#include <algorithm>

#include "os2/pm/textwrap.h"

namespace os2::pm {

const char* MessageBoxIcon(ULONG style) {
  switch (style & kMessageBoxIconBits) {
    case MB_ERROR: return "(X)";
    case MB_WARNING: return "/!\\";
    case MB_INFORMATION: return "(i)";
    default: return "";
  }
}

BoxLayout LayoutMessageBox(const MessageBoxRequest& box, int screenCols, int screenRows) {
  BoxLayout l;
  // Border and a margin of 2 on each side; the icon and 2 blanks before the text.
  int icon = *MessageBoxIcon(box.style) ? 5 : 0;
  int chrome = 2 + 2 + icon + 2;
  int textCols = std::max(8, std::min(70, screenCols - chrome));
  l.lines = WrapText(box.text, textCols);
  if (l.lines.empty()) l.lines.emplace_back();
  int longest = 0;
  for (const std::string& s : l.lines) longest = std::max(longest, static_cast<int>(s.size()));
  l.cols = std::min(screenCols, std::max({longest + chrome, static_cast<int>(box.title.size()) + 8, 16}));
  l.rows = std::min(screenRows, static_cast<int>(l.lines.size()) + 5);
  l.textCol = 3 + icon;
  l.textRow = 2;
  l.textRows = std::max(1, l.rows - 5);
  return l;
}

BoxLayout LayoutHelpWindow(const HelpWindowRequest& help, int screenCols, int screenRows) {
  BoxLayout l;
  l.cols = std::min(screenCols, 76);
  int textCols = std::max(8, l.cols - 4);
  l.lines.push_back(help.showPanelId ? std::to_string(help.panel) + " " + help.heading : help.heading);
  l.lines.emplace_back();
  for (const std::string& p : help.paragraphs) {
    if (p.empty()) {
      l.lines.emplace_back();
      continue;
    }
    for (std::string& s : WrapText(p, textCols)) l.lines.push_back(std::move(s));
  }
  l.rows = std::min(screenRows, std::max(5, static_cast<int>(l.lines.size()) + 2));
  l.textCol = 2;
  l.textRow = 1;
  l.textRows = std::max(1, l.rows - 2);
  return l;
}

}  // namespace os2::pm

// How large message boxes and help windows are and where their text goes.
#include "os2/pm/boxlayout.h"

#include <algorithm>

#include "os2/pm/textwrap.h"

namespace os2::pm {

namespace {

constexpr int kMinTextCols = 8;          // text narrower than this is not worth wrapping
constexpr int kMaxMessageCols = 70;      // a message wider than this is wrapped
constexpr int kMinMessageBoxCols = 16;   // room for the OK button and a short title
constexpr int kMessageBoxExtraRows = 5;  // borders, the blank rows around the text, the button
constexpr int kIconCols = 5;             // the icon's three characters and two blanks
constexpr int kHelpWindowCols = 76;
constexpr int kHelpWindowExtraRows = 2;  // borders
constexpr int kMinHelpWindowRows = 5;

}  // namespace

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
  int icon = *MessageBoxIcon(box.style) ? kIconCols : 0;
  int chrome = 2 + 2 + icon + 2;
  int textCols = std::max(kMinTextCols, std::min(kMaxMessageCols, screenCols - chrome));
  l.lines = WrapText(box.text, textCols);
  if (l.lines.empty()) l.lines.emplace_back();
  int longest = 0;
  for (const std::string& s : l.lines) longest = std::max(longest, static_cast<int>(s.size()));
  l.cols = std::min(screenCols, std::max({longest + chrome, static_cast<int>(box.title.size()) + 8, kMinMessageBoxCols}));
  l.rows = std::min(screenRows, static_cast<int>(l.lines.size()) + kMessageBoxExtraRows);
  l.textCol = 3 + icon;
  l.textRow = 2;
  l.textRows = std::max(1, l.rows - kMessageBoxExtraRows);
  return l;
}

BoxLayout LayoutHelpWindow(const HelpWindowRequest& help, int screenCols, int screenRows) {
  BoxLayout l;
  l.cols = std::min(screenCols, kHelpWindowCols);
  int textCols = std::max(kMinTextCols, l.cols - 4);
  l.lines.push_back(help.showPanelId ? std::to_string(help.panel) + " " + help.heading : help.heading);
  l.lines.emplace_back();
  for (const std::string& p : help.paragraphs) {
    if (p.empty()) {
      l.lines.emplace_back();
      continue;
    }
    for (std::string& s : WrapText(p, textCols)) l.lines.push_back(std::move(s));
  }
  l.rows = std::min(screenRows, std::max(kMinHelpWindowRows, static_cast<int>(l.lines.size()) + kHelpWindowExtraRows));
  l.textCol = 2;
  l.textRow = 1;
  l.textRows = std::max(1, l.rows - kHelpWindowExtraRows);
  return l;
}

}  // namespace os2::pm

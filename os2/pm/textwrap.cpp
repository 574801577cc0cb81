// Word wrapping at blanks, long words cut at the width.
#include "os2/pm/textwrap.h"

#include <algorithm>

namespace os2::pm {

namespace {

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Wraps one paragraph (no line feeds) and appends its lines.
void WrapParagraph(const std::string& para, std::size_t width, std::vector<std::string>& out) {
  if (para.find_first_not_of(' ') == std::string::npos) {
    out.emplace_back();
    return;
  }
  std::string line;
  std::size_t i = 0;
  std::size_t n = para.size();
  // Leading blanks of a paragraph are kept: they indent its first line.
  while (i < n) {
    std::size_t blanks = i;
    while (blanks < n && para[blanks] == ' ') ++blanks;
    std::size_t end = blanks;
    while (end < n && para[end] != ' ') ++end;
    std::string gap = para.substr(i, blanks - i);
    std::string word = para.substr(blanks, end - blanks);
    i = end;
    if (word.empty()) break;  // only trailing blanks are left
    if (line.size() + gap.size() + word.size() <= width) {
      line += gap;
      line += word;
      continue;
    }
    // The word does not fit behind what the line holds: start a new line with it, cutting it
    // when it is longer than a whole line.
    if (!line.empty()) {
      TrimRight(line);
      out.push_back(line);
      line.clear();
    } else if (!gap.empty() && gap.size() < width) {
      // An indented first word that is too long still keeps as much of its indent as fits.
      line = gap;
    }
    while (line.size() + word.size() > width) {
      std::size_t take = width - line.size();
      if (take == 0) {
        out.push_back(line);
        line.clear();
        continue;
      }
      line += word.substr(0, take);
      word.erase(0, take);
      out.push_back(line);
      line.clear();
    }
    line += word;
  }
  TrimRight(line);
  if (!line.empty() || out.empty()) out.push_back(line);
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::size_t w = static_cast<std::size_t>(std::max(1, width));
  std::vector<std::string> lines;
  std::string para;
  auto flush = [&] {
    WrapParagraph(para, w, lines);
    para.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
    } else if (c == '\r') {
      continue;
    } else {
      para += c == '\t' ? ' ' : c;
    }
  }
  flush();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace os2::pm

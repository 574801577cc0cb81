#include "host/mask.h"

namespace kvhost {

namespace {

bool IsKeyword(const char* p) {
  static const char kKeyword[] = "encoded_name";
  for (int i = 0; i < 12; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kKeyword[i]) return false;
  }
  return true;
}

// Calls value(from, to) with the range of the value of every encoded_name line of text (to:
// its line's end, the line end included), in one pass over the text, without a copy of it.
// Past a diff's marker and the indentation, the keyword, then blanks or '=' and the value.
template <class F>
void ForEachCode(const std::string& text, F value) {
  const std::size_t n = text.size();
  for (std::size_t start = 0; start < n;) {
    std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? n : nl + 1;
    std::size_t k = start;
    while (k < end && (text[k] == ' ' || text[k] == '+' || text[k] == '-' || text[k] == '\t')) ++k;
    const std::size_t after = k + 12;
    if (k < end && after <= end && IsKeyword(text.data() + k)) {
      const char e = after < end ? text[after] : ' ';
      if (e == ' ' || e == '\t' || e == '=' || e == '\r' || e == '\n') {
        std::size_t v = after;
        while (v < end && (text[v] == ' ' || text[v] == '=' || text[v] == '\t')) ++v;
        if (v < end) value(v, end);
      }
    }
    start = end;
  }
}

bool Hidden(char c) { return c != '\r' && c != '\n' && c != ' '; }

}  // namespace

std::string MaskCodes(const std::string& text) {
  std::string out = text;
  ForEachCode(text, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (Hidden(out[i])) out[i] = '*';
  });
  return out;
}

bool HoldsCodes(const std::string& text) {
  bool holds = false;
  ForEachCode(text, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && !holds; ++i) holds = Hidden(text[i]) && text[i] != '*';
  });
  return holds;
}

}  // namespace kvhost

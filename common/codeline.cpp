#include "common/codeline.h"

#include <cctype>
#include <string.h>
#include <strings.h>

#include "common/iureuse.h"

namespace {

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Whether ParseParamLine reads text as the code line; *value_at gets where its value begins.
bool ParsedAsCodeLine(const std::string& text, std::size_t* value_at) {
  char keyword[IUCFG_WORK_SIZE], value[IUCFG_WORK_SIZE];
  const bool code = ParseParamLine(text.c_str(), keyword, value) == 1 && SameIgnoringCase(keyword, KV_CODE_KEYWORD);
  if (code && value_at != nullptr) {
    // The value is what is left of the line once the keyword's end and the blanks, '=' and
    // newlines after it are passed (ParseParamLine's own steps).
    std::size_t k = text.find_first_not_of(" \n");
    std::size_t end = k;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (c == ' ' || c == '=' || c == '\n') break;
    }
    std::size_t v = text.find_first_not_of(" =\n", end + 1);
    *value_at = v == std::string::npos ? text.size() : v;
  }
  ::explicit_bzero(keyword, sizeof keyword);
  ::explicit_bzero(value, sizeof value);
  return code;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool KV_IsCodeLine(const std::string& line, std::size_t* value_at) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (ParsedAsCodeLine(text, value_at)) return true;
  // The same with tabs read as blanks, which the exits' reader does not do.
  std::string blanks = text;
  for (char& c : blanks)
    if (c == '\t') c = ' ';
  return ParsedAsCodeLine(blanks, value_at);
}

void KV_MaskCodeRuns(std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!IsHex(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsHex(text[end])) ++end;
    if (end - i >= KV_CODE_LENGTH)
      for (std::size_t k = i; k < end; ++k) text[k] = '*';
    i = end;
  }
}

namespace {

// Whether [p, p + n) holds the code line's keyword in any case. A line without it is no code
// line, whatever else it holds: the exits' reader takes the keyword from the line's own text.
bool HasKeyword(const char* p, std::size_t n) {
  constexpr std::size_t k = sizeof KV_CODE_KEYWORD - 1;
  for (std::size_t i = 0; i + k <= n; ++i)
    if ((p[i] | 0x20) == 'e' && ::strncasecmp(p + i, KV_CODE_KEYWORD, k) == 0) return true;
  return false;
}

// line masked as KV_MaskCodes masks each of its lines.
void MaskLine(std::string& line) {
  if (HasKeyword(line.data(), line.size())) {
    // A line of NET.CFG as it is, or after the mark of a diff line.
    std::size_t value_at = 0;
    bool code = KV_IsCodeLine(line, &value_at);
    if (!code && !line.empty() && (line[0] == '+' || line[0] == '-' || line[0] == ' ') &&
        KV_IsCodeLine(line.substr(1), &value_at)) {
      code = true;
      ++value_at;
    }
    if (code)
      for (std::size_t i = value_at; i < line.size(); ++i)
        if (line[i] != '\r' && line[i] != '\n' && line[i] != ' ' && line[i] != '\t') line[i] = '*';
  }
  KV_MaskCodeRuns(line);
}

// Calls each(from, to) for every line of text, its line end included.
template <class F>
void ForEachLine(const std::string& text, F each) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (!each(start, end)) return;
    start = end;
  }
}

}  // namespace

std::string KV_MaskCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::string line;
  ForEachLine(text, [&](std::size_t from, std::size_t to) {
    line.assign(text, from, to - from);
    MaskLine(line);
    out += line;
    return true;
  });
  return out;
}

bool KV_HoldsCodes(const std::string& text) {
  bool holds = false;
  std::string line;
  ForEachLine(text, [&](std::size_t from, std::size_t to) {
    // Most lines hold neither the keyword nor a run of digits as long as a code: nothing of
    // them is copied.
    const char* p = text.data() + from;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 0; i < to - from && longest < KV_CODE_LENGTH; ++i) {
      run = IsHex(p[i]) ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    if (longest < KV_CODE_LENGTH && !HasKeyword(p, to - from)) return true;
    line.assign(text, from, to - from);
    MaskLine(line);
    holds = line.compare(0, line.size(), text, from, to - from) != 0;
    return !holds;
  });
  return holds;
}

#include "common/codeline.h"

#include <cctype>
#include <string.h>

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

std::string KV_MaskCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(start, end - start);
    start = end;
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
    KV_MaskCodeRuns(line);
    out += line;
  }
  return out;
}

// Reading the adapter section of NET.CFG: the header, the parameter lines, the record.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codeline.h"
#include "common/iureuse.h"
#include "common/iureuse_impl.h"

namespace {

// Most characters a keyword or a value keeps (its buffer has IUCFG_WORK_SIZE bytes).
constexpr std::size_t kWordMax = IUCFG_TEXT_SIZE - 1;

// The next token of *cursor, as the C library's tokenizer finds it: separators are skipped,
// the token ends before the next separator, which is consumed. Null when only separators are
// left. The text is cut in place.
char* NextToken(char** cursor, const char* separators) {
  char* p = *cursor + std::strspn(*cursor, separators);
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, separators);
  if (*end != '\0') *end++ = '\0';
  *cursor = end;
  return p;
}

// The field and line reference of a parameter keyword.
struct Keyword {
  const char* name;
  char (IUCFG_PARAM_RECORD::*field)[IUCFG_TEXT_SIZE];
  IUCFG_LINE* IUCFG_PARAM_LINES::*ref;
};

constexpr Keyword kKeywords[] = {
    {"network_id", &IUCFG_PARAM_RECORD::network_id, &IUCFG_PARAM_LINES::network_id},
    {"country_code", &IUCFG_PARAM_RECORD::country_code, &IUCFG_PARAM_LINES::country_code},
    {"station_name", &IUCFG_PARAM_RECORD::station_name, &IUCFG_PARAM_LINES::station_name},
    {KV_CODE_KEYWORD, &IUCFG_PARAM_RECORD::encoded_name, &IUCFG_PARAM_LINES::encoded_name},
    {"compression", &IUCFG_PARAM_RECORD::compression, &IUCFG_PARAM_LINES::compression},
    {"data_masking", &IUCFG_PARAM_RECORD::data_masking, &IUCFG_PARAM_LINES::data_masking},
    {"mobility", &IUCFG_PARAM_RECORD::mobility, &IUCFG_PARAM_LINES::mobility},
    {"node address", &IUCFG_PARAM_RECORD::node_address, &IUCFG_PARAM_LINES::node_address},
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one word ("%s": white space skipped, then a run of other characters) from *p into
// word (IUCFG_TEXT_SIZE bytes). False, and word untouched, when no word is left.
bool ReadWord(const char** p, char* word) {
  const char* s = *p;
  while (IsSpace(*s)) ++s;
  if (*s == '\0') return false;
  std::size_t len = 0;
  while (s[len] != '\0' && !IsSpace(s[len])) ++len;
  const std::size_t kept = len < kWordMax ? len : kWordMax;
  std::memcpy(word, s, kept);
  word[kept] = '\0';
  *p = s + len;
  return true;
}

// Reads one decimal integer ("%d") from *p into *out. False, and *out untouched, when none is
// there or it does not fit 32 bits.
bool ReadInt(const char** p, std::int32_t* out) {
  const char* s = *p;
  while (IsSpace(*s)) ++s;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(s, &end, 10);
  if (end == s || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(value);
  *p = end;
  return true;
}

}  // namespace

int IUCFG_GetSectionFromList(IUCFG_LINE* list, IUCFG_LINE** begin, IUCFG_LINE** end) {
  IUCFG_LINE* header = nullptr;
  const char* type = nullptr;
  for (IUCFG_LINE* line = list; line != nullptr && header == nullptr; line = line->next) {
    iureuse::FetchAhead(line);
    if (line->text[0] != 'L' && line->text[0] != 'l') continue;  // no copy of the other lines
    char copy[IUCFG_WORK_SIZE];
    iureuse::CopyBounded(copy, sizeof copy, line->text);
    IUCFG_Set_Upper(copy);
    char* cursor = copy;
    const char* link = NextToken(&cursor, " \t");
    if (link == nullptr || std::strcmp(link, "LINK") != 0) continue;
    const char* driver = NextToken(&cursor, " \t");
    if (driver == nullptr || std::strcmp(driver, "DRIVER") != 0) continue;
    const char* name = NextToken(&cursor, " \n\r\t");
    if (name == nullptr) continue;
    // A lone CR does not end a line: a header followed by one and more text holds the lines
    // after it too (a file with CR line ends is one line), and replacing it would lose them.
    bool more_after_cr = false;
    for (const char* cr = std::strchr(line->text, '\r'); cr != nullptr && !more_after_cr; cr = std::strchr(cr + 1, '\r')) {
      more_after_cr = cr[1] != '\n' && (cr[1] != '\0' || iureuse::ContinuedByNext(line));
    }
    if (more_after_cr) continue;
    if (std::strcmp(name, "KVRAD") == 0) {
      type = "TokenRing";
    } else if (std::strcmp(name, "KVRADETH") == 0) {
      type = "Ethernet";
    } else {
      continue;
    }
    header = line;
  }
  if (header == nullptr) return 0;

  std::strcpy(DD_Type, type);
  // A piece that continues a long line belongs where the line belongs, whatever its first
  // character.
  IUCFG_LINE* last = header;
  while (last->next != nullptr &&
         (iureuse::ContinuesSection(last->next) || iureuse::ContinuedByNext(last))) {
    last = last->next;
  }
  *begin = header;
  *end = last;
  return 1;
}

int ParseParamLine(const char* text, char* keyword, char* value) {
  std::size_t klen = 0, vlen = 0;
  keyword[0] = '\0';
  value[0] = '\0';
  const char* p = text;

  while (*p == ' ' || *p == '\n') ++p;
  if (*p == '\0') return 0;

  // The keyword; "node address" is the one keyword with a blank in it.
  bool ended = false;
  for (; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ' ' && !iureuse::EqualIgnoringCase(keyword, "node")) {
      ended = true;
    } else if (c == '=' || c == '\n') {
      ended = true;
    } else if (c == '\\') {
      klen = 0;  // a path: what stood before the backslash is no keyword
      keyword[0] = '\0';
      continue;
    } else {
      if (klen < kWordMax) keyword[klen++] = c;
      keyword[klen] = '\0';
      continue;
    }
    ++p;
    break;
  }
  if (!ended) return 0;

  while (*p == ' ' || *p == '=' || *p == '\n') ++p;
  for (; *p != '\0'; ++p) {
    if (vlen < kWordMax) value[vlen++] = *p;
    if (*p == '\n') break;
  }
  value[vlen] = '\0';

  if (iureuse::EqualIgnoringCase(keyword, "REM") || keyword[0] == ';') return 0;
  return 1;
}

int IUCFG_GetParamFromList(IUCFG_LINE* list, IUCFG_LINE** begin, IUCFG_LINE** end,
                           IUCFG_PARAM_RECORD* record, IUCFG_PARAM_LINES* refs, FqcyInfo* fq) {
  IUCFG_Wireless_Section_Exist = 0;

  IUCFG_PARAM_RECORD work;
  std::memset(&work, 0, sizeof work);
  std::strcpy(work.compression, "Yes");
  std::strcpy(work.data_masking, "Encr");

  if (!IUCFG_GetSectionFromList(list, begin, end)) return -1;

  // Line by line after the header up to the section's last line. A long line counts once:
  // the pieces that continue it are no parameter lines of their own.
  IUCFG_LINE* tail = *begin;
  while (tail != *end && iureuse::ContinuedByNext(tail)) tail = tail->next;
  while (tail != *end) {
    IUCFG_LINE* line = tail->next;
    char keyword[IUCFG_WORK_SIZE];
    char value[IUCFG_WORK_SIZE];
    if (ParseParamLine(line->text, keyword, value)) {
      for (const Keyword& k : kKeywords) {
        if (!iureuse::EqualIgnoringCase(keyword, k.name)) continue;
        refs->*k.ref = line;
        const char* p = value;
        // A value without a word leaves the field as it was; on the country_code line the
        // numbers are read up to the first one missing, the others keep their values.
        if (ReadWord(&p, work.*k.field) && k.field == &IUCFG_PARAM_RECORD::country_code) {
          std::int32_t* numbers[] = {&fq->fq_value, &fq->fq_first, &fq->fq_last, &fq->fq_rest};
          for (std::int32_t* n : numbers) {
            if (!ReadInt(&p, n)) break;
          }
        }
        break;
      }
    }
    // The working copies may hold the security code.
    ::explicit_bzero(keyword, sizeof keyword);
    ::explicit_bzero(value, sizeof value);
    tail = line;
    while (tail != *end && iureuse::ContinuedByNext(tail)) tail = tail->next;
  }

  const bool complete = IUCFG_CheckParam(&work) == 0;
  if (complete) {
    IUCFG_Wireless_Section_Exist = 1;
    std::memcpy(record, &work, sizeof work);
  }
  ::explicit_bzero(&work, sizeof work);
  return complete ? 0 : -1;
}

int IUCFG_ScanWLSection(IUCFG_LINE* list) {
  for (IUCFG_LINE* line = list; line != nullptr; line = line->next) {
    iureuse::FetchAhead(line);
    if (iureuse::StartsWithIgnoringCase(line->text, "LINK DRIVER KVRAD") ||
        iureuse::StartsWithIgnoringCase(line->text, "LINK DRIVER KVRADETH")) {
      return 1;
    }
  }
  return 0;
}

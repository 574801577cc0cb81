// The two reference files of the installation source: the countries file KVRADCTY.DAT (text)
// and the frequency file KVRADFYL.DAT (binary, little-endian).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/frequency_file_format.h"
#include "common/iureuse.h"
#include "os2/dos/crt.h"

CountryEntry IUCFG_countries[IUCFG_MAX_COUNTRIES];
int IUCFG_countriesNb = 0;

namespace {

// A countries line holds at most 131 characters (132-byte buffer with the terminator).
constexpr int kCountryLineMax = IUCFG_WORK_SIZE - 1;

bool IsSpaceOrComma(char c) { return c == ' ' || c == ','; }

// Splits one entry line "CODE SECOND,Name,ignored" into *entry. The code is the first run of
// characters other than space and comma and must be decimal digits that fit a signed 32-bit
// number; the second run must be present; the name starts after the character that ended the
// second run, skips commas, ends before the next comma and loses its leading spaces (trailing
// spaces stay). Returns false for a malformed line, leaving *entry as it was.
bool ParseCountryLine(const char* line, CountryEntry* entry) {
  const char* p = line;
  while (IsSpaceOrComma(*p)) ++p;
  const char* code = p;
  while (*p != '\0' && !IsSpaceOrComma(*p)) ++p;
  if (p == code) return false;
  std::int64_t value = 0;
  for (const char* d = code; d < p; ++d) {
    if (*d < '0' || *d > '9') return false;
    value = value * 10 + (*d - '0');
    if (value > INT32_MAX) return false;  // no country code is that long
  }

  while (IsSpaceOrComma(*p)) ++p;
  const char* second = p;
  while (*p != '\0' && !IsSpaceOrComma(*p)) ++p;
  if (p == second || *p == '\0') return false;  // no second field, or nothing after it
  ++p;                                          // the character that ended the second field

  while (*p == ',') ++p;
  if (*p == '\0') return false;  // no name field
  const char* end = p;
  while (*end != '\0' && *end != ',') ++end;
  while (p < end && *p == ' ') ++p;

  std::size_t len = static_cast<std::size_t>(end - p);
  if (len > sizeof entry->name - 1) return false;  // cannot happen within a 131-character line
  entry->code = static_cast<std::int32_t>(value);
  std::memcpy(entry->name, p, len);
  entry->name[len] = '\0';
  return true;
}

}  // namespace

int IUCFG_ReadCountriesFile(const char* path, CountryEntry* table, int* count) {
  std::FILE* f = os2_fopen(path, "r");
  if (f == nullptr) return -1;

  *count = 0;
  bool malformed = false;
  char line[IUCFG_WORK_SIZE];
  int len = 0;
  int c;
  // The stream is this function's alone: no lock for each character.
  while (*count < IUCFG_MAX_COUNTRIES && (c = getc_unlocked(f)) != EOF) {
    if (c != '\n') {
      // Longer than any line of the format, or a NUL byte, which no line of text holds (and
      // which would cut the line short): a damaged file.
      if (len == kCountryLineMax || c == '\0') {
        malformed = true;
        break;
      }
      line[len++] = static_cast<char>(c);
      continue;
    }
    line[len] = '\0';
    const bool skip = len == 0 || line[0] == ';';
    len = 0;
    if (skip) continue;
    if (!ParseCountryLine(line, &table[*count])) {
      malformed = true;
      break;
    }
    ++*count;
  }
  // A last line without its line end, as many editors write it, is read like any other, so
  // that its country is not missing from the list. A lone CR there is the first half of a
  // CR LF line end, not part of the name.
  if (!malformed && *count < IUCFG_MAX_COUNTRIES && len > 0) {
    if (line[len - 1] == '\r') --len;
    line[len] = '\0';
    if (len > 0 && line[0] != ';') {
      if (ParseCountryLine(line, &table[*count])) {
        ++*count;
      } else {
        malformed = true;
      }
    }
  }
  // A read error must not pass for the end of a short file.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return malformed || failed ? -1 : 0;
}

int IUCFG_GetFqcyInfo(const char* path, int code, FqcyInfo* record) {
  // Opened for update, as the exits always did: a file that may not be updated is refused.
  // Nothing is written, so the installation's view copies nothing of it (a file is copied into
  // the view at its first write, not when it is opened).
  std::FILE* f = os2_fopen(path, "r+b");
  if (f == nullptr) return -1;

  unsigned char header[fqcyfile::kHeaderSize];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) {
    std::fclose(f);
    return -1;
  }
  const int declared = fqcyfile::DeclaredCount(header);
  if (declared <= 0) {
    std::fclose(f);
    return -2;
  }

  auto* records = static_cast<unsigned char*>(std::malloc(declared * fqcyfile::kRecordSize));
  if (records == nullptr) {
    std::fclose(f);
    return -1;
  }
  // A file that ends early offers its complete records only.
  const std::size_t got = std::fread(records, fqcyfile::kRecordSize, declared, f);
  if (std::ferror(f)) {
    std::free(records);
    std::fclose(f);
    return -1;
  }

  int result = -2;
  for (std::size_t i = 0; i < got; ++i) {
    const fqcyfile::Record r = fqcyfile::DecodeRecord(records + i * fqcyfile::kRecordSize);
    if (r.code != code) continue;
    *record = fqcyfile::Figures(r);
    result = 0;
    break;
  }
  std::free(records);
  std::fclose(f);
  return result;
}

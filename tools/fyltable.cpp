/*
 * Converts frequency tables between text and the binary layout of fqcyfile. ParseTable turns text
 * into records and stops at the first fault, leaving the line number and message to its caller;
 * BuildFile hands such records to Encode. DumpFile goes the other way and puts everything but the
 * five numbers of a record behind '#', so that ParseTable can read its output. Both directions let
 * only the first record of a code count.
 */
#include "tools/fyltable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace fyl {
namespace {

// A whole decimal number (optional '-') within [low, high].
bool ParseNumber(const std::string& word, long long low, long long high, long long* out) {
  if (word.empty()) return false;
  std::size_t i = word[0] == '-' ? 1 : 0;
  if (i == word.size()) return false;
  // strtoll by itself would accept leading blanks, a plus sign and trailing letters, so "1.5"
  // would pass as 1. Checking each character first rules these out and makes its end pointer
  // unnecessary.
  for (std::size_t j = i; j < word.size(); ++j) {
    if (word[j] < '0' || word[j] > '9') return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  long long v = std::strtoll(word.c_str(), nullptr, 10);
  if (errno == ERANGE || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseTable(const std::string& text, std::vector<Record>* records, int* line,
                std::string* error) {
  records->clear();
  std::map<std::int32_t, int> seen;  // code -> line
  std::istringstream in(text);
  std::string raw;
  *line = 0;
  while (std::getline(in, raw)) {
    ++*line;
    const std::size_t hash = raw.find('#');
    // Without a '#', hash is npos and substr keeps the whole line. The extraction below counts
    // '\r' as a blank, so CRLF lines parse too.
    std::istringstream fields(raw.substr(0, hash));
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.empty()) continue;
    if (words.size() != 5) {
      *error = "expected 5 numbers (code value first count deduct), found " +
               std::to_string(words.size());
      return false;
    }
    static const char* const kNames[] = {"code", "value", "first", "count", "deduct"};
    long long v[5];
    for (int i = 0; i < 5; ++i) {
      // Only the code may be negative. The limits are long long, so 2147483648 is reported as out
      // of range and not wrapped.
      const long long low = i == 0 ? INT32_MIN : 0;
      const long long high = i == 0 ? INT32_MAX : 255;
      if (!ParseNumber(words[i], low, high, &v[i])) {
        *error = std::string(kNames[i]) + " '" + words[i] + "' is not a whole number from " +
                 std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
    }
    Record r;
    r.code = static_cast<std::int32_t>(v[0]);
    r.value = static_cast<int>(v[1]);
    r.first = static_cast<int>(v[2]);
    r.count = static_cast<int>(v[3]);
    r.deduct = static_cast<int>(v[4]);
    // emplace keeps an existing entry, so at->second is the line where the code first stood, while
    // *line is the repeat.
    auto [at, fresh] = seen.emplace(r.code, *line);
    if (!fresh) {
      *error = "code " + std::to_string(r.code) + " already has a record on line " +
               std::to_string(at->second) + "; the lookup would never see this one";
      return false;
    }
    if (records->size() == fqcyfile::kMaxRecords) {
      *error = "more than " + std::to_string(fqcyfile::kMaxRecords) + " records";
      return false;
    }
    records->push_back(r);
  }
  return true;
}

std::string BuildFile(const std::vector<Record>& records) {
  return fqcyfile::Encode(kSignature, records);
}

bool DumpFile(const std::string& bytes, std::string* text, std::string* error) {
  using fqcyfile::kHeaderSize;
  using fqcyfile::kRecordSize;
  if (bytes.size() < kHeaderSize) {
    *error = "shorter than the 80-byte header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  std::ostringstream out;
  std::string signature;
  // Unprintable bytes become '?', so a newline in the signature cannot break out of its comment
  // line.
  for (std::size_t i = 0; i < fqcyfile::kSignatureSize && bytes[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    signature += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int declared = fqcyfile::DeclaredCount(data);
  // The division drops an incomplete last record: 107 bytes less the 80-byte header leave 27,
  // which hold one record of 22.
  const std::size_t held = (bytes.size() - kHeaderSize) / kRecordSize;
  // A negative count must be caught before the conversion to size_t, where it would become huge.
  const std::size_t shown = declared <= 0 ? 0 : std::min<std::size_t>(declared, held);
  out << "# signature: \"" << signature << "\"\n";
  out << "# the header counts " << declared << " records";
  if (declared > 0 && static_cast<std::size_t>(declared) > held) {
    out << "; the file holds " << held << " complete ones";
  }
  out << "\n# code  value  first  count  deduct    # NET.CFG: country_code CODE VALUE FIRST LAST REST\n";
  std::map<std::int32_t, bool> seen;
  for (std::size_t i = 0; i < shown; ++i) {
    const Record r = fqcyfile::DecodeRecord(data + kHeaderSize + i * kRecordSize);
    const FqcyInfo fq = fqcyfile::Figures(r);
    char row[160];
    std::snprintf(row, sizeof row, "%6d %6d %6d %6d %7d    # %d %d %d %d %d", r.code, r.value,
                  r.first, r.count, r.deduct, r.code, fq.fq_value, fq.fq_first, fq.fq_last,
                  fq.fq_rest);
    // A repeated code is written as a comment, because ParseTable would refuse it as a second
    // record.
    if (!seen.emplace(r.code, true).second) {
      out << "#" << row << " (code again: never looked up)\n";
    } else {
      out << row << "\n";
    }
  }
  *text = out.str();
  return true;
}

}  // namespace fyl

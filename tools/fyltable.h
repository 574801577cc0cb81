// The frequency file KVRADFYL.DAT and its reviewable text form (data/kvradfyl.txt).
//
// Binary form, little-endian: an 80-byte header (bytes 0-73 a readable signature padded with
// NUL, 74-75 the number of records as int16, 76-79 zero), then 22-byte records (0-3 zero, 4-7
// code int32, 8 value, 9 count, 10 deduct, 11 first, 12-21 zero).
//
// Text form: one record a line, "code value first count deduct" as whole numbers separated by
// blanks or tabs; '#' starts a comment to the end of the line; blank lines are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fyl {

inline constexpr char kSignature[] = "Kovrad Wireless LAN frequency table";
inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kRecordSize = 22;
inline constexpr std::size_t kCountOffset = 74;

struct Record {
  std::int32_t code = 0;
  int value = 0;   // 0-255
  int first = 0;   // 0-255
  int count = 0;   // 0-255
  int deduct = 0;  // 0-255
};

// Parses the text form. On a fault returns false with *line the number of the line at fault
// (from 1) and *error what is wrong with it. A code met twice, a number outside its range, a
// line with other than five numbers and more records than the header can count are faults.
bool ParseTable(const std::string& text, std::vector<Record>* records, int* line,
                std::string* error);

// The binary form of the records (at most 32767).
std::string BuildFile(const std::vector<Record>& records);

// The text form of any frequency file: the records a lookup sees (those the header counts and
// the file holds completely, a later record of a code already seen as a comment), each with the
// four numbers it gives on NET.CFG's country_code line. False with *error for a file shorter
// than its header.
bool DumpFile(const std::string& bytes, std::string* text, std::string* error);

}  // namespace fyl

// The frequency file KVRADFYL.DAT and its reviewable text form (data/kvradfyl.txt).
//
// Binary form: common/frequency_file_format.h, the layout the exits read.
//
// Text form: one record a line, "code value first count deduct" as whole numbers separated by
// blanks or tabs; '#' starts a comment to the end of the line; blank lines are skipped.
#pragma once

#include <string>
#include <vector>

#include "common/frequency_file_format.h"

namespace fyl {

// The signature in the header of the files kvfyl builds.
inline constexpr char kSignature[] = "Kovrad Wireless LAN frequency table";

using Record = fqcyfile::Record;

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

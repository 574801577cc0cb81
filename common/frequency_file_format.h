// The binary layout of the frequency file KVRADFYL.DAT, written once for its reader
// (IUCFG_GetFqcyInfo), the frequency-file tool (tools/kvfyl) and the tests that build files.
//
// Little-endian throughout:
//   header, 80 bytes: 0-73 a readable signature padded with NUL, 74-75 the number of records
//                     (int16), 76-79 zero;
//   then records of 22 bytes: 0-3 zero, 4-7 the country code (int32), 8 value, 9 count,
//                     10 deduct, 11 first (each a byte), 12-21 zero.
// A record gives the figures of NET.CFG's country_code line: fq_value = value,
// fq_first = first, fq_last = first + count - 1, fq_rest = count - deduct (0 when negative).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/iureuse.h"

namespace fqcyfile {

inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kSignatureSize = 74;      // bytes 0-73
inline constexpr std::size_t kRecordCountOffset = 74;  // int16
inline constexpr std::size_t kRecordSize = 22;
inline constexpr std::size_t kCodeOffset = 4;  // int32, within a record
inline constexpr std::size_t kValueOffset = 8;
inline constexpr std::size_t kCountOffset = 9;
inline constexpr std::size_t kDeductOffset = 10;
inline constexpr std::size_t kFirstOffset = 11;

// The header's count is a signed 16-bit number.
inline constexpr int kMaxRecords = 32767;

// One record, its fields in the order of the text form of the table (data/kvradfyl.txt).
struct Record {
  std::int32_t code = 0;
  int value = 0;   // 0-255
  int first = 0;   // 0-255
  int count = 0;   // 0-255
  int deduct = 0;  // 0-255
};

// The number of records the header at `header` (kHeaderSize bytes) declares; 0 or less means
// none.
inline int DeclaredCount(const unsigned char* header) {
  const unsigned char* p = header + kRecordCountOffset;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// The record of kRecordSize bytes at `bytes`.
inline Record DecodeRecord(const unsigned char* bytes) {
  const unsigned char* c = bytes + kCodeOffset;
  Record r;
  r.code = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[0]) |
                                     (static_cast<std::uint32_t>(c[1]) << 8) |
                                     (static_cast<std::uint32_t>(c[2]) << 16) |
                                     (static_cast<std::uint32_t>(c[3]) << 24));
  r.value = bytes[kValueOffset];
  r.count = bytes[kCountOffset];
  r.deduct = bytes[kDeductOffset];
  r.first = bytes[kFirstOffset];
  return r;
}

// The figures the record gives on NET.CFG's country_code line.
inline FqcyInfo Figures(const Record& r) {
  return FqcyInfo{r.value, r.first, r.first + r.count - 1, r.count - r.deduct < 0 ? 0 : r.count - r.deduct};
}

// A whole file: `signature` (at most kSignatureSize characters, cut beyond), a header that
// declares `declared` records (any int16, also one that disagrees with the records given),
// then `records`, their numbers cut to their field widths. The bytes no field uses hold
// `filler` in the records and zero in the header.
std::string Encode(const std::string& signature, int declared, const std::vector<Record>& records,
                   char filler = '\0');

// The same with the declared count equal to the number of records.
inline std::string Encode(const std::string& signature, const std::vector<Record>& records) {
  return Encode(signature, static_cast<int>(records.size()), records);
}

}  // namespace fqcyfile

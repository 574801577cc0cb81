#include "common/frequency_file_format.h"

#include <algorithm>

namespace fqcyfile {

namespace {

void PutLittleEndian(std::string& bytes, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string Encode(const std::string& signature, int declared, const std::vector<Record>& records,
                   char filler) {
  std::string bytes(kHeaderSize, '\0');
  bytes.replace(0, std::min(signature.size(), kSignatureSize), signature, 0, kSignatureSize);
  PutLittleEndian(bytes, kRecordCountOffset, static_cast<std::uint32_t>(declared), 2);
  for (const Record& r : records) {
    std::string rec(kRecordSize, filler);
    PutLittleEndian(rec, kCodeOffset, static_cast<std::uint32_t>(r.code), 4);
    rec[kValueOffset] = static_cast<char>(r.value);
    rec[kCountOffset] = static_cast<char>(r.count);
    rec[kDeductOffset] = static_cast<char>(r.deduct);
    rec[kFirstOffset] = static_cast<char>(r.first);
    bytes += rec;
  }
  return bytes;
}

}  // namespace fqcyfile

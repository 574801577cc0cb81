// Fuzz target of the frequency lookup: any bytes as KVRADFYL.DAT, looked up for the code of
// its first record, for code 1 and for a code no file is likely to hold.
//
// Properties: nothing crashes or overruns; the result is 0, -1 or -2; a file shorter than its
// header gives -1; a found record's figures lie in the ranges the byte fields allow
// (fq_last = fq_first + count - 1 with a count of 0 to 255, fq_rest 0 to 255); a result other
// than 0 leaves the caller's record as it was.
#include <cstdint>
#include <cstring>

#include "common/frequency_file_format.h"
#include "common/iureuse.h"
#include "tests/fuzz/fuzz_support.h"

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvfuzz::File("KVRADFYL.DAT");
  kvfuzz::WriteFile(path, data, size);

  std::int32_t first = 1;
  if (size >= fqcyfile::kHeaderSize + fqcyfile::kRecordSize) {
    first = fqcyfile::DecodeRecord(data + fqcyfile::kHeaderSize).code;
  }
  for (std::int32_t code : {first, std::int32_t{1}, std::int32_t{-123456789}}) {
    FqcyInfo fq = {-7, -7, -7, -7};
    const int result = IUCFG_GetFqcyInfo(path.c_str(), code, &fq);
    Check(result == 0 || result == -1 || result == -2, "the result is 0, -1 or -2");
    if (size < fqcyfile::kHeaderSize) Check(result == -1, "a file shorter than its header fails");
    if (result != 0) {
      Check(fq.fq_value == -7 && fq.fq_first == -7 && fq.fq_last == -7 && fq.fq_rest == -7,
            "a failed lookup leaves the record");
      continue;
    }
    Check(fq.fq_value >= 0 && fq.fq_value <= 255, "fq_value is a byte");
    Check(fq.fq_first >= 0 && fq.fq_first <= 255, "fq_first is a byte");
    Check(fq.fq_last >= fq.fq_first - 1 && fq.fq_last <= fq.fq_first + 254, "fq_last ends the range");
    Check(fq.fq_rest >= 0 && fq.fq_rest <= fq.fq_last - fq.fq_first + 1, "fq_rest is part of the count");
  }
  return 0;
}

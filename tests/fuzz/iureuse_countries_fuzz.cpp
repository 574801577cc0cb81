// Fuzz target of the countries reader: any bytes as KVRADCTY.DAT.
//
// Properties: nothing crashes or overruns; the result is 0 or -1; at most 90 entries are
// stored; every name is terminated, holds no comma and begins with no blank; codes are not
// negative; a second reading of the same file gives the same table.
#include <cstdint>
#include <cstring>

#include "common/iureuse.h"
#include "tests/fuzz/fuzz_support.h"

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvfuzz::File("KVRADCTY.DAT");
  kvfuzz::WriteFile(path, data, size);

  static CountryEntry table[IUCFG_MAX_COUNTRIES + 1];
  std::memset(table, 0x5A, sizeof table);  // a guard entry behind the 90
  int count = -1;
  const int result = IUCFG_ReadCountriesFile(path.c_str(), table, &count);
  Check(result == 0 || result == -1, "the result is 0 or -1");
  Check(count >= 0 && count <= IUCFG_MAX_COUNTRIES, "at most 90 entries");
  for (int i = 0; i < count; ++i) {
    const char* name = table[i].name;
    Check(::strnlen(name, sizeof table[i].name) < sizeof table[i].name, "a name is terminated");
    Check(std::strchr(name, ',') == nullptr, "a name holds no comma");
    Check(name[0] != ' ', "a name begins with no blank");
    Check(table[i].code >= 0, "a code is not negative");
  }
  const unsigned char* guard = reinterpret_cast<const unsigned char*>(&table[IUCFG_MAX_COUNTRIES]);
  for (std::size_t i = 0; i < sizeof(CountryEntry); ++i) {
    Check(guard[i] == 0x5A, "nothing is stored behind the 90 entries");
  }

  static CountryEntry second[IUCFG_MAX_COUNTRIES];
  int count2 = -1;
  Check(IUCFG_ReadCountriesFile(path.c_str(), second, &count2) == result, "the same result again");
  Check(count2 == count, "the same count again");
  for (int i = 0; i < count; ++i) {
    Check(second[i].code == table[i].code && std::strcmp(second[i].name, table[i].name) == 0,
          "the same entries again");
  }
  return 0;
}

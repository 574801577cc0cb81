// The reference files as the build ships them: the countries file reads cleanly, and every
// country has its frequency record.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/iureuse.h"

namespace {

// KV_DATA_DIR is a macro supplied by the build; the tests append "/" and the file name to it.
const std::string kDir = KV_DATA_DIR;

TEST(ReferenceData, CountriesFileIsCompleteAndEveryCountryHasItsFrequencies) {
  CountryEntry table[IUCFG_MAX_COUNTRIES];
  int count = 0;
  // An assertion, not an expectation: the loop below relies on table and count having been filled.
  ASSERT_EQ(0, IUCFG_ReadCountriesFile((kDir + "/KVRADCTY.DAT").c_str(), table, &count));
  EXPECT_GE(count, 30);
  EXPECT_LT(count, IUCFG_MAX_COUNTRIES) << "room is left, so no country is dropped silently";

  std::set<int> codes;
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(std::to_string(table[i].code) + " " + table[i].name);
    // insert() gives second == false when the value is already in the set, which exposes a
    // duplicate.
    EXPECT_TRUE(codes.insert(table[i].code).second) << "code listed twice";
    EXPECT_TRUE(names.insert(table[i].name).second) << "name listed twice";
    EXPECT_NE("", std::string(table[i].name));
    // Zeroed anew for each country, so figures from the previous one cannot carry over.
    FqcyInfo fq{};
    EXPECT_EQ(0, IUCFG_GetFqcyInfo((kDir + "/KVRADFYL.DAT").c_str(), table[i].code, &fq));
    EXPECT_GE(fq.fq_first, 1);
    EXPECT_LE(fq.fq_last, 14);
    // With the two bounds above, this makes a non-empty range within 1 to 14; country 1 has 1 to
    // 11.
    EXPECT_LE(fq.fq_first, fq.fq_last);
  }
  EXPECT_EQ(1u, codes.count(1)) << "a new NET.CFG starts with country 1";
}

TEST(ReferenceData, CountryOneGivesTheFiguresOfANewSection) {
  FqcyInfo fq{};
  ASSERT_EQ(0, IUCFG_GetFqcyInfo((kDir + "/KVRADFYL.DAT").c_str(), 1, &fq));
  EXPECT_EQ(1, fq.fq_value);
  EXPECT_EQ(1, fq.fq_first);
  EXPECT_EQ(11, fq.fq_last);
  EXPECT_EQ(0, fq.fq_rest);
}

TEST(ReferenceData, CountriesFileKeepsCrLfLineEnds) {
  // Binary mode, so that no platform turns CR LF into LF before the check.
  std::ifstream in(kDir + "/KVRADCTY.DAT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stops here on an empty file, since back() below needs at least one byte.
  ASSERT_FALSE(bytes.empty());
  std::size_t lf = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    ++lf;
    // The i > 0 test keeps a leading LF from reading before the buffer.
    EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
  }
  EXPECT_GT(lf, 30u);
  EXPECT_EQ('\n', bytes.back()) << "the last entry must end with a line end to be read";
}

}  // namespace

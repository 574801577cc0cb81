/*
 * Checks how a parameter record is initialised and validated. The fixture loads a small countries
 * table and builds one record that passes; the table-driven test copies that record for each case,
 * applies a change and compares the result of IUCFG_CheckParam. The countries table,
 * IUCFG_paramRef and DD_Type are globals shared with the code under test, so the fixture sets the
 * country count before each test and zeroes it afterwards.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

// A record that passes every rule, with the countries table holding codes 1, 49 and 0.
class ParamCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    IUCFG_countries[0] = {1, "United States"};
    IUCFG_countries[1] = {49, "Germany"};
    IUCFG_countries[2] = {0, "Nowhere"};
    IUCFG_countriesNb = 2;  // code 0 is loaded only when a test says so
    // IUCFG_InitParam zeroes the whole record, so it has to run before the fields are filled.
    IUCFG_InitParam(&good_);
    std::strcpy(good_.network_id, "SALES01");
    std::strcpy(good_.country_code, "1");
    std::strcpy(good_.station_name, "DESK0042");
    std::strcpy(good_.encoded_name, "000000000000000000");
    // Replaces the default Encr, which the check refuses together with the all-zero code set
    // above.
    std::strcpy(good_.data_masking, "None");
  }
  void TearDown() override { IUCFG_countriesNb = 0; }
  IUCFG_PARAM_RECORD good_;
};

using R = IUCFG_PARAM_RECORD;
using Change = std::function<void(R&)>;

// A change of the record: one field gets a value.
Change Set(char (R::*field)[IUCFG_TEXT_SIZE], const std::string& value) {
  // Field pointer and value are captured by copy, so the change stays usable after the string
  // passed in is gone.
  return [field, value](R& r) { std::snprintf(r.*field, sizeof(r.*field), "%s", value.c_str()); };
}

TEST_F(ParamCheck, InitParamGivesTheDefaultsAndClearsTheReferences) {
  IUCFG_LINE dummy = {"x\n", nullptr};
  IUCFG_paramRef.mobility = &dummy;
  IUCFG_paramRef.node_address = &dummy;
  std::strcpy(DD_Type, "Ethernet");
  IUCFG_PARAM_RECORD r;
  // Filled with x first, so the empty strings expected below can come only from IUCFG_InitParam.
  std::memset(&r, 'x', sizeof r);
  IUCFG_InitParam(&r);
  EXPECT_STREQ("", r.network_id);
  EXPECT_STREQ("", r.node_address);
  EXPECT_STREQ("Yes", r.compression);
  EXPECT_STREQ("Encr", r.data_masking);
  EXPECT_EQ(nullptr, IUCFG_paramRef.mobility);
  EXPECT_EQ(nullptr, IUCFG_paramRef.node_address);
  EXPECT_STREQ("", DD_Type);
  EXPECT_EQ(-1, IUCFG_CheckParam(&r)) << "no network name";
}

TEST_F(ParamCheck, AppliesEveryRule) {
  const std::string code = iutest::CodeWithCheck("0123456789ABCDEF");  // not the placeholder
  std::string wrongCheck = code;
  // Picks a digit that differs from the one there: 0 becomes 1, anything else becomes 0.
  wrongCheck[17] = wrongCheck[17] == '0' ? '1' : '0';
  std::string lowerCheck = code;
  for (int i = 16; i < 18; ++i) lowerCheck[i] = static_cast<char>(std::tolower(lowerCheck[i]));

  struct Case {
    const char* what;
    Change change;
    int result;
  };
  // The country cases rest on the leading number: 0049 gives 49, which is loaded, while 4294967297
  // is 2^32 + 1 and would pass as code 1 if it were cut to 32 bits.
  const Case cases[] = {
      {"the valid record", [](IUCFG_PARAM_RECORD&) {}, 0},
      {"network name of 5", Set(&R::network_id, "ABCDE"), 0},
      {"network name of 4", Set(&R::network_id, "ABCD"), -1},
      {"network name of 8", Set(&R::network_id, "ABCDEFG8"), 0},
      {"network name of 9", Set(&R::network_id, "ABCDEFGH9"), -1},
      {"network name with a blank", Set(&R::network_id, "SALES 1"), -1},
      {"network name with an underscore", Set(&R::network_id, "SALES_1"), -1},
      {"network name with a hyphen", Set(&R::network_id, "SALES-1"), -1},
      {"station name of 4", Set(&R::station_name, "DESK"), -1},
      {"station name of 9", Set(&R::station_name, "DESK00042"), -1},
      {"station name with a hyphen", Set(&R::station_name, "DESK-42"), -1},
      {"country with leading zeros", Set(&R::country_code, "0049"), 0},
      {"country not loaded", Set(&R::country_code, "33"), -1},
      {"country with a letter", Set(&R::country_code, "4a"), -1},
      {"country of many digits", Set(&R::country_code, "4294967297"), -1},
      {"empty country without code 0", Set(&R::country_code, ""), -1},
      {"a real code with Encr", [=](IUCFG_PARAM_RECORD& r) {
         // Encr needs a code other than the all-zero one, so both fields change together, which
         // Set cannot do.
         std::strcpy(r.encoded_name, code.c_str());
         std::strcpy(r.data_masking, "Encr");
       }, 0},
      {"check digits in lower case", Set(&R::encoded_name, lowerCheck), 0},
      {"wrong check digits", Set(&R::encoded_name, wrongCheck), -1},
      {"code of 17 digits", Set(&R::encoded_name, code.substr(0, 17)), -1},
      {"code with a non-hex digit", Set(&R::encoded_name, "00000000000000000G"), -1},
      {"placeholder with none", Set(&R::data_masking, "none"), 0},
      {"placeholder with Encr", Set(&R::data_masking, "Encr"), -1},
      {"placeholder with AUTH", Set(&R::data_masking, "AUTH"), -1},
      {"compression in capitals", Set(&R::compression, "NO"), 0},
      {"compression Y", Set(&R::compression, "Y"), -1},
      {"data masking in capitals", Set(&R::data_masking, "NONE"), 0},
      {"data masking Encrypted", Set(&R::data_masking, "Encrypted"), -1},
      {"any mobility", Set(&R::mobility, "whatever it is"), 0},
      {"any node address", Set(&R::node_address, "not an address"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IUCFG_PARAM_RECORD r = good_;
    c.change(r);
    // Taken after the change, so the comparison below shows only what the check itself did.
    const IUCFG_PARAM_RECORD before = r;
    EXPECT_EQ(c.result, IUCFG_CheckParam(&r));
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r)) << "the check changed the record";
  }
}

TEST_F(ParamCheck, EmptyCountryCodeNeedsCodeZero) {
  std::strcpy(good_.country_code, "");
  EXPECT_EQ(-1, IUCFG_CheckParam(&good_));
  // An empty code counts as number 0. With a count of 2 the search stops before the third entry; a
  // count of 3 brings its code 0 into reach.
  IUCFG_countriesNb = 3;
  EXPECT_EQ(0, IUCFG_CheckParam(&good_));
}

}  // namespace

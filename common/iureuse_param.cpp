// The wireless parameter record, its line references and its validation as a whole.
#include <cstdint>
#include <cstring>

#include "common/codeline.h"
#include "common/iureuse.h"
#include "common/iureuse_impl.h"
#include "common/name_rule.h"

IUCFG_PARAM_RECORD IUCFG_param;
IUCFG_PARAM_LINES IUCFG_paramRef;
char DD_Type[IUCFG_TEXT_SIZE];
FqcyInfo IUCFG_fqcyData;
int IUCFG_Wireless_Section_Exist = 0;
IUCFG_LINE* IUCFG_beginParam = nullptr;
IUCFG_LINE* IUCFG_endParam = nullptr;

namespace {

// The value of the leading decimal digits of text, 0 when there are none, as the C library's
// text-to-integer conversion gives it; a value beyond 32 bits stays beyond them (no overflow),
// so it matches no country code.
std::int64_t LeadingNumber(const char* text) {
  std::int64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return INT64_MAX;
  }
  return value;
}

bool IsLoadedCountry(const char* code) {
  const std::int64_t value = LeadingNumber(code);
  for (int i = 0; i < IUCFG_countriesNb && i < IUCFG_MAX_COUNTRIES; ++i) {
    if (IUCFG_countries[i].code == value) return true;
  }
  return false;
}

}  // namespace

void IUCFG_InitParam(IUCFG_PARAM_RECORD* record) {
  std::memset(record, 0, sizeof *record);
  std::strcpy(record->compression, "Yes");
  std::strcpy(record->data_masking, "Encr");
  IUCFG_paramRef = IUCFG_PARAM_LINES{};
  DD_Type[0] = '\0';
}

int IUCFG_CheckParam(const IUCFG_PARAM_RECORD* record) {
  using iureuse::EqualIgnoringCase;
  if (!KV_IsValidName(record->network_id)) return -1;
  if (!IUUTI_StrIsNum(record->country_code)) return -1;
  if (!IsLoadedCountry(record->country_code)) return -1;
  if (!KV_IsValidName(record->station_name)) return -1;
  if (!IUUTI_CheckCodeCRC(record->encoded_name)) return -1;
  if (!EqualIgnoringCase(record->compression, "Yes") &&
      !EqualIgnoringCase(record->compression, "No")) {
    return -1;
  }
  const char* masking = record->data_masking;
  if (!EqualIgnoringCase(masking, "None") && !EqualIgnoringCase(masking, "Auth") &&
      !EqualIgnoringCase(masking, "Encr")) {
    return -1;
  }
  // The all-zero placeholder code goes only with data masking None.
  if (!EqualIgnoringCase(masking, "None") &&
      std::strcmp(record->encoded_name, KV_CODE_PLACEHOLDER) == 0) {
    return -1;
  }
  return 0;
}

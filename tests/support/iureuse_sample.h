// The sample adapter section that the module's tests and fuzz targets write, as kvsoft writes a
// new one: network SALES01, workstation DESK0042, the placeholder security code with data
// masking none, compression yes. Header-only, without GoogleTest.
#pragma once

#include <cstring>

#include "common/codeline.h"
#include "common/iureuse.h"

namespace iusample {

// Fills the fields above into *record and gives it the country code; the mobility, the node
// address and the frame type are each test's own.
inline void NewSection(IUCFG_PARAM_RECORD* record, const char* country) {
  std::strcpy(record->network_id, "SALES01");
  std::strcpy(record->country_code, country);
  std::strcpy(record->station_name, "DESK0042");
  std::strcpy(record->encoded_name, KV_CODE_PLACEHOLDER);
  std::strcpy(record->compression, "yes");
  std::strcpy(record->data_masking, "none");
}

}  // namespace iusample

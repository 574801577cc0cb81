// The transcript reader of the host, for the tests.
#pragma once

#include "host/json.h"

namespace kvtest {
using kvhost::Json;
using kvhost::ParseJson;
}  // namespace kvtest

#include "common/name_rule.h"

#include <cstring>

#include "common/iureuse.h"

bool KV_IsValidName(const char* name) {
  const std::size_t n = std::strlen(name);
  return n >= KV_NAME_SHORTEST && n <= KV_NAME_LONGEST && IUUTI_StrIsAlphanum(name) == 1;
}

// The rule for a network or workstation name, the same for the software dialog's OK, the
// security dialog's display and the check of a whole adapter section: 5 to 8 letters or digits
// (A-Z, a-z, 0-9), nothing else, no blank.
#pragma once

#include <cstddef>

inline constexpr std::size_t KV_NAME_SHORTEST = 5;
// Also the text limit of the software dialog's name fields.
inline constexpr std::size_t KV_NAME_LONGEST = 8;

// Whether name (NUL-terminated) follows the rule.
bool KV_IsValidName(const char* name);

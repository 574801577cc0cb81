// What the host shows of NET.CFG: never the workstation security code.
#pragma once

#include <string>

namespace kvhost {

// The text of NET.CFG, or of a diff of it, for the screen: the value of every encoded_name line
// (the workstation security code) as one '*' a character. Other lines stay as they are.
std::string MaskCodes(const std::string& text);

// Whether MaskCodes changes text: some encoded_name line holds a value that is not masked yet.
bool HoldsCodes(const std::string& text);

}  // namespace kvhost

// What the host shows of NET.CFG and of the answers: never the workstation security code.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// The text of NET.CFG, or of a diff of it, for the screen: the value of every line the exits
// read the code from as one '*' a character, and every run of hexadecimal digits as long as
// a code (common/codeline.h). Other lines stay as they are.
std::string MaskCodes(const std::string& text);

// Whether MaskCodes changes text: some code in it is not masked yet.
bool HoldsCodes(const std::string& text);

// The lines of an answers text as the summary, the JSON document and every message may quote
// them: the text of a line for kvsecu's code field (whatever its verb, as the script player
// reads it) as one '*' a character, and in every line, playable or not, each run of hexadecimal
// digits as long as a code.
std::vector<std::string> MaskedAnswerLines(const std::string& text);

}  // namespace kvhost

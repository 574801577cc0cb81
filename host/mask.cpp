/*
 * Masks codes through the shared codeline helpers, and finds answer lines for the code field with
 * the script parser itself.
 */
#include "host/mask.h"

#include "common/codeline.h"
#include "os2/pm/script.h"
#include "record/secret.h"
#include "record/textfile.h"

namespace kvhost {

std::string MaskCodes(const std::string& text) { return KV_MaskCodes(text); }

bool HoldsCodes(const std::string& text) { return KV_HoldsCodes(text); }

std::vector<std::string> MaskedAnswerLines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    os2::pm::ScriptAction a;
    // The size check keeps the subtraction below from wrapping.
    if (os2::pm::ParseScriptLine(lines[i], static_cast<int>(i + 1), a) && a.error.empty() && a.id == KV_CODE_FIELD &&
        !a.text.empty() && a.text.size() <= lines[i].size()) {
      // Stars count back from the line's end: "type 8301 4B1C" becomes "type 8301 ****".
      for (std::size_t k = lines[i].size() - a.text.size(); k < lines[i].size(); ++k) lines[i][k] = '*';
    }
    // The parsed action holds its own copy of the code.
    WipeString(a.text);
    KV_MaskCodeRuns(lines[i]);
  }
  return lines;
}

}  // namespace kvhost

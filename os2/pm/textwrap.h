// Internal to os2/pm: word wrapping of the texts that message boxes and help windows show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os2::pm {

// Breaks text into lines of at most width bytes (width >= 1). A line feed ends a line; a
// carriage return is dropped and a tab counts as a blank. Lines break at blanks, which are
// dropped at the break; blanks between words on one line stay as they are. A word longer than
// the width is cut into pieces of the width. Trailing blanks of a line and empty lines at the
// end of the text are dropped, so "text.\n" gives one line.
std::vector<std::string> WrapText(std::string_view text, int width);

}  // namespace os2::pm

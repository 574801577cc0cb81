/*
 * Goes through the text line by line and stars out what follows encoded_name, in any case of
 * letters, keeping lengths and line ends.
 */
#include "host/mask.h"

#include <cctype>

#include "host/textfile.h"

namespace kvhost {

std::string MaskCodes(const std::string& text) {
  std::string out;
  for (std::string line : LinesWithEnds(text)) {
    // Past a diff's marker and the indentation, the keyword, then blanks or '=' and the value.
    std::size_t k = line.find_first_not_of(" +-\t");
    // At most 12 characters are taken, the length of "encoded_name".
    std::string lower;
    for (std::size_t i = k; k != std::string::npos && i < line.size() && i < k + 12; ++i)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    std::size_t after = k == std::string::npos ? std::string::npos : k + 12;
    // The keyword must end here: "encoded_namex" has an 'x' at k + 12 and is left alone.
    bool ended = after != std::string::npos && after <= line.size() &&
                 (after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '=' ||
                  line[after] == '\r' || line[after] == '\n');
    if (lower == "encoded_name" && ended) {
      std::size_t v = line.find_first_not_of(" =\t", k + 12);
      // Spaces stay: "abc de" becomes "*** **".
      for (std::size_t i = v; v != std::string::npos && i < line.size(); ++i)
        if (line[i] != '\r' && line[i] != '\n' && line[i] != ' ') line[i] = '*';
    }
    out += line;
  }
  return out;
}

}  // namespace kvhost

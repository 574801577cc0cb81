/*
 * Reads a host file whole, byte for byte, and takes CR LF line ends out of text.
 */
#include "host/textfile.h"

#include <fstream>
#include <sstream>

namespace kvhost {

std::string ReadText(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // A final LF starts no further line: "a\n\nb\n" gives "a", "", "b".
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Crlf2Lf(const std::string& text) {
  std::string out;
  // Of CR CR LF only the second CR goes.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace kvhost

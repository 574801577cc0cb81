#include "host/command_line.h"

#include <cstdio>

namespace kvhost {

std::string OptionLines(const std::vector<UsageRow>& rows, int column) {
  std::string s;
  auto add = [&](const std::string& left, const char* help) {
    s += "  " + left;
    s.append(left.size() < static_cast<std::size_t>(column) ? column - left.size() : 0, ' ');
    s += ' ';
    s += help;
    s += '\n';
  };
  for (const UsageRow& row : rows) add(row.left, row.help);
  add("-h, --help", "show this help and exit");
  return s;
}

int PrintUsage(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RefuseCommandLine(const char* command, const std::string& why, int status) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", command, why.c_str(), command);
  return status;
}

}  // namespace kvhost

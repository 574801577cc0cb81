#include "os2/dos/userdirs.h"

#include <unistd.h>

#include <cstdlib>

#include "os2/dos/names.h"

namespace os2 {

namespace {

std::string Absolute(const char* value) {
  if (value == nullptr || value[0] != '/') return "";
  std::string s = value;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string HomeDir() {
  std::string home = Absolute(std::getenv("HOME"));
  if (home.empty()) home = Absolute(HomeInPasswd("/etc/passwd", ::geteuid()).c_str());
  return home;
}

std::string XdgDir(const char* variable, const char* below_home) {
  std::string dir = Absolute(std::getenv(variable));
  if (!dir.empty() || below_home == nullptr) return dir;
  std::string home = HomeDir();
  return home.empty() ? "" : (home == "/" ? "" : home) + below_home;
}

}  // namespace os2

/*
 * Finds the user's home and XDG folders in the environment, with the password file as second
 * source for the home. Candidates pass through Absolute, which turns a missing or relative value
 * into an empty string, and that sends the lookup on to the next source. Nothing is cached here.
 */
#include "os2/dos/userdirs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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
  // A home of "/" is dropped before joining, or "/.local/state" would come out with two leading
  // slashes.
  return home.empty() ? "" : (home == "/" ? "" : home) + below_home;
}

std::string HomeInPasswd(const char* passwd, uid_t uid) {
  std::FILE* f = std::fopen(passwd, "re");
  if (f == nullptr) return "";
  const std::string want = std::to_string(uid);
  std::string home;
  char* line = nullptr;
  std::size_t size = 0;
  // name:password:uid:gid:gecos:home:shell; the uid as the decimal digits it is written with.
  constexpr std::size_t kUidField = 2;
  constexpr std::size_t kHomeField = 5;
  // A matching line whose home field is empty does not end the search.
  for (ssize_t n; home.empty() && (n = ::getline(&line, &size, f)) > 0;) {
    std::string_view rest(line, static_cast<std::size_t>(n));
    if (rest.back() == '\n') rest.remove_suffix(1);
    std::vector<std::string_view> fields;
    // Stops after six fields, leaving the shell in rest; with just five colons, the push below
    // supplies the home.
    for (std::size_t colon; fields.size() <= kHomeField && (colon = rest.find(':')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    if (fields.size() > kHomeField && fields[kUidField] == want) home.assign(fields[kHomeField]);
  }
  std::free(line);
  std::fclose(f);
  return home;
}

}  // namespace os2

// kvhost laid out as installed in a test's folder, with an exit of the test's own: kvhost
// takes its exits from <its folder>/../libexec/kvhost first, so a copy there runs the test's
// script as "search", and a profile of that one exit runs it as an installation.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scenario.h"

namespace kvtest {

// Lays <root>/usr/bin/kvhost and <root>/usr/libexec/kvhost/search (a shell script of body),
// drive C: and <root>/one.profile ("exit search"). The kvhost install command line for it, with
// the log folder <root>/log.
inline std::vector<std::string> InstallWithOwnSearch(Machine& m, const std::string& body) {
  namespace fs = std::filesystem;
  std::string prefix = m.root() + "/usr";
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/libexec/kvhost");
  std::string kvhost = prefix + "/bin/kvhost";
  fs::copy_file(BinDir() + "/kvhost", kvhost, fs::copy_options::overwrite_existing);
  WriteHostFile(prefix + "/libexec/kvhost/search", "#!/bin/sh\n" + body, 0755);
  m.Drive('c');
  std::string profile = m.root() + "/one.profile";
  WriteHostFile(profile, "exit search\n");
  return {kvhost, "install", profile, "--log", m.root() + "/log"};
}

}  // namespace kvtest

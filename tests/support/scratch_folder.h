// A folder of this process for the files a fuzz target or a benchmark writes: made once under
// $TMPDIR (or /tmp) and removed when the process exits. Header-only and without GoogleTest,
// so that fuzz targets and benchmarks can use it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvtest {

// The folder, named after stem ("stem-XXXXXX"). Every call gives the folder of the first; a
// folder that cannot be made stops the process.
inline const std::string& ScratchFolder(const char* stem) {
  static const std::string dir = [stem] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::string keep = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return tmpl;
  }();
  return dir;
}

}  // namespace kvtest

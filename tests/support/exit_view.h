// The dialog exits on the installation's private view (OS2_VIEW), as `kvhost install` runs them:
// a view folder for a scenario machine, and what a folder of it holds.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/scenario.h"

namespace kvtest {

// Makes the fresh view folder name below the machine's folder (mode 0700, as the view asks)
// and turns the view on for the machine's next runs. Its host path.
inline std::string TurnViewOn(Machine& m, const std::string& name = "view") {
  const std::string dir = m.root() + "/" + name;
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  m.Env("OS2_VIEW", dir);
  return dir;
}

// The machine's next runs work on the drives themselves (an empty OS2_VIEW is no view).
inline void TurnViewOff(Machine& m) { m.Env("OS2_VIEW", ""); }

// What the host folder dir holds, per name: "file MODE BYTES", "link -> TARGET" or "other"
// (nothing when dir is missing).
inline std::map<std::string, std::string> FolderFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string& entry = files[e.path().filename()];
    if (S_ISREG(st.st_mode)) {
      entry = "file " + std::to_string(st.st_mode & 07777) + " " + ReadHostFile(e.path());
    } else if (S_ISLNK(st.st_mode)) {
      entry = "link -> " + std::filesystem::read_symlink(e.path()).string();
    } else {
      entry = "other";
    }
  }
  return files;
}

}  // namespace kvtest

// Tests of the apply: a real drive C and a view laid by hand as the platform's view lays it
// (upper files, ":deleted:NAME" markers, journal lines), a log folder and a registry of the
// test's own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "record/apply.h"
#include "record/apply_file.h"
#include "record/view_changes.h"

namespace kvhost {

class ViewFixture {
 public:
  ViewFixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvapply-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir = templ;
    drive = dir + "/c";
    log = dir + "/log";
    view = log + "/view";  // the log folder's own, as an installation lays it
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(log);
    ::mkdir(view.c_str(), 0700);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  }
  ~ViewFixture() { RemoveOwnTree(dir); }
  ViewFixture(const ViewFixture&) = delete;
  ViewFixture& operator=(const ViewFixture&) = delete;

  std::map<char, std::string> Drives() const { return {{'C', drive}}; }

  static void Write(const std::string& path, const std::string& bytes, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::chmod(path.c_str(), 0600);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A file of the real drive.
  void Real(const std::string& rel, const std::string& bytes, mode_t mode = 0644) { Write(drive + "/" + rel, bytes, mode); }

  // A file the installation wrote in the view, the next in the order of writing.
  void Upper(const std::string& rel, const std::string& bytes, mode_t mode = 0644) {
    std::string path = view + "/c/" + rel;
    Write(path, bytes, mode);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + ++written_, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  // NAME deleted by the installation.
  void Deleted(const std::string& rel) {
    std::size_t slash = rel.rfind('/');
    std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    Write(view + "/c/" + folder + ":deleted:" + rel.substr(slash + 1), "", 0644);
  }

  // The journal's line for a real file as it is now (the installation looked at it).
  void Seen(const std::string& rel) {
    std::string why;
    std::ofstream(view + "/journal", std::ios::app) << "c\t" << EscapeName(rel) << "\t"
                                                    << IdentityOfPath(drive + "/" + rel, why) << "\n";
  }

  // Every name below the real drive: a file as its bytes, a link as "-> target", a folder as "/".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(drive)) {
      std::string rel = std::filesystem::relative(e.path(), drive).string();
      if (e.is_symlink()) out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
      else if (e.is_directory()) out[rel] = "/";
      else out[rel] = Read(e.path());
    }
    return out;
  }

  std::string dir, drive, view, log;

 private:
  int written_ = 0;
};

}  // namespace kvhost

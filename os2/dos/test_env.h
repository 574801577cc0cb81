// Test support for os2/dos: a private machine for each test, so that parallel test processes
// never meet. A fresh OS2_ROOT with drive C, and a session of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace os2test {

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  ::unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a host folder, sorted.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    char tmpl[] = "/tmp/os2dos-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directory(root_ + "/c");
    session_ = "dostest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    Save("OS2_ROOT");
    Save("OS2_SESSION");
    Save("OS2_BOOTDRIVE");
    Save("OS2_TRACE");
    Save("OS2_RUNTIME_DIR");
    ::setenv("OS2_ROOT", root_.c_str(), 1);
    ::setenv("OS2_SESSION", session_.c_str(), 1);
    ::unsetenv("OS2_BOOTDRIVE");
    ::unsetenv("OS2_TRACE");
    ::unsetenv("OS2_RUNTIME_DIR");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
  }

  void TearDown() override {
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    std::error_code ec;
    // Read-only folders would stop the removal of what they hold (for a user that is not root).
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
    for (auto& [name, value] : saved_) {
      if (value.first) {
        ::setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Host path of a file of drive C ("" for the drive's folder).
  std::string C(const std::string& rel = "") const { return rel.empty() ? root_ + "/c" : root_ + "/c/" + rel; }

  std::string root_;
  std::string session_;

 private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
  }

  std::string cwd_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace os2test

// Test support for module iureuse: a fresh folder per test, host files byte for byte, line
// lists built from texts, and a child process with a small file-size limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/iureuse.h"

namespace iutest {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fixture from common/testdata: under KV_SOURCE_DIR when the environment has it, else
// found from this header's place in the source tree (tests/support/).
inline std::string Fixture(const std::string& name) {
  if (const char* src = std::getenv("KV_SOURCE_DIR")) {
    return std::string(src) + "/common/testdata/" + name;
  }
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "../../common/testdata/" + name;
}

// Each test works in a fresh folder, which is also the OS2_ROOT with a drive C, so that both
// host paths and OS/2 names ("C:\\NET.CFG") can be used.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/iureuse-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ + "/c");
    const char* old = std::getenv("OS2_ROOT");
    had_root_ = old != nullptr;
    if (had_root_) old_root_ = old;
    ::setenv("OS2_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_root_) {
      ::setenv("OS2_ROOT", old_root_.c_str(), 1);
    } else {
      ::unsetenv("OS2_ROOT");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Host path of a file in the folder of the test.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Names in the folder of the test (what a failed replacement must not leave behind).
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;

 private:
  bool had_root_ = false;
  std::string old_root_;
};

// A folder test with a countries table of one entry: code 1, "United States".
class CountryOneTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    IUCFG_countries[0] = {1, "United States"};
    IUCFG_countriesNb = 1;
  }
  void TearDown() override {
    IUCFG_countriesNb = 0;
    FolderTest::TearDown();
  }
};

// A valid security code: the 16 hexadecimal digits and the check value of their 8 bytes.
inline std::string CodeWithCheck(const char* sixteen) {
  unsigned char bytes[9];
  IUUTI_StringToHex(bytes, sixteen);
  char check[3];
  IUUTI_ComputeCRC8(bytes, 8, check);
  return std::string(sixteen) + check;
}

// A line list that frees itself.
struct List {
  IUCFG_LINE* head = nullptr;
  List() = default;
  explicit List(const std::vector<std::string>& texts) {
    IUCFG_LINE** link = &head;
    for (const std::string& t : texts) {
      auto* node = static_cast<IUCFG_LINE*>(std::malloc(sizeof(IUCFG_LINE)));
      std::snprintf(node->text, sizeof node->text, "%s", t.c_str());
      node->next = nullptr;
      *link = node;
      link = &node->next;
    }
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() { IUCFG_FreeList(&head); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (IUCFG_LINE* n = head; n != nullptr; n = n->next) texts.push_back(n->text);
    return texts;
  }
  // What the list writes: the texts of all nodes one after the other.
  std::string Joined() const {
    std::string all;
    for (IUCFG_LINE* n = head; n != nullptr; n = n->next) all += n->text;
    return all;
  }
  // The node number i (from 0).
  IUCFG_LINE* At(int i) const {
    IUCFG_LINE* n = head;
    while (n != nullptr && i-- > 0) n = n->next;
    return n;
  }
};

// Runs body in a child process whose files may not grow beyond limit bytes; returns the
// child's exit status (body's result), or -1 when the child did not exit normally.
inline int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace iutest

#include "record/state.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

namespace kvhost {
namespace {

namespace fs = std::filesystem;

// The variables of one test, put back after it.
class StateTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kvstate-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    for (const char* v : {"HOME", "XDG_STATE_HOME"}) {
      const char* now = std::getenv(v);
      saved_.emplace_back(v, now ? std::optional<std::string>(now) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The state folder is where the XDG rules put it: an absolute XDG_STATE_HOME, else
// ~/.local/state, HOME from the password file when it is unset or relative; never a folder
// relative to wherever the host happens to run.
TEST_F(StateTest, TheStateFolderIsWhereTheXdgRulesPutIt) {
  const struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string passwd_home = pw->pw_dir;
  struct Case {
    const char* home;
    const char* state;
    std::string expected;
  } cases[] = {
      {"/home/someone", nullptr, "/home/someone/.local/state/kvhost"},
      {"/home/someone", "/srv/state/", "/srv/state/kvhost"},
      {"/home/someone", "relative/state", "/home/someone/.local/state/kvhost"},
      {nullptr, nullptr, passwd_home + "/.local/state/kvhost"},
      {"relative/home", "", passwd_home + "/.local/state/kvhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "(no HOME)") + ", " + (c.state ? c.state : "(no XDG_STATE_HOME)"));
    if (c.home) ::setenv("HOME", c.home, 1);
    else ::unsetenv("HOME");
    if (c.state) ::setenv("XDG_STATE_HOME", c.state, 1);
    else ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(StateHome(), c.expected);
  }
}

// Made private whatever the umask; refused, naming it, when it is another user's or others may
// write it.
TEST_F(StateTest, AStateFolderOthersCouldChangeIsRefused) {
  ::setenv("XDG_STATE_HOME", dir_.c_str(), 1);
  const mode_t old = ::umask(0);
  std::string made, error;
  EXPECT_TRUE(StateFolder("locks", made, error)) << error;
  ::umask(old);
  EXPECT_EQ(made, dir_ + "/kvhost/locks");
  for (const std::string& folder : {dir_ + "/kvhost", made}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  ASSERT_EQ(::chmod((dir_ + "/kvhost").c_str(), 0777), 0);
  EXPECT_FALSE(StateFolder("", made, error));
  EXPECT_NE(error.find("the host's state folder " + dir_ + "/kvhost may be changed by other users (mode 0777)"),
            std::string::npos)
      << error;
  ASSERT_EQ(::chmod((dir_ + "/kvhost").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(made.c_str(), 0770), 0);
  EXPECT_FALSE(StateFolder("locks", made, error));
  EXPECT_NE(error.find("mode 0770"), std::string::npos) << error;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(made.c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir_ + "/kvhost").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(StateFolder("locks", made, error));
    EXPECT_NE(error.find(dir_ + "/kvhost belongs to another user (uid 65534"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kvhost

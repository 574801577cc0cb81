#include "os2/dos/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/dos_machine.h"

namespace {

class SessionTest : public os2test::MachineTest {};

TEST_F(SessionTest, NameIsValidatedAndDefaults) {
  struct Case {
    const char* value;  // null: unset
    bool ok;
    const char* name;
  } cases[] = {
      {nullptr, true, "default"}, {"install-1.a_B", true, "install-1.a_B"}, {"x", true, "x"},
      {"", false, ""},            {"two words", false, ""},                 {"a/b", false, ""},
      {"..", false, ""},          {".", false, ""},                         {"caf\xc3\xa9", false, ""},
  };
  for (const Case& c : cases) {
    os2test::SetEnv("OS2_SESSION", c.value);
    std::string name, error;
    EXPECT_EQ(os2::SessionName(name, error), c.ok) << (c.value ? c.value : "unset");
    if (c.ok) {
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_NE(error.find("OS2_SESSION"), std::string::npos) << error;
    }
  }
  std::string name, error;
  ::setenv("OS2_SESSION", std::string(64, 's').c_str(), 1);
  EXPECT_TRUE(os2::SessionName(name, error));
  ::setenv("OS2_SESSION", std::string(65, 's').c_str(), 1);
  EXPECT_FALSE(os2::SessionName(name, error));
}

TEST_F(SessionTest, FoldersArePrivateAndOurs) {
  std::string runtime = root_ + "/run";
  ::setenv("OS2_RUNTIME_DIR", runtime.c_str(), 1);
  mode_t old = ::umask(0);
  std::string dir, error;
  ASSERT_TRUE(os2::SessionDir(dir, error)) << error;
  ::umask(old);
  EXPECT_EQ(dir, runtime + "/" + session_);
  EXPECT_EQ(os2test::ModeOf(runtime), 0700u);
  EXPECT_EQ(os2test::ModeOf(dir), 0700u);
  ASSERT_TRUE(os2::SessionDir(dir, error)) << "an existing folder of ours is used again";

  ::chmod(dir.c_str(), 0750);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
  ::chmod(dir.c_str(), 0700);

  // A symbolic link in the runtime folder's place could lead anywhere.
  std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
  ::setenv("OS2_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("OS2_RUNTIME_DIR"), std::string::npos) << error;

  ::unsetenv("OS2_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  ASSERT_TRUE(os2::SessionDir(dir, error)) << error;
  EXPECT_EQ(dir, root_ + "/os2/" + session_);
  ::unsetenv("XDG_RUNTIME_DIR");

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another owner needs root to make";
  ::setenv("OS2_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(::chown((runtime + "/" + session_).c_str(), 65534, 65534), 0);
  EXPECT_FALSE(os2::SessionDir(dir, error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

}  // namespace

// The installation's session: a name that clashes (taken, or planted by another user) is
// given up for a fresh one.
#include "host/install_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kvhost {
namespace {

std::string PoolObject(const std::string& session) {
  return "/dev/shm/os2-" + std::to_string(::geteuid()) + "-" + session + "-VARSKVR";
}

TEST(StartFreshSession, AClashingNameIsGivenUpForAFreshOne) {
  const char* was = std::getenv("OS2_SESSION");
  std::string saved = was != nullptr ? was : "";
  std::string stem = "kvtest-clash-" + std::to_string(::getpid());
  std::string planted = stem + "-planted", fresh = stem + "-fresh";
  // An object someone made under the first name: open to others, so never used.
  std::ofstream(PoolObject(planted)).close();
  ASSERT_EQ(::chmod(PoolObject(planted).c_str(), 0644), 0);

  std::vector<std::string> names = {planted, fresh};
  std::size_t next = 0;
  std::string error;
  EXPECT_TRUE(StartFreshSession([&] { return names.at(next++); }, error)) << error;
  EXPECT_EQ(std::string(std::getenv("OS2_SESSION")), fresh);
  struct stat st;
  EXPECT_EQ(::stat(PoolObject(fresh).c_str(), &st), 0) << "the pool of the fresh session";

  // Nothing but clashes: it gives up, naming the object and why.
  EXPECT_FALSE(StartFreshSession([&] { return planted; }, error));
  EXPECT_NE(error.find(PoolObject(planted) + " has group or other permissions (mode 0644)"), std::string::npos)
      << error;
  ::unlink(PoolObject(planted).c_str());
  if (was != nullptr) {
    ::setenv("OS2_SESSION", saved.c_str(), 1);
  } else {
    ::unsetenv("OS2_SESSION");
  }
}

}  // namespace
}  // namespace kvhost

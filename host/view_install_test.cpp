// Which drives an installation locks: every one it may write, not the installation source it
// shares with other workstations.
#include "host/view_install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "record/view_fixture.h"

namespace kvhost {
namespace {

namespace fs = std::filesystem;

TEST(DrivesToLock, EveryDriveButASourceOfItsOwn) {
  ViewFixture f;
  ::unsetenv("OS2_BOOTDRIVE");  // C:, unless a profile says otherwise
  for (const char* d : {"a", "c", "d"}) fs::create_directories(f.dir + "/" + d);
  fs::create_directory_symlink(f.dir + "/c", f.dir + "/boot");
  struct Case {
    const char* what;
    std::map<char, std::string> drives;
    std::vector<std::pair<std::string, std::string>> vars;
    char bootdrive;
    std::string locked;  // the letters locked
    char source;         // the source left out, 0 for none
  } cases[] = {
      {"the default source A:", {{'A', "a"}, {'C', "c"}}, {}, 0, "C", 'A'},
      {"QIPISESSION names it", {{'A', "a"}, {'C', "c"}, {'D', "d"}}, {{"QIPISESSION", "d"}}, 0, "AC", 'D'},
      {"the last QIPISESSION counts", {{'A', "a"}, {'C', "c"}}, {{"QIPISESSION", "C"}, {"QIPISESSION", "A"}}, 0, "C", 'A'},
      {"the source is the boot drive", {{'A', "a"}, {'C', "c"}}, {}, 'A', "AC", 0},
      {"the source is the boot drive's folder", {{'A', "boot"}, {'C', "c"}}, {}, 0, "AC", 0},
      {"no source drive", {{'C', "c"}, {'D', "d"}}, {}, 0, "CD", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plan plan;
    for (const auto& [letter, dir] : c.drives) plan.drives[letter] = f.dir + "/" + dir;
    plan.profile.vars = c.vars;
    plan.profile.bootdrive = c.bootdrive;
    char source = 1;
    std::string locked;
    for (const auto& [letter, dir] : DrivesToLock(plan, source)) locked += letter;
    EXPECT_EQ(locked, c.locked);
    EXPECT_EQ(source, c.source);
  }
}

}  // namespace
}  // namespace kvhost

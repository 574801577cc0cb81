/*
 * Variables set with setenv are read back through DosScanEnv, which hands on the pointer getenv
 * returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

class EnvironmentTest : public os2test::MachineTest {};

TEST_F(EnvironmentTest, ScanEnvIsExactAndCaseSensitive) {
  ::setenv("QIPIFILEDIR", "C:\\INSTALL", 1);
  ::setenv("EMPTYVAR", "", 1);
  ::unsetenv("qipifiledir");
  PCSZ value = nullptr;
  ASSERT_EQ(DosScanEnv("QIPIFILEDIR", &value), NO_ERROR);
  EXPECT_STREQ(value, "C:\\INSTALL");
  // Set but empty counts as found: getenv returns a pointer to "", not null.
  ASSERT_EQ(DosScanEnv("EMPTYVAR", &value), NO_ERROR);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(DosScanEnv("qipifiledir", &value), ERROR_ENVVAR_NOT_FOUND);
  // A mere prefix of QIPIFILEDIR must not match.
  EXPECT_EQ(DosScanEnv("QIPIFILE", &value), ERROR_ENVVAR_NOT_FOUND);
  ::unsetenv("QIPIFILEDIR");
  ::unsetenv("EMPTYVAR");
}

}  // namespace

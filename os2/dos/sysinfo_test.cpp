/*
 * Runs DosQuerySysInfo against a table of OS2_BOOTDRIVE values, then against bad ranges and a
 * short buffer. The call reads the variable each time, so a case takes effect as soon as it is
 * set. The drive number is compared only where success is expected.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

class SysInfoTest : public os2test::MachineTest {};

TEST_F(SysInfoTest, BootDriveFromOs2BootDrive) {
  struct Case {
    const char* value;  // null: unset
    APIRET rc;
    ULONG drive;
  } cases[] = {{nullptr, NO_ERROR, 3}, {"D", NO_ERROR, 4},  {"d", NO_ERROR, 4},
               {"A", NO_ERROR, 1},     {"Z", NO_ERROR, 26}, {"", ERROR_INVALID_DRIVE, 0},
               {"CD", ERROR_INVALID_DRIVE, 0}, {"D:", ERROR_INVALID_DRIVE, 0}, {"1", ERROR_INVALID_DRIVE, 0}};
  for (const Case& c : cases) {
    os2test::SetEnv("OS2_BOOTDRIVE", c.value);
    ULONG drive = 0;
    EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive), c.rc) << (c.value ? c.value : "unset");
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(drive, c.drive) << (c.value ? c.value : "unset");
    }
  }
  // The table's last value, "1", is still set here, yet these calls report range and size errors
  // because those are tested before the drive letter. Two elements leave room for a two-value
  // range, so its refusal cannot come from the size.
  ULONG v[2];
  EXPECT_EQ(DosQuerySysInfo(1, 1, v, sizeof v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE + 1, v, sizeof v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE - 1, v, sizeof v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, 3), ERROR_BUFFER_OVERFLOW);
}

}  // namespace

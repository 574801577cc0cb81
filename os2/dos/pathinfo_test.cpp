/*
 * Creates files and folders on the host, asks DosQueryPathInfo about them by OS/2 name, and
 * compares the FILESTATUS3 it fills. One test runs a table of names through result code, size and
 * attributes, then tries a wrong level and a short buffer. The other sets host times and reads
 * back the packed date fields.
 */
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "os2/dos/dos.h"
#include "tests/support/dos_machine.h"

namespace {

class PathInfoTest : public os2test::MachineTest {};

TEST_F(PathInfoTest, ExistsExactlyForFilesAndFolders) {
  std::filesystem::create_directories(C("NETWARE"));
  os2test::WriteHostFile(C("NETWARE/LSL.SYS"), std::string(1234, 'x'));
  os2test::WriteHostFile(C("RO.DAT"), "ro", 0444);
  struct Case {
    const char* name;
    APIRET rc;
    ULONG size;
    ULONG attr;
  } cases[] = {
      {"C:\\NETWARE\\LSL.SYS", NO_ERROR, 1234, FILE_NORMAL},
      {"c:\\netware\\lsl.sys", NO_ERROR, 1234, FILE_NORMAL},
      {"C:\\NETWARE\\\\LSL.SYS", NO_ERROR, 1234, FILE_NORMAL},  // an entry that ends in a backslash, joined
      {"C:\\RO.DAT", NO_ERROR, 2, FILE_READONLY},
      {"C:\\NETWARE", NO_ERROR, 0, FILE_DIRECTORY},
      {"C:", NO_ERROR, 0, FILE_DIRECTORY},
      {"C:\\NETWARE\\NET.CFG", ERROR_FILE_NOT_FOUND, 0, 0},
      {"C:\\OS2\\LSL.SYS", ERROR_PATH_NOT_FOUND, 0, 0},
      {"D:\\CONFIG.SYS", ERROR_INVALID_DRIVE, 0, 0},
  };
  for (const Case& c : cases) {
    FILESTATUS3 info{};
    EXPECT_EQ(DosQueryPathInfo(c.name, FIL_STANDARD, &info, sizeof info), c.rc) << c.name;
    // A failed query returns before it writes the buffer, so size and attr of such a row are never
    // compared.
    if (c.rc != NO_ERROR) continue;
    EXPECT_EQ(info.cbFile, c.size) << c.name;
    EXPECT_EQ(info.attrFile, c.attr) << c.name;
  }
  FILESTATUS3 info{};
  EXPECT_EQ(DosQueryPathInfo("C:\\RO.DAT", 2, &info, sizeof info), ERROR_INVALID_LEVEL);
  // One byte short is refused before the name is even looked up.
  EXPECT_EQ(DosQueryPathInfo("C:\\RO.DAT", FIL_STANDARD, &info, sizeof info - 1), ERROR_BUFFER_OVERFLOW);
}

TEST_F(PathInfoTest, DatesAreOs2Dates) {
  os2test::WriteHostFile(C("F"), "x");
  struct tm tm {};
  tm.tm_year = 2001 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 4;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  // Lets mktime decide on daylight saving, so that localtime_r gives the same hour back in the
  // local zone.
  tm.tm_isdst = -1;
  struct timeval tv[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimes(C("F").c_str(), tv), 0);
  FILESTATUS3 info{};
  ASSERT_EQ(DosQueryPathInfo("C:\\F", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  // Counted from 1980: tm_year 101 less 80.
  EXPECT_EQ(info.fdateLastWrite.year, 21);
  EXPECT_EQ(info.fdateLastWrite.month, 2);
  EXPECT_EQ(info.fdateLastWrite.day, 3);
  EXPECT_EQ(info.ftimeLastWrite.hours, 4);
  EXPECT_EQ(info.ftimeLastWrite.minutes, 5);
  // Units of two seconds: 7 / 2 gives 3, and the odd second is lost.
  EXPECT_EQ(info.ftimeLastWrite.twosecs, 3);

  struct timeval early[2] = {{0, 0}, {0, 0}};  // 1970: before OS/2's dates begin
  ASSERT_EQ(::utimes(C("F").c_str(), early), 0);
  ASSERT_EQ(DosQueryPathInfo("C:\\F", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  // Held at 1 January 1980, whose year field is 0.
  EXPECT_EQ(info.fdateLastWrite.year, 0);
  EXPECT_EQ(info.fdateLastWrite.month, 1);
  EXPECT_EQ(info.fdateLastWrite.day, 1);
}

}  // namespace

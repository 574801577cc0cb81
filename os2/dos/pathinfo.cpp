// DosQueryPathInfo: FIL_STANDARD information of a file or folder.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <string>

#include "os2/dos/dos.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names.h"
#include "os2/dos/trace.h"

namespace {

// The years of an FDATE, as struct tm counts them (from 1900): its seven bits count the years
// from 1980, so the last one is 2107.
constexpr int kFirstYear = 1980 - 1900;
constexpr int kLastYear = kFirstYear + 127;
// stat's st_blocks counts units of 512 bytes, whatever the file system's block size.
constexpr long long kStatBlockSize = 512;

// OS/2 dates run from 1980 to 2107 in local time; a time outside is held at the nearest end
// (its first second, or its last even second). Every value then fits its field.
void ToOs2Time(std::time_t t, FDATE& date, FTIME& time) {
  struct tm tm {};
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < kFirstYear) {
    tm = {};
    tm.tm_year = kFirstYear;
    tm.tm_mday = 1;
  } else if (tm.tm_year > kLastYear) {
    tm = {};
    tm.tm_year = kLastYear;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  date.year = static_cast<USHORT>(tm.tm_year - kFirstYear);
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.day = static_cast<USHORT>(tm.tm_mday);
  time.hours = static_cast<USHORT>(tm.tm_hour);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.twosecs = static_cast<USHORT>(tm.tm_sec / 2);
}

// A size in a ULONG field: held at the largest ULONG when it is larger.
ULONG Saturated(long long n) {
  constexpr long long kMax = std::numeric_limits<ULONG>::max();
  return n < 0 ? 0 : n > kMax ? static_cast<ULONG>(kMax) : static_cast<ULONG>(n);
}

APIRET QueryPathInfo(PCSZ name, ULONG level, PVOID buf, ULONG cb) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (buf == nullptr) return ERROR_INVALID_PARAMETER;
  if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  os2::Place place;
  APIRET rc = os2::Locate(name, place, os2::Last::kFollow);
  if (rc != NO_ERROR) return rc;
  if (!place.exists) return ERROR_FILE_NOT_FOUND;
  const struct stat& st = place.st;
  FILESTATUS3 info{};
  // The host keeps no creation time that stat reports; the last write stands in for it.
  ToOs2Time(st.st_mtime, info.fdateCreation, info.ftimeCreation);
  ToOs2Time(st.st_atime, info.fdateLastAccess, info.ftimeLastAccess);
  ToOs2Time(st.st_mtime, info.fdateLastWrite, info.ftimeLastWrite);
  bool folder = S_ISDIR(st.st_mode);
  info.cbFile = folder ? 0 : Saturated(st.st_size);
  info.cbFileAlloc = folder ? 0 : Saturated(static_cast<long long>(st.st_blocks) * kStatBlockSize);
  info.attrFile = (folder ? FILE_DIRECTORY : FILE_NORMAL) | (os2::IsReadOnlyMode(st.st_mode) ? FILE_READONLY : 0u);
  *static_cast<FILESTATUS3*>(buf) = info;
  return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  APIRET rc = QueryPathInfo(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf);
  if (os2::TraceEnabled()) {
    const FILESTATUS3* info = static_cast<const FILESTATUS3*>(pInfoBuf);
    os2::Trace("DosQueryPathInfo(%s, %u) = %u (size %u, attributes 0x%x)", os2::TraceText(pszPathName).c_str(),
               ulInfoLevel, rc, rc == NO_ERROR ? info->cbFile : 0u, rc == NO_ERROR ? info->attrFile : 0u);
  }
  return rc;
}

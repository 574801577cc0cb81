// DosQuerySysInfo: what the system tells a program (the boot drive).
#include <cstdlib>
#include <cstring>

#include "os2/dos/dos.h"
#include "os2/dos/trace.h"

namespace {

constexpr char kDefaultBootDrive = 'C';

APIRET QuerySysInfo(ULONG first, ULONG last, PVOID buf, ULONG cb) {
  // Past this check the range is exactly one value, so the size test below asks for a single
  // ULONG.
  if (first > last || first != QSV_BOOT_DRIVE || last != QSV_BOOT_DRIVE) return ERROR_INVALID_PARAMETER;
  if (buf == nullptr) return ERROR_INVALID_PARAMETER;
  if (cb < (last - first + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  const char* v = std::getenv("OS2_BOOTDRIVE");
  char letter = v == nullptr ? kDefaultBootDrive : v[0];
  // Only an unset variable selects the default; a set but empty one has length 0 and is refused
  // here, as is "D:".
  if (v != nullptr && (std::strlen(v) != 1)) return ERROR_INVALID_DRIVE;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
  // For example, "d" becomes 'D' and gives 4. The memcpy puts no alignment demand on the caller's
  // buffer.
  ULONG drive = static_cast<ULONG>(letter - 'A' + 1);  // 1 = A
  std::memcpy(buf, &drive, sizeof drive);
  return NO_ERROR;
}

}  // namespace

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  APIRET rc = QuerySysInfo(iStart, iLast, pBuf, cbBuf);
  if (os2::TraceEnabled()) {
    ULONG v = 0;
    // After a failure the buffer may be null or too short, so it is not read and the trace shows
    // 0.
    if (rc == NO_ERROR) std::memcpy(&v, pBuf, sizeof v);
    os2::Trace("DosQuerySysInfo(%u, %u, %u) = %u (%u)", iStart, iLast, cbBuf, rc, v);
  }
  return rc;
}

// search: the installation exit that tells the host where the NetWare client keeps LSL.SYS,
// the directory where NET.CFG belongs. It looks through the PATH statement of CONFIG.SYS,
// falls back on the host's file directory QIPIFILEDIR, publishes the result as NETCFGDIR and
// appends a short trace of the run to KVRADTRC.DBG in the current directory.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/path.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/pm/pm.h"

namespace {

const char kSource[] = "locpath";

const char kWarning[] =
    "WARNING :   The directory path of LSL.SYS Device Driver could not be located.\n"
    "This file is copied in the Kovrad Wireless LAN installation directory ";

// Appends one line to the trace file, opened and closed around each line so that a run cut
// short leaves every line written so far. A trace file that cannot be opened is passed over.
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceLine(const char* format, ...) {
  std::FILE* StreamTrace = os2_fopen("KVRADTRC.DBG", "a+");
  if (!StreamTrace) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(StreamTrace, format, args);
  va_end(args);
  std::fclose(StreamTrace);
}

void RemoveTrailingBackslash(char* dir) {
  std::size_t n = std::strlen(dir);
  if (n > 0 && dir[n - 1] == '\\') dir[n - 1] = '\0';
}

}  // namespace

int main() {
  int rc = 0;
  char directory[1025];

  HAB hab = WinInitialize(0);
  HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
  if (!hab || !hmq) {
    if (hab) WinTerminate(hab);
    TraceLine(" Exit routine RC : %d %s %d \n\n", 1, kSource, 239);
    return 1;
  }

  ULONG owner = getowner();

  std::memset(directory, 0, sizeof directory);
  LONG netcfg_missing = 0;
  SearchNET_CFG(directory, &netcfg_missing);
  RemoveTrailingBackslash(directory);

  if (directory[0] == '\0') {
    ULONG size = sizeof directory;
    int found = getvar("QIPIFILEDIR", directory, &size);
    if (!found || directory[size - 1] != '\0') {
      // No directory at all. A value that did not fit is not a directory: what is published
      // below is the empty text, as for a missing variable.
      rc = 1;
      directory[0] = '\0';
      TraceLine(" Internal process error : %s %d \n", kSource, 165);
      WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "FATAL ERROR:   Current process is cancelled.", "System error", 0,
                    MB_OK | MB_ERROR | MB_MOVEABLE);
      if (owner != 0) WinPostMsg(owner, WM_COMMAND, MPFROMLONG(602), MPFROMLONG(0));
    } else {
      RemoveTrailingBackslash(directory);
      PVOID text = nullptr;
      ULONG length = static_cast<ULONG>(std::strlen(kWarning) + std::strlen(directory) + 2);
      if (DosAllocMem(&text, length, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
        TraceLine(" Memory allocation error : %s %d \n", kSource, 214);
      } else {
        std::snprintf(static_cast<char*>(text), length, "%s%s\\", kWarning, directory);
        TraceLine(" LSL.SYS path : %s %s %d \n", directory, kSource, 199);
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, static_cast<char*>(text), "Warning", 0,
                      MB_OK | MB_WARNING | MB_MOVEABLE);
        DosFreeMem(text);
      }
    }
  }

  TraceLine(" LSL.SYS path : %s %s %d \n", directory, kSource, 221);
  putvar("NETCFGDIR", directory);

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);

  TraceLine(" Exit routine RC : %d %s %d \n\n", rc, kSource, 239);
  return rc;
}

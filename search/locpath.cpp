// search: the installation exit that tells the host where the NetWare client keeps LSL.SYS,
// the directory where NET.CFG belongs. It looks through the PATH statement of CONFIG.SYS,
// falls back on the host's file directory QIPIFILEDIR, publishes the result as NETCFGDIR and
// appends a short trace of the run to KVRADTRC.DBG in the current directory.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/exit_contract.h"
#include "common/path.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "os2/pm/pm.h"

namespace {

// The trace file KVRADTRC.DBG. Its lines are part of its format, which whoever reads the
// traces of installations relies on: each line names the source "locpath" and a tag, the
// number that tells which step wrote it; a run ends with an empty line.
const char* const kTraceFile = KV_TRACE_FILE;
const char kSource[] = "locpath";
constexpr int kTagNoDirectory = 165;  // " Internal process error : locpath 165 "
constexpr int kTagFromFileDir = 199;  // " LSL.SYS path : DIR locpath 199 ", from QIPIFILEDIR
constexpr int kTagNoMemory = 214;     // " Memory allocation error : locpath 214 "
constexpr int kTagPublished = 221;    // " LSL.SYS path : DIR locpath 221 ", what is published
constexpr int kTagReturnCode = 239;   // " Exit routine RC : RC locpath 239 ", and the empty line

const char kFatalTitle[] = "System error";
const char kFatal[] = "FATAL ERROR:   Current process is cancelled.";
const char kWarningTitle[] = "Warning";
const char kWarning[] =
    "WARNING :   The directory path of LSL.SYS Device Driver could not be located.\n"
    "This file is copied in the Kovrad Wireless LAN installation directory ";

// Appends one line to the trace file, opened and closed around each line so that a run cut
// short leaves every line written so far. A trace file that cannot be opened is passed over.
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceLine(const char* format, ...) {
  std::FILE* StreamTrace = os2_fopen(kTraceFile, "a+");
  if (!StreamTrace) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(StreamTrace, format, args);
  va_end(args);
  std::fclose(StreamTrace);
}

void TraceReturnCode(int rc) { TraceLine(" Exit routine RC : %d %s %d \n\n", rc, kSource, kTagReturnCode); }

}  // namespace

int main() {
  int rc = 0;
  char directory[KV_DIRECTORY_SIZE];

  HAB hab = WinInitialize(0);
  HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
  if (!hab || !hmq) {
    if (hab) WinTerminate(hab);
    TraceReturnCode(1);
    return 1;
  }

  ULONG owner = getowner();

  switch (PHR_FindNetCfgDirectory(directory, nullptr)) {
    case PHR_NETCFG_NOWHERE:
      // A QIPIFILEDIR value that did not fit is no directory either: what is published below
      // is the empty text, as for a missing variable.
      rc = 1;
      TraceLine(" Internal process error : %s %d \n", kSource, kTagNoDirectory);
      WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kFatal, kFatalTitle, 0, KV_STYLE_ERROR);
      if (owner != 0) {
        WinPostMsg(owner, WM_COMMAND, MPFROMLONG(KV_CMD_EXIT_FAILED), MPFROMLONG(0));
      }
      break;
    case PHR_NETCFG_FROM_FILEDIR: {
      PVOID text = nullptr;  // the warning, the directory, a backslash and the terminator
      ULONG length = static_cast<ULONG>(std::strlen(kWarning) + std::strlen(directory) + 2);
      if (DosAllocMem(&text, length, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
        TraceLine(" Memory allocation error : %s %d \n", kSource, kTagNoMemory);
      } else {
        std::snprintf(static_cast<char*>(text), length, "%s%s\\", kWarning, directory);
        TraceLine(" LSL.SYS path : %s %s %d \n", directory, kSource, kTagFromFileDir);
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, static_cast<char*>(text), kWarningTitle, 0,
                      KV_STYLE_WARNING);
        DosFreeMem(text);
      }
      break;
    }
    default:
      break;  // found through CONFIG.SYS: nothing to say
  }

  TraceLine(" LSL.SYS path : %s %s %d \n", directory, kSource, kTagPublished);
  putvar(KV_VAR_NETCFGDIR, directory);

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);

  TraceReturnCode(rc);
  return rc;
}

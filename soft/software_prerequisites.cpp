// SoftMandaPrereq: where NET.CFG lives, creating it when it is missing, the countries table,
// and the adapter section of an existing NET.CFG, before dialog 7100 fills its controls.

#include <cstdio>
#include <cstring>

#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "common/path.h"
#include "common/vars.h"
#include "exitframe/prereq.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "soft/software_exit.h"

char NetPath[KV_DIRECTORY_SIZE];
int NetCfgCreation = 0;
char ExitCountryFile[16] = "a:\\kvradcty.dat";
char FylPath[16] = "a:\\kvradfyl.dat";
FqcyInfo FqData;

namespace {

const char kCannotCreate[] = "Fatal Error: NET.CFG cannot be created. ";
const char kWillCreate[] =
    "The installation program did not find the NET.CFG file. This file will be created.\n";

void Error(HWND hwnd, const char* text) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, KV_TITLE_ERROR, 0, KV_STYLE_ERROR);
}

// Creates the empty NET.CFG of a run that found none. Returns false after the fatal message.
// The file is created only where no file of that name exists: a NET.CFG that is there but
// could not be opened for reading is never emptied.
bool CreateNetCfg(HWND hwnd, const char* path) {
  std::strcpy(IUCFG_param.compression, "yes");
  NetCfgCreation = 1;
  WinMessageBox(HWND_DESKTOP, hwnd, kWillCreate, KV_TITLE_INFORMATION, 0, KV_STYLE_INFORMATION);
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
  if (rc != NO_ERROR) {
    Error(hwnd, kCannotCreate);
    return false;
  }
  DosClose(file);
  return true;
}

}  // namespace

void SoftNetFilePath(const char* fileName, char* path) {
  std::snprintf(path, SOFT_FILE_PATH_SIZE, "%s\\%s", NetPath, fileName);
}

void SoftApplySessionDrive(char* path) {
  // Capacity 2: one character and its terminator. A longer value such as "EF" comes back cut,
  // without a terminator, which is why only its first byte is ever looked at.
  char session[KV_SESSION_SIZE] = {};
  ULONG size = sizeof session;
  if (getvar(KV_VAR_SESSION, session, &size) == 1 && size > 0 && session[0] != '\0') {
    path[0] = session[0];
  }
}

int SoftMandaPrereq(HWND hwnd) {
  char netCfg[SOFT_FILE_PATH_SIZE];

  // 1, 2. The directory of LSL.SYS according to CONFIG.SYS, else the host's file directory.
  LONG netcfgMissing = 0;
  const int source = PHR_FindNetCfgDirectory(NetPath, &netcfgMissing);
  if (source == PHR_NETCFG_NOWHERE) {
    Error(hwnd, kCannotCreate);
    return 0;
  }
  SoftNetFilePath("NET.CFG", netCfg);
  if (source == PHR_NETCFG_FROM_FILEDIR) {
    // 2.3. NET.CFG in the host's file directory, created when it is not there.
    std::FILE* existing = os2_fopen(netCfg, "r");
    if (existing) {
      std::fclose(existing);
    } else if (!CreateNetCfg(hwnd, netCfg)) {
      return 0;
    }
  } else if (netcfgMissing == 1 && !CreateNetCfg(hwnd, netCfg)) {
    // 3. LSL.SYS found, but no NET.CFG beside it.
    return 0;
  }

  // 5. Tell the host where NET.CFG is; the outcome does not change the course.
  putvar(KV_VAR_NETCFGDIR, NetPath);

  // 6, 7. The countries file of the installation source.
  SoftApplySessionDrive(ExitCountryFile);
  if (!DialogExitReadCountries(hwnd, ExitCountryFile)) return 0;

  // 8. A NET.CFG that existed before this run: its lines and its adapter section.
  if (NetCfgCreation == 0) {
    std::strcpy(IUCFG_param.compression, "yes");
    std::FILE* file = DialogExitReadNetCfg(hwnd, netCfg);
    if (!file) return 0;
    // No complete adapter section is no failure: the record keeps its initial values.
    IUCFG_GetParamFromList(IUCFG_net, &IUCFG_beginParam, &IUCFG_endParam, &IUCFG_param,
                           &IUCFG_paramRef, &IUCFG_fqcyData);
    IUMSG_TransFrameTypeFromEng(DD_Type);
    IUMSG_TransMobilityTypeFromEng(IUCFG_param.mobility);
    std::fclose(file);
  }
  return 1;
}

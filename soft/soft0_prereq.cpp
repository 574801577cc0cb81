// SoftMandaPrereq: where NET.CFG lives, creating it when it is missing, the countries table,
// and the adapter section of an existing NET.CFG, before dialog 7100 fills its controls.

#include <cstdio>
#include <cstring>

#include "common/iureuse.h"
#include "common/path.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "os2/dos/dos.h"
#include "soft/soft0.h"

char NetPath[SOFT_DIR_SIZE];
int NetCfgCreation = 0;
char ExitCountryFile[16] = "a:\\kvradcty.dat";
char FylPath[16] = "a:\\kvradfyl.dat";
FqcyInfo FqData;

namespace {

const char kErrorTitle[] = "Installation Error";
const char kInformationTitle[] = "Installation Information";
const ULONG kErrorStyle = MB_OK | MB_ERROR | MB_MOVEABLE;
const ULONG kInformationStyle = MB_OK | MB_INFORMATION | MB_MOVEABLE;

const char kCannotCreate[] = "Fatal Error: NET.CFG cannot be created. ";
const char kWillCreate[] =
    "The installation program did not find the NET.CFG file. This file will be created.\n";
const char kNoCountries[] =
    "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory.";
const char kCannotOpen[] = "Fatal Error: NET.CFG cannot be opened.";
const char kSyntaxError[] = "Fatal Error: Syntax error found in NET.CFG.";

void Message(HWND hwnd, const char* text, const char* title, ULONG style) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, title, 0, style);
}

void RemoveTrailingBackslash(char* dir) {
  std::size_t n = std::strlen(dir);
  if (n > 0 && dir[n - 1] == '\\') dir[n - 1] = '\0';
}

// Creates the empty NET.CFG of a run that found none. Returns false after the fatal message.
// The file is created only where no file of that name exists: a NET.CFG that is there but
// could not be opened for reading is never emptied.
bool CreateNetCfg(HWND hwnd, const char* path) {
  std::strcpy(IUCFG_param.compression, "yes");
  NetCfgCreation = 1;
  Message(hwnd, kWillCreate, kInformationTitle, kInformationStyle);
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
  if (rc != NO_ERROR) {
    Message(hwnd, kCannotCreate, kErrorTitle, kErrorStyle);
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
  char session[2] = {0, 0};
  ULONG size = sizeof session;
  if (getvar("QIPISESSION", session, &size) == 1 && size > 0 && session[0] != '\0') {
    path[0] = session[0];
  }
}

int SoftMandaPrereq(HWND hwnd) {
  char netCfg[SOFT_FILE_PATH_SIZE];

  // 1. The directory of LSL.SYS according to CONFIG.SYS.
  std::memset(NetPath, 0, sizeof NetPath);
  LONG netcfgMissing = 0;
  SearchNET_CFG(NetPath, &netcfgMissing);
  RemoveTrailingBackslash(NetPath);

  if (NetPath[0] == '\0') {
    // 2. Else the host's file directory; a value that did not fit is no directory.
    ULONG size = sizeof NetPath;
    int found = getvar("QIPIFILEDIR", NetPath, &size);
    if (found == 0 || size == 0 || NetPath[size - 1] != '\0') {
      NetPath[0] = '\0';
      Message(hwnd, kCannotCreate, kErrorTitle, kErrorStyle);
      return 0;
    }
    RemoveTrailingBackslash(NetPath);
    SoftNetFilePath("NET.CFG", netCfg);
    std::FILE* existing = os2_fopen(netCfg, "r");
    if (existing) {
      std::fclose(existing);
    } else if (!CreateNetCfg(hwnd, netCfg)) {
      return 0;
    }
  } else {
    // 3. LSL.SYS found, but no NET.CFG beside it.
    SoftNetFilePath("NET.CFG", netCfg);
    if (netcfgMissing == 1 && !CreateNetCfg(hwnd, netCfg)) return 0;
  }

  // 5. Tell the host where NET.CFG is; the outcome does not change the course.
  putvar("NETCFGDIR", NetPath);

  // 6, 7. The countries file of the installation source.
  SoftApplySessionDrive(ExitCountryFile);
  if (IUCFG_ReadCountriesFile(ExitCountryFile, IUCFG_countries, &IUCFG_countriesNb) != 0) {
    Message(hwnd, kNoCountries, kErrorTitle, kErrorStyle);
    return 0;
  }

  // 8. A NET.CFG that existed before this run: its lines and its adapter section.
  if (NetCfgCreation == 0) {
    std::strcpy(IUCFG_param.compression, "yes");
    std::FILE* file = os2_fopen(netCfg, "r");
    if (!file) {
      Message(hwnd, kCannotOpen, kErrorTitle, kErrorStyle);
      return 0;
    }
    if (IUCFG_ReadFileToList(netCfg, &IUCFG_net) != 0) {
      Message(hwnd, kSyntaxError, kErrorTitle, kErrorStyle);
      std::fclose(file);
      return 0;
    }
    // No complete adapter section is no failure: the record keeps its initial values.
    IUCFG_GetParamFromList(IUCFG_net, &IUCFG_beginParam, &IUCFG_endParam, &IUCFG_param,
                           &IUCFG_paramRef, &IUCFG_fqcyData);
    IUMSG_TransFrameTypeFromEng(DD_Type);
    IUMSG_TransMobilityTypeFromEng(IUCFG_param.mobility);
    std::fclose(file);
  }
  return 1;
}

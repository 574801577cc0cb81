// SecuMandaPrereq and SecuPrereq: where NET.CFG is, the countries table and the complete
// adapter section that kvsoft wrote, and the adapter's address from the address file, before
// dialog 8300 fills its controls.

#include <cstdio>
#include <cstring>

#include "common/exit_contract.h"
#include "common/path.h"
#include "exitframe/prereq.h"
#include "os2/dos/crt.h"
#include "secu/security_exit.h"

char NetPath[KV_DIRECTORY_SIZE];
char FylPath[16] = "a:\\kvradfyl.dat";
char ExitCountryFile[16] = "a:\\kvradcty.dat";
char UAA[2 * SECU_UAA_BYTES + 1];
const char SecuAddressFile[] = "c:\\kvradvpd.dat";
FqcyInfo FqData;
int DataMasking;

namespace {

constexpr char kMsgNoNetCfg[] =
    "The installation program can not find the NET.CFG file. Install Workstation Software for "
    "NetWare Base before installing Workstation Security for NetWare Base.";
constexpr char kMsgNoSection[] =
    "The installation program can not find a full Wireless section in the NET.CFG. Install "
    "Workstation Software for NetWare Base before installing Workstation Security For NetWare "
    "Base.";
constexpr char kMsgNoUAA[] =
    "The installation program can not find the Universally Administered Address (UAA). Restart "
    "your workstation before trying to install Workstation Security for Base.";
constexpr char kMsgBadUAA[] =
    "Incorrect Universally Administered Address (UAA) in C:\\KVRADVPD.DAT. It must be 12 "
    "hexadecimal characters (0 through 9 and A through F)";

void Error(HWND hwnd, const char* text) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, KV_TITLE_ERROR, 0, KV_STYLE_ERROR);
}

}  // namespace

void SecuJoinPath(char* out, const char* dir, const char* name) {
  std::snprintf(out, SECU_FILE_PATH_SIZE, "%s\\%s", dir, name);
}

void SecuFormatUAA(const unsigned char bytes[SECU_UAA_BYTES], char out[2 * SECU_UAA_BYTES + 1]) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < SECU_UAA_BYTES; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * SECU_UAA_BYTES] = '\0';
}

int SecuMandaPrereq(HWND hwnd) {
  // kvsecu never creates NET.CFG: the netcfg_missing flag is not used.
  const int source = PHR_FindNetCfgDirectory(NetPath, nullptr);
  if (source == PHR_NETCFG_NOWHERE) return 0;  // without a message
  char cfg[SECU_FILE_PATH_SIZE];
  SecuJoinPath(cfg, NetPath, "NET.CFG");
  if (source == PHR_NETCFG_FROM_FILEDIR) {
    // NET.CFG must already be in the host's file directory.
    std::FILE* probe = os2_fopen(cfg, "r");
    if (!probe) {
      Error(hwnd, kMsgNoNetCfg);
      return 0;
    }
    std::fclose(probe);
  }

  if (!DialogExitReadCountries(hwnd, ExitCountryFile)) return 0;

  std::FILE* file = DialogExitReadNetCfg(hwnd, cfg);
  if (!file) return 0;
  if (IUCFG_GetParamFromList(IUCFG_net, &IUCFG_beginParam, &IUCFG_endParam, &IUCFG_param,
                             &IUCFG_paramRef, &IUCFG_fqcyData) == -1) {
    Error(hwnd, kMsgNoSection);
    std::fclose(file);
    return 0;
  }
  std::fclose(file);
  return 1;
}

void SecuPrereq(HWND hwnd) {
  std::memset(UAA, 0, sizeof UAA);
  std::FILE* file = os2_fopen(SecuAddressFile, "rb");
  if (!file) {
    WinMessageBox(HWND_DESKTOP, hwnd, kMsgNoUAA, KV_TITLE_INFORMATION, 0, KV_STYLE_INFORMATION);
    return;
  }
  unsigned char bytes[SECU_UAA_BYTES];
  if (std::fread(bytes, 1, sizeof bytes, file) < sizeof bytes) {
    // The information icon under a warning title, as the exit always showed it.
    WinMessageBox(HWND_DESKTOP, hwnd, kMsgBadUAA, KV_TITLE_WARNING, 0, KV_STYLE_INFORMATION);
    std::memset(UAA, 0, sizeof UAA);
    std::fclose(file);
    return;
  }
  SecuFormatUAA(bytes, UAA);
  std::fclose(file);
}

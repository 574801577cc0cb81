/*
 * Drives the security dialog that checks a workstation code and writes it, with the data-masking
 * choice, into an existing NET.CFG. At WM_INITDLG, SecuMandaPrereq locates and parses NET.CFG, and
 * SecuPrereq reads the adapter address. Both leave their results in globals: NetPath, UAA and the
 * IUCFG_ list, record and line references. OK later works from those globals, so it depends on a
 * successful initialisation. The dialog ends with 0 after the rewrite and with 1 on cancel, close
 * or a fatal failure, while a rejected code leaves it open.
 */
#include "secu/secu0.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/path.h"
#include "common/vars.h"
#include "os2/dos/crt.h"
#include "secu/backup.h"

// Empty means that no directory was found. It is kept without a trailing backslash because
// JoinPath adds one.
char NetPath[SECU_DIR_SIZE];
// The 15 characters and the terminator fill the array exactly, as in ExitCountryFile below.
char FylPath[16] = "a:\\kvradfyl.dat";
char ExitCountryFile[16] = "a:\\kvradcty.dat";
char UAA[13];
const char SecuAddressFile[] = "c:\\kvradvpd.dat";
FqcyInfo FqData;
int DataMasking;

namespace {

// The security code that marks "no code set yet"; kvsoft writes it into a new section.
constexpr char kPlaceholderCode[] = "000000000000000000";
// Serves both as the typing limit of the entry field and as the exact length that CodeForm
// demands.
constexpr std::size_t kCodeLength = 18;

// A directory, a backslash and an 8.3 file name.
constexpr std::size_t kPathSize = SECU_DIR_SIZE + 16;

constexpr ULONG kStyleError = MB_OK | MB_ERROR | MB_MOVEABLE;              // 16448
constexpr ULONG kStyleWarning = MB_OK | MB_WARNING | MB_MOVEABLE;          // 16416
constexpr ULONG kStyleInformation = MB_OK | MB_INFORMATION | MB_MOVEABLE;  // 16432

constexpr char kTitleError[] = "Installation Error";
constexpr char kTitleWarning[] = "Installation Warning";
constexpr char kTitleInformation[] = "Installation Information";

constexpr char kMsgNoNetCfg[] =
    "The installation program can not find the NET.CFG file. Install Workstation Software for "
    "NetWare Base before installing Workstation Security for NetWare Base.";
constexpr char kMsgCountries[] =
    "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory.";
constexpr char kMsgCannotOpen[] = "Fatal Error: NET.CFG cannot be opened.";
constexpr char kMsgSyntax[] = "Fatal Error: Syntax error found in NET.CFG.";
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
constexpr char kMsgBadName[] =
    "Bad Workstation Name in NET.CFG. Re-install the Workstation Software for NetWare Base.";
constexpr char kMsgCodeForm[] =
    "Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F).";
constexpr char kMsgCodeWrong[] = "Workstation Security Code is incorrect. Please check and try again.";
constexpr char kMsgFrequencies[] =
    "Fatal Error: Impossible to read KVRADFYL.DAT in the Kovrad Wireless LAN directory.";
constexpr char kMsgUpdate[] =
    "The installation program will update your NET.CFG file. Your current NET.CFG will be copied "
    "to NET.KVR.";
constexpr char kMsgKvrRemove[] = "Fatal Error: NET.KVR cannot be removed.";
constexpr char kMsgCfgRename[] = "Fatal Error: NET.CFG cannot be renamed to NET.KVR.";
constexpr char kMsgHelpError[] = "Help error!";

void Message(HWND hwnd, const char* text, const char* title, ULONG style) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, title, 0, style);
}

// Removes one trailing backslash.
void StripBackslash(char* dir) {
  // "C:\" becomes "C:", which JoinPath turns into "C:\NET.CFG". The length test keeps an empty
  // string from being indexed at -1.
  std::size_t n = std::strlen(dir);
  if (n > 0 && dir[n - 1] == '\\') dir[n - 1] = '\0';
}

// dir + "\" + name into out (kPathSize bytes).
void JoinPath(char* out, const char* dir, const char* name) {
  std::snprintf(out, kPathSize, "%s\\%s", dir, name);
}

// A workstation name the dialog can show: 5 to 8 letters and digits.
bool GoodName(const char* name) {
  std::size_t n = std::strlen(name);
  return n >= 5 && n <= 8 && IUUTI_StrIsAlphanum(name) == 1;
}

// 18 hexadecimal digits, the form of a security code (checksum not looked at).
bool CodeForm(const char* code) {
  return std::strlen(code) == kCodeLength && IUUTI_StrIsHexa(code) == 1;
}

// The numeric value of a country_code text: its leading decimal digits, 0 when there are none.
// Clamped to the 32-bit range instead of overflowing.
int CountryNumber(const char* text) {
  // The sum is 64 bits wide, so a value still within range can take one more digit before the
  // test. "33abc" gives 33, and "2147483648" is clamped to 2147483647.
  long long v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(v);
}

// field must be a whole IUCFG_TEXT_SIZE buffer; longer text is cut and still terminated.
void SetText(char* field, const char* text) {
  std::snprintf(field, IUCFG_TEXT_SIZE, "%s", text);
}

void Focus(HWND hwnd, ULONG id) { WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, id)); }

void InitDialog(HWND hwnd) {
  // The record is reset before SecuMandaPrereq fills it from NET.CFG; the other order would
  // discard what was read.
  IUCFG_InitParam(&IUCFG_param);
  if (SecuMandaPrereq(hwnd) != 1) {
    WinDismissDlg(hwnd, 1);
    return;
  }
  SecuPrereq(hwnd);
  if (UAA[0] != '\0') WinSetDlgItemText(hwnd, SECU_UAA, UAA);

  if (GoodName(IUCFG_param.station_name)) {
    WinSetDlgItemText(hwnd, SECU_STATION, IUCFG_param.station_name);
  } else {
    // A bad name is only reported: the dialog stays open and the name field is left unset.
    Message(hwnd, kMsgBadName, kTitleInformation, kStyleInformation);
  }

  WinSendDlgItemMsg(hwnd, SECU_CODE, EM_SETTEXTLIMIT, MPFROMSHORT(kCodeLength), MPVOID);

  const char* code = IUCFG_param.encoded_name;
  if (CodeForm(code) && std::strcmp(code, kPlaceholderCode) != 0) {
    // The field is unreadable: the code is offered masked, so that OK without typing keeps it.
    if (IUUTI_CheckCodeCRC(code) == 1) WinSetDlgItemText(hwnd, SECU_CODE, code);
    // Any stored value other than "encr" clears the check box.
    bool encr = std::strcmp(IUCFG_param.data_masking, "encr") == 0;
    WinSendDlgItemMsg(hwnd, SECU_MASKING, BM_SETCHECK, MPFROMSHORT(encr ? 1 : 0), MPVOID);
  } else {
    // Without a usable stored code, masking is preset to on, whatever NET.CFG said.
    SetText(IUCFG_param.data_masking, "encr");
    WinSendDlgItemMsg(hwnd, SECU_MASKING, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
  }
  Focus(hwnd, SECU_CODE);
}

// OK: check the code, then rewrite NET.CFG with the previous file kept as NET.KVR.
void Confirm(HWND hwnd) {
  DataMasking = LONGFROMMR(WinSendDlgItemMsg(hwnd, SECU_MASKING, BM_QUERYCHECK, MPVOID, MPVOID)) == 1 ? 1 : 0;
  SetText(IUCFG_param.data_masking, DataMasking ? "encr" : "auth");

  // The typed text goes straight into the record, even if it is then rejected; the next OK reads
  // the field afresh.
  WinQueryDlgItemText(hwnd, SECU_CODE, IUCFG_TEXT_SIZE, IUCFG_param.encoded_name);
  IUCFG_param.encoded_name[IUCFG_TEXT_SIZE - 1] = '\0';
  if (!CodeForm(IUCFG_param.encoded_name)) {
    Message(hwnd, kMsgCodeForm, kTitleWarning, kStyleWarning);
    Focus(hwnd, SECU_CODE);
    return;
  }
  if (IUUTI_CheckCodeCRC(IUCFG_param.encoded_name) != 1) {
    Message(hwnd, kMsgCodeWrong, kTitleWarning, kStyleWarning);
    Focus(hwnd, SECU_CODE);
    return;
  }

  // The country comes from the NET.CFG section read at initialisation. This lookup precedes any
  // change on disk, so a failure here leaves NET.CFG and NET.KVR as they were.
  if (IUCFG_GetFqcyInfo(FylPath, CountryNumber(IUCFG_param.country_code), &FqData) != 0) {
    Message(hwnd, kMsgFrequencies, kTitleError, kStyleError);
    WinDismissDlg(hwnd, 1);
    return;
  }

  char cfg[kPathSize], kvr[kPathSize];
  JoinPath(cfg, NetPath, "NET.CFG");
  JoinPath(kvr, NetPath, "NET.KVR");

  Message(hwnd, kMsgUpdate, kTitleInformation, kStyleInformation);

  // An old NET.KVR that can be opened is removed first; the backup never replaces a file.
  if (std::FILE* old = os2_fopen(kvr, "r")) {
    std::fclose(old);
    if (os2_remove(kvr) != 0) {
      Message(hwnd, kMsgKvrRemove, kTitleError, kStyleError);
      WinDismissDlg(hwnd, 1);
      return;
    }
  }

  // Records how the old file was kept, so that the restore or finish step below can match it.
  SecuBackup backup;
  if (SecuKeepBackup(cfg, kvr, &backup) != 0) {
    Message(hwnd, kMsgCfgRename, kTitleError, kStyleError);
    WinDismissDlg(hwnd, 1);
    return;
  }

  // The list is updated first, and the file is written only if that worked. Either failure comes
  // after the backup was made, so both must go through SecuRestoreBackup.
  if (IUCFG_PutParamInList(&IUCFG_param, &IUCFG_paramRef, &FqData, &IUCFG_net, IUCFG_beginParam) == -1 ||
      IUCFG_WriteListToFile(IUCFG_net, cfg) == -1) {
    SecuRestoreBackup(cfg, kvr, backup);
    WinDismissDlg(hwnd, 1);
    return;
  }
  SecuFinishBackup(cfg, kvr, backup);
  WinDismissDlg(hwnd, 0);
}

}  // namespace

void SecuFormatUAA(const unsigned char bytes[6], char out[13]) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Each byte gives two digits, high half first: 0x4F puts '4' at 2 * i and 'F' at 2 * i + 1. The
  // last byte fills positions 10 and 11, leaving 12 for the terminator.
  for (int i = 0; i < 6; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[12] = '\0';
}

int SecuMandaPrereq(HWND hwnd) {
  // Cleared first, so that an empty string after the search means nothing was found and selects
  // the QIPIFILEDIR fallback.
  std::memset(NetPath, 0, sizeof NetPath);
  LONG netcfgMissing = 0;  // kvsecu never creates NET.CFG: the flag is not used
  SearchNET_CFG(NetPath, &netcfgMissing);
  NetPath[SECU_DIR_SIZE - 1] = '\0';
  StripBackslash(NetPath);

  char cfg[kPathSize];
  if (NetPath[0] == '\0') {
    // Passed in as the buffer's capacity and checked afterwards as the value's length including
    // its terminator, which is why the last byte is looked at.
    ULONG size = SECU_DIR_SIZE;
    // A value that did not fit comes back without its terminator: it is no directory.
    if (getvar("QIPIFILEDIR", NetPath, &size) != 1 || size == 0 || size > SECU_DIR_SIZE ||
        NetPath[size - 1] != '\0') {
      NetPath[0] = '\0';
      return 0;
    }
    StripBackslash(NetPath);
    JoinPath(cfg, NetPath, "NET.CFG");
    // Only the fallback directory is probed, so that a missing NET.CFG there gets its own message
    // instead of the general "cannot be opened".
    std::FILE* probe = os2_fopen(cfg, "r");
    if (!probe) {
      Message(hwnd, kMsgNoNetCfg, kTitleError, kStyleError);
      return 0;
    }
    std::fclose(probe);
  }

  if (IUCFG_ReadCountriesFile(ExitCountryFile, IUCFG_countries, &IUCFG_countriesNb) != 0) {
    Message(hwnd, kMsgCountries, kTitleError, kStyleError);
    return 0;
  }

  JoinPath(cfg, NetPath, "NET.CFG");
  // This open separates an unreadable file from a syntax error, since the list reader takes the
  // path, not this handle. Each return below must close it.
  std::FILE* file = os2_fopen(cfg, "r");
  if (!file) {
    Message(hwnd, kMsgCannotOpen, kTitleError, kStyleError);
    return 0;
  }
  if (IUCFG_ReadFileToList(cfg, &IUCFG_net) != 0) {
    Message(hwnd, kMsgSyntax, kTitleError, kStyleError);
    std::fclose(file);
    return 0;
  }
  if (IUCFG_GetParamFromList(IUCFG_net, &IUCFG_beginParam, &IUCFG_endParam, &IUCFG_param,
                             &IUCFG_paramRef, &IUCFG_fqcyData) == -1) {
    Message(hwnd, kMsgNoSection, kTitleError, kStyleError);
    std::fclose(file);
    return 0;
  }
  std::fclose(file);
  return 1;
}

void SecuPrereq(HWND hwnd) {
  // Cleared before the open, so a missing file leaves UAA empty and InitDialog skips the field.
  std::memset(UAA, 0, sizeof UAA);
  // Binary mode, because the address is raw bytes that text translation could alter.
  std::FILE* file = os2_fopen(SecuAddressFile, "rb");
  if (!file) {
    Message(hwnd, kMsgNoUAA, kTitleInformation, kStyleInformation);
    return;
  }
  unsigned char bytes[6];
  // A file of 5 bytes is refused; in a longer one only the first 6 count.
  if (std::fread(bytes, 1, sizeof bytes, file) < sizeof bytes) {
    // The information icon under a warning title, as the exit always showed it.
    Message(hwnd, kMsgBadUAA, kTitleWarning, kStyleInformation);
    std::memset(UAA, 0, sizeof UAA);
    std::fclose(file);
    return;
  }
  SecuFormatUAA(bytes, UAA);
  std::fclose(file);
}

MRESULT SecuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd);
      return MRFROMLONG(0);
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SECU_OK:
          Confirm(hwnd);
          // Returns without the default procedure, which would dismiss the dialog on WM_COMMAND
          // even after a rejected code.
          return MRFROMLONG(0);
        case SECU_CANCEL:
        // Presentation Manager sends DID_CANCEL for the Esc key, so Esc acts like the Cancel
        // button.
        case DID_CANCEL:
          WinDismissDlg(hwnd, 1);
          return MRFROMLONG(0);
        default:
          break;
      }
      break;
    case WM_CLOSE:
      WinDismissDlg(hwnd, 1);
      return MRFROMLONG(0);
    case HM_ERROR:
      Message(hwnd, kMsgHelpError, kTitleError, kStyleError);
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

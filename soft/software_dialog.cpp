// SoftDlgProc: the software parameters dialog 7100. Fills the controls from the parameter
// record, checks the user's entries on OK and writes them as the adapter section of NET.CFG.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codeline.h"
#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "common/name_rule.h"
#include "exitframe/rewrite.h"
#include "os2/dos/crt.h"
#include "os2/help/help.h"
#include "soft/software_exit.h"

namespace {

const char kBadNetworkName[] = "Network Name must be 5 to 8 alphanumeric characters without space.";
const char kBadStationName[] =
    "Workstation Name must be 5 to 8 alphanumeric characters without space.";
const char kNoCountry[] = "Country Type is mandatory.";
const char kNoBaseType[] = "Base type is a mandatory parameter";
const char kBadLaa[] = "LAA parameter is not valid";
const char kCannotBackUp[] = "Fatal Error: NET.CFG cannot be copied to NET.KVR.";

// The text limits of the entry fields: the longest name, an address of 12 hexadecimal digits.
const USHORT kNameLimit = KV_NAME_LONGEST;
const USHORT kLaaLength = 12;

// The choice lists and the order of their items.
const char* const kBaseTypes[] = {"OS/2 Ethernet bridged", "Others"};
const char* const kMobilities[] = {"Disabled", "Low sensitivity", "High sensitivity"};

// The security code of a new section, which the security exit asks the user to replace.
constexpr const char* kPlaceholderCode = KV_CODE_PLACEHOLDER;

// Country selected for a NET.CFG that this run created.
const int kDefaultCountryCode = 1;

// NET.CFG must hold a Link support block; without one, this block opens the file.
const char StringToLocate[] = "LINK SUPPORT";
const char kLinkSupportBlock[] = "Link support\n  buffers 15 4210\n\n";

// Set at program start, cleared the first time the base-type list drops down.
bool FirstDrop = true;

void Message(HWND hwnd, const char* text, const char* title, ULONG style) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, title, 0, style);
}

// A validation warning: the box, then the focus back to the field at fault. Two of them are
// shown with the error icon under the warning title, as the exit always showed them.
MRESULT Warn(HWND hwnd, const char* text, ULONG style, ULONG field) {
  Message(hwnd, text, KV_TITLE_WARNING, style);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, field));
  return MRFROMLONG(0);
}

void QueryText(HWND hwnd, ULONG id, char* text) {
  text[0] = '\0';
  WinQueryDlgItemText(hwnd, id, IUCFG_TEXT_SIZE, text);
}

// A locally administered address: empty, or 12 hexadecimal digits, upper-cased in place.
bool IsValidLaa(char* laa) {
  if (laa[0] == '\0') return true;
  if (std::strlen(laa) != kLaaLength) return false;
  IUCFG_Set_Upper(laa);
  for (const char* c = laa; *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F'))) return false;
  }
  return true;
}

// Selects in list 7108 the name of the first country entry with this code (the code written
// in decimal without leading zeros, compared with text exactly). Nothing when none matches.
void SelectCountry(HWND hwnd, const char* codeText) {
  for (int i = 0; i < IUCFG_countriesNb; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%d", static_cast<int>(IUCFG_countries[i].code));
    if (std::strcmp(code, codeText) != 0) continue;
    SHORT index = SHORT1FROMMR(WinSendDlgItemMsg(
        hwnd, IDC_COUNTRY, LM_SEARCHSTRING,
        MPFROM2SHORT(LSS_CASESENSITIVE, static_cast<USHORT>(LIT_FIRST)),
        MPFROMP(IUCFG_countries[i].name)));
    if (index >= 0) {
      WinSendDlgItemMsg(hwnd, IDC_COUNTRY, LM_SELECTITEM, MPFROMLONG(static_cast<ULONG>(index)),
                        MPFROMLONG(TRUE));
    }
    return;
  }
}

// Deletes the NET.CFG that this run created, on every ending that does not write it.
void DeleteCreatedNetCfg() {
  if (NetCfgCreation == 0) return;
  char netCfg[SOFT_FILE_PATH_SIZE];
  SoftNetFilePath("NET.CFG", netCfg);
  os2_remove(netCfg);
}

// Ends the dialog without writing NET.CFG.
MRESULT Abandon(HWND hwnd) {
  DeleteCreatedNetCfg();
  WinDismissDlg(hwnd, 1);
  return MRFROMLONG(0);
}

MRESULT InitDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  IUCFG_InitParam(&IUCFG_param);
  if (SoftMandaPrereq(hwnd) != 1) {
    WinDismissDlg(hwnd, 1);
    return MRFROMLONG(0);
  }

  for (int i = 0; i < IUCFG_countriesNb; ++i) {
    WinSendDlgItemMsg(hwnd, IDC_COUNTRY, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)),
                      MPFROMP(IUCFG_countries[i].name));
  }
  WinSendDlgItemMsg(hwnd, IDC_NETWORK_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(kNameLimit), MPVOID);
  WinSendDlgItemMsg(hwnd, IDC_STATION_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(kNameLimit), MPVOID);

  if (NetCfgCreation == 0) {
    // Names from NET.CFG are shown only when OK would accept them as they are.
    if (KV_IsValidName(IUCFG_param.network_id)) {
      WinSetDlgItemText(hwnd, IDC_NETWORK_NAME, IUCFG_param.network_id);
    }
    if (KV_IsValidName(IUCFG_param.station_name)) {
      WinSetDlgItemText(hwnd, IDC_STATION_NAME, IUCFG_param.station_name);
    }
    SelectCountry(hwnd, IUCFG_param.country_code);
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "%d", kDefaultCountryCode);
    SelectCountry(hwnd, code);
  }

  if (std::strcmp(IUCFG_param.compression, "yes") == 0) {
    WinSendDlgItemMsg(hwnd, IDC_COMPRESSION, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
  }

  for (const char* name : kBaseTypes) {
    WinSendDlgItemMsg(hwnd, IDC_BASE_TYPE, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)),
                      MPFROMP(name));
  }
  WinSetDlgItemText(hwnd, IDC_BASE_TYPE, DD_Type);

  for (const char* name : kMobilities) {
    WinSendDlgItemMsg(hwnd, IDC_MOBILITY, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)),
                      MPFROMP(name));
  }
  WinSetDlgItemText(hwnd, IDC_MOBILITY, IUCFG_param.mobility);

  WinSendDlgItemMsg(hwnd, IDC_LAA, EM_SETTEXTLIMIT, MPFROMSHORT(kLaaLength), MPVOID);
  WinSetDlgItemText(hwnd, IDC_LAA, IUCFG_param.node_address);

  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void BaseTypeNotification(HWND hwnd, USHORT code) {
  if (code == CBN_EFCHANGE) {
    // The mobility follows the base type: none for "Others", low for an Ethernet bridge.
    QueryText(hwnd, IDC_BASE_TYPE, DD_Type);
    ULONG item = std::strcmp(DD_Type, "Others") == 0 ? 0 : 1;
    WinSendDlgItemMsg(hwnd, IDC_MOBILITY, LM_SELECTITEM, MPFROMLONG(item), MPFROMLONG(TRUE));
  } else if (code == CBN_SHOWLIST && FirstDrop) {
    WinSendDlgItemMsg(hwnd, IDC_BASE_TYPE, LM_SELECTITEM, MPFROMLONG(static_cast<ULONG>(LIT_NONE)),
                      MPFROMLONG(FALSE));
    FirstDrop = false;
  }
}

// The country selected in list 7108, its code into the record; false (the warning shown) when
// none is.
bool ReadCountry(HWND hwnd) {
  SHORT selected = SHORT1FROMMR(WinSendDlgItemMsg(
      hwnd, IDC_COUNTRY, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), MPVOID));
  if (selected < 0 || selected >= IUCFG_countriesNb) {
    Warn(hwnd, kNoCountry, KV_STYLE_WARNING, IDC_COUNTRY);
    return false;
  }
  // The list holds the table's names in table order; the first entry of the selected name
  // gives the code.
  char name[IUCFG_TEXT_SIZE] = "";
  WinSendDlgItemMsg(hwnd, IDC_COUNTRY, LM_QUERYITEMTEXT,
                    MPFROM2SHORT(static_cast<USHORT>(selected), IUCFG_TEXT_SIZE), MPFROMP(name));
  const CountryEntry* country = &IUCFG_countries[selected];
  for (int i = 0; i < IUCFG_countriesNb; ++i) {
    if (std::strcmp(IUCFG_countries[i].name, name) == 0) {
      country = &IUCFG_countries[i];
      break;
    }
  }
  std::snprintf(IUCFG_param.country_code, sizeof IUCFG_param.country_code, "%d",
                static_cast<int>(country->code));
  return true;
}

// Reads the fields into the parameter record in the order they are shown, checking each:
// false (its warning shown, the focus on it) at the first the user must correct.
bool ReadFields(HWND hwnd) {
  std::strcpy(IUCFG_param.compression,
              LONGFROMMR(WinSendDlgItemMsg(hwnd, IDC_COMPRESSION, BM_QUERYCHECK, MPVOID, MPVOID))
                  ? "yes"
                  : "no");

  QueryText(hwnd, IDC_NETWORK_NAME, IUCFG_param.network_id);
  if (!KV_IsValidName(IUCFG_param.network_id)) {
    Warn(hwnd, kBadNetworkName, KV_STYLE_WARNING, IDC_NETWORK_NAME);
    return false;
  }
  QueryText(hwnd, IDC_STATION_NAME, IUCFG_param.station_name);
  if (!KV_IsValidName(IUCFG_param.station_name)) {
    Warn(hwnd, kBadStationName, KV_STYLE_WARNING, IDC_STATION_NAME);
    return false;
  }

  if (!ReadCountry(hwnd)) return false;

  QueryText(hwnd, IDC_BASE_TYPE, DD_Type);
  if (DD_Type[0] == '\0') {
    Warn(hwnd, kNoBaseType, KV_STYLE_ERROR, IDC_BASE_TYPE);
    return false;
  }

  QueryText(hwnd, IDC_MOBILITY, IUCFG_param.mobility);
  QueryText(hwnd, IDC_LAA, IUCFG_param.node_address);
  if (!IsValidLaa(IUCFG_param.node_address)) {
    Warn(hwnd, kBadLaa, KV_STYLE_ERROR, IDC_LAA);
    return false;
  }
  return true;
}

// Puts the record into the list of NET.CFG's lines, with a Link support block when the file has
// none: false when memory ran out in the middle, the list then no longer the file nor the
// section the user confirmed.
bool PutRecordInList() {
  // The placeholder code, which the security exit asks the user to replace, goes into a new
  // section and into one that was not read whole (IUCFG_Wireless_Section_Exist is 0), whose
  // record holds the defaults: an empty code with data masking Encr, which the security exit
  // would refuse. A section that was read (IUCFG_beginParam, its header spelled with blanks or
  // tabs) keeps its code; the list is walked for a header only when none was read.
  if (NetCfgCreation == 1 || (IUCFG_beginParam == nullptr && IUCFG_ScanWLSection(IUCFG_net) == 0) ||
      IUCFG_Wireless_Section_Exist == 0) {
    std::strcpy(IUCFG_param.encoded_name, kPlaceholderCode);
    std::strcpy(IUCFG_param.data_masking, "none");
  }

  IUMSG_TransFrameTypeToEng(DD_Type);
  IUMSG_TransMobilityTypeToEng(IUCFG_param.mobility);

  if (IUCFG_PutParamInList(&IUCFG_param, &IUCFG_paramRef, &FqData, &IUCFG_net,
                           IUCFG_beginParam) != 0) {
    return false;
  }
  if (IUCFG_LocateStringInList(IUCFG_net, StringToLocate) == 0) {
    IUCFG_LINE* LineToInsert = InsertLine(kLinkSupportBlock, &IUCFG_net, nullptr);
    if (!LineToInsert) return false;
  }
  return true;
}

// Writes the list as NET.CFG and ends the dialog: 0 once it is written (1 when the backup
// NET.KVR could not be kept), or abandoned with the previous NET.CFG in place.
MRESULT WriteNetCfg(HWND hwnd) {
  char netCfg[SOFT_FILE_PATH_SIZE];
  char netKvr[SOFT_FILE_PATH_SIZE];
  SoftNetFilePath("NET.CFG", netCfg);
  SoftNetFilePath("NET.KVR", netKvr);

  // A NET.CFG that existed is kept as NET.KVR before it is replaced (exitframe/rewrite.h):
  // without its backup the previous NET.CFG must stay as it is. The placeholder code is no
  // secret; a real one that the security exit wrote earlier is written again, and then NET.CFG
  // and NET.KVR lose their group and other permissions.
  DialogExitRewrite rewrite;
  if (NetCfgCreation == 0) {
    Message(hwnd, KV_MSG_WILL_UPDATE, KV_TITLE_INFORMATION, KV_STYLE_INFORMATION);
    DialogExitRewriteOptions options;
    options.secret = std::strcmp(IUCFG_param.encoded_name, kPlaceholderCode) != 0;
    if (DialogExitBeginRewrite(netCfg, netKvr, options, &rewrite) != DialogExitBackup::kDone) {
      Message(hwnd, kCannotBackUp, KV_TITLE_ERROR, KV_STYLE_ERROR);
      return Abandon(hwnd);
    }
  }

  // A NET.CFG this run created holds no code yet and has no backup: it is written as it is.
  const int written = NetCfgCreation == 0 ? DialogExitWriteNetCfg(IUCFG_net, netCfg, rewrite)
                                          : IUCFG_WriteListToFile(IUCFG_net, netCfg);
  if (written == 0) {
    const bool backed_up = NetCfgCreation != 0 || DialogExitCommitRewrite(&rewrite) == 0;
    WinDismissDlg(hwnd, backed_up ? 0 : 1);
    return MRFROMLONG(0);
  }
  // The write replaces NET.CFG only once the new file is complete, so a failed write leaves
  // the previous file in place, and NET.KVR gets back what it held before.
  if (NetCfgCreation == 0) DialogExitAbandonRewrite(&rewrite);
  return Abandon(hwnd);
}

// OK: the fields checked, the frequencies of the country read, the section put in the list and
// NET.CFG written.
MRESULT Ok(HWND hwnd) {
  if (!ReadFields(hwnd)) return MRFROMLONG(0);

  if (IUCFG_GetFqcyInfo(FylPath, std::atoi(IUCFG_param.country_code), &FqData) != 0) {
    Message(hwnd, KV_MSG_NO_FREQUENCIES, KV_TITLE_ERROR, KV_STYLE_ERROR);
    return Abandon(hwnd);
  }
  if (!PutRecordInList()) return Abandon(hwnd);
  return WriteNetCfg(hwnd);
}

}  // namespace

MRESULT SoftDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return InitDialog(hwnd, msg, mp1, mp2);

    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == IDC_BASE_TYPE) BaseTypeNotification(hwnd, SHORT2FROMMP(mp1));
      return WinDefDlgProc(hwnd, msg, mp1, mp2);

    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_OK:
          return Ok(hwnd);
        case IDC_CANCEL:
        case DID_CANCEL:
          return Abandon(hwnd);
        default:
          return WinDefDlgProc(hwnd, msg, mp1, mp2);
      }

    case WM_CLOSE:
      return Abandon(hwnd);

    case HM_ERROR:
      Message(hwnd, KV_MSG_HELP_ERROR, KV_TITLE_ERROR, KV_STYLE_ERROR);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);

    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

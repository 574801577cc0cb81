// SecuDlgProc: the security dialog 8300. Shows the adapter's address and the workstation name,
// offers a stored security code masked, checks the code on OK and rewrites NET.CFG with the
// previous file kept as NET.KVR.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codeline.h"
#include "common/exit_contract.h"
#include "common/name_rule.h"
#include "exitframe/rewrite.h"
#include "os2/help/help.h"
#include "secu/security_exit.h"

namespace {

// The security code that marks "no code set yet"; kvsoft writes it into a new section.
constexpr const char* kPlaceholderCode = KV_CODE_PLACEHOLDER;
constexpr std::size_t kCodeLength = KV_CODE_LENGTH;

constexpr char kMsgBadName[] =
    "Bad Workstation Name in NET.CFG. Re-install the Workstation Software for NetWare Base.";
constexpr char kMsgCodeForm[] =
    "Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F).";
constexpr char kMsgCodeWrong[] = "Workstation Security Code is incorrect. Please check and try again.";
constexpr char kMsgKvrRemove[] = "Fatal Error: NET.KVR cannot be removed.";
constexpr char kMsgCfgRename[] = "Fatal Error: NET.CFG cannot be renamed to NET.KVR.";

void Message(HWND hwnd, const char* text, const char* title, ULONG style) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, title, 0, style);
}

// 18 hexadecimal digits, the form of a security code (checksum not looked at).
bool CodeForm(const char* code) {
  return std::strlen(code) == kCodeLength && IUUTI_StrIsHexa(code) == 1;
}

// The numeric value of a country_code text: its leading decimal digits, 0 when there are none.
// Clamped to the 32-bit range instead of overflowing.
int CountryNumber(const char* text) {
  long long v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int>(v);
}

void SetText(char* field, const char* text) {
  std::snprintf(field, IUCFG_TEXT_SIZE, "%s", text);
}

void Focus(HWND hwnd, ULONG id) { WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, id)); }

// The security code is needed only while OK writes it: every copy this program holds is
// cleared once used (the record's field and NET.CFG's line in the list), so that no later
// memory image of the process holds it. The platform layer clears its own: the script and its
// actions once played, the field's text when the dialog is destroyed (the frame does so once
// it ended), and the buffers NET.CFG was read and written through once the file is closed.
void ForgetCode() {
  ::explicit_bzero(IUCFG_param.encoded_name, sizeof IUCFG_param.encoded_name);
  for (IUCFG_LINE* line = IUCFG_paramRef.encoded_name; line != nullptr; line = line->next) {
    const bool continued = std::strlen(line->text) == IUCFG_TEXT_SIZE - 1 &&
                           line->text[IUCFG_TEXT_SIZE - 2] != '\n';
    ::explicit_bzero(line->text, sizeof line->text);
    if (!continued) break;  // the pieces of a long line go with it
  }
  IUCFG_paramRef.encoded_name = nullptr;
}

// Ends the dialog; the code is not needed any more.
void End(HWND hwnd, ULONG result) {
  ForgetCode();
  WinDismissDlg(hwnd, result);
}

void InitDialog(HWND hwnd) {
  IUCFG_InitParam(&IUCFG_param);
  if (SecuMandaPrereq(hwnd) != 1) {
    End(hwnd, 1);
    return;
  }
  SecuPrereq(hwnd);
  if (UAA[0] != '\0') WinSetDlgItemText(hwnd, IDC_UAA, UAA);

  if (KV_IsValidName(IUCFG_param.station_name)) {
    WinSetDlgItemText(hwnd, IDC_STATION_NAME, IUCFG_param.station_name);
  } else {
    Message(hwnd, kMsgBadName, KV_TITLE_INFORMATION, KV_STYLE_INFORMATION);
  }

  WinSendDlgItemMsg(hwnd, IDC_SECURITY_CODE, EM_SETTEXTLIMIT, MPFROMSHORT(kCodeLength), MPVOID);

  const char* code = IUCFG_param.encoded_name;
  if (CodeForm(code) && std::strcmp(code, kPlaceholderCode) != 0) {
    // The field is unreadable: the code is offered masked, so that OK without typing keeps it.
    if (IUUTI_CheckCodeCRC(code) == 1) WinSetDlgItemText(hwnd, IDC_SECURITY_CODE, code);
    bool encr = std::strcmp(IUCFG_param.data_masking, "encr") == 0;
    WinSendDlgItemMsg(hwnd, IDC_DATA_MASKING, BM_SETCHECK, MPFROMSHORT(encr ? 1 : 0), MPVOID);
  } else {
    SetText(IUCFG_param.data_masking, "encr");
    WinSendDlgItemMsg(hwnd, IDC_DATA_MASKING, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
  }
  // From here on the field holds the stored code; OK takes the code from the field.
  ::explicit_bzero(IUCFG_param.encoded_name, sizeof IUCFG_param.encoded_name);
  Focus(hwnd, IDC_SECURITY_CODE);
}

// OK: check the code, then rewrite NET.CFG with the previous file kept as NET.KVR.
void Confirm(HWND hwnd) {
  DataMasking = LONGFROMMR(WinSendDlgItemMsg(hwnd, IDC_DATA_MASKING, BM_QUERYCHECK, MPVOID, MPVOID)) == 1 ? 1 : 0;
  SetText(IUCFG_param.data_masking, DataMasking ? "encr" : "auth");

  WinQueryDlgItemText(hwnd, IDC_SECURITY_CODE, IUCFG_TEXT_SIZE, IUCFG_param.encoded_name);
  IUCFG_param.encoded_name[IUCFG_TEXT_SIZE - 1] = '\0';
  if (!CodeForm(IUCFG_param.encoded_name)) {
    ::explicit_bzero(IUCFG_param.encoded_name, sizeof IUCFG_param.encoded_name);
    Message(hwnd, kMsgCodeForm, KV_TITLE_WARNING, KV_STYLE_WARNING);
    Focus(hwnd, IDC_SECURITY_CODE);
    return;
  }
  if (IUUTI_CheckCodeCRC(IUCFG_param.encoded_name) != 1) {
    ::explicit_bzero(IUCFG_param.encoded_name, sizeof IUCFG_param.encoded_name);
    Message(hwnd, kMsgCodeWrong, KV_TITLE_WARNING, KV_STYLE_WARNING);
    Focus(hwnd, IDC_SECURITY_CODE);
    return;
  }

  if (IUCFG_GetFqcyInfo(FylPath, CountryNumber(IUCFG_param.country_code), &FqData) != 0) {
    Message(hwnd, KV_MSG_NO_FREQUENCIES, KV_TITLE_ERROR, KV_STYLE_ERROR);
    End(hwnd, 1);
    return;
  }

  char cfg[SECU_FILE_PATH_SIZE], kvr[SECU_FILE_PATH_SIZE];
  SecuJoinPath(cfg, NetPath, "NET.CFG");
  SecuJoinPath(kvr, NetPath, "NET.KVR");

  Message(hwnd, KV_MSG_WILL_UPDATE, KV_TITLE_INFORMATION, KV_STYLE_INFORMATION);

  // The backup is made before NET.CFG is replaced, and an old NET.KVR stays until the write
  // succeeded (exitframe/rewrite.h). A read-only NET.KVR cannot be replaced, as it could not be
  // removed; a read-only NET.CFG is rewritten, as renaming it away always allowed.
  DialogExitRewriteOptions options;
  options.secret = std::strcmp(IUCFG_param.encoded_name, kPlaceholderCode) != 0;
  options.overReadOnly = true;
  DialogExitRewrite rewrite;
  switch (DialogExitBeginRewrite(cfg, kvr, options, &rewrite)) {
    case DialogExitBackup::kKvrReadOnly:
      Message(hwnd, kMsgKvrRemove, KV_TITLE_ERROR, KV_STYLE_ERROR);
      End(hwnd, 1);
      return;
    case DialogExitBackup::kFailed:
      Message(hwnd, kMsgCfgRename, KV_TITLE_ERROR, KV_STYLE_ERROR);
      End(hwnd, 1);
      return;
    case DialogExitBackup::kDone:
      break;
  }

  if (IUCFG_PutParamInList(&IUCFG_param, &IUCFG_paramRef, &FqData, &IUCFG_net, IUCFG_beginParam) == -1 ||
      DialogExitWriteNetCfg(IUCFG_net, cfg, rewrite) == -1) {
    DialogExitAbandonRewrite(&rewrite);
    End(hwnd, 1);
    return;
  }
  End(hwnd, DialogExitCommitRewrite(&rewrite) == 0 ? 0 : 1);
}

}  // namespace

MRESULT SecuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd);
      return MRFROMLONG(0);
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_OK:
          Confirm(hwnd);
          return MRFROMLONG(0);
        case IDC_CANCEL:
        case DID_CANCEL:
          End(hwnd, 1);
          return MRFROMLONG(0);
        default:
          break;
      }
      break;
    case WM_CLOSE:
      End(hwnd, 1);
      return MRFROMLONG(0);
    case HM_ERROR:
      Message(hwnd, KV_MSG_HELP_ERROR, KV_TITLE_ERROR, KV_STYLE_ERROR);
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

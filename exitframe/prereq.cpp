#include "exitframe/prereq.h"

#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "os2/dos/crt.h"

namespace {

void Fatal(HWND hwnd, const char* text) {
  WinMessageBox(HWND_DESKTOP, hwnd, text, KV_TITLE_ERROR, 0, KV_STYLE_ERROR);
}

}  // namespace

bool DialogExitReadCountries(HWND hwnd, const char* path) {
  // A file that lists no country (cut short inside its comments, say) leaves the dialogs
  // nothing to offer and every stored country unknown: it fails as a damaged file does.
  if (IUCFG_ReadCountriesFile(path, IUCFG_countries, &IUCFG_countriesNb) == 0 && IUCFG_countriesNb > 0) {
    return true;
  }
  Fatal(hwnd, KV_MSG_NO_COUNTRIES);
  return false;
}

std::FILE* DialogExitReadNetCfg(HWND hwnd, const char* path) {
  std::FILE* file = os2_fopen(path, "r");
  if (!file) {
    Fatal(hwnd, KV_MSG_NETCFG_CANNOT_BE_OPENED);
    return nullptr;
  }
  // The list reader opens the file by its path itself.
  if (IUCFG_ReadFileToList(path, &IUCFG_net) != 0) {
    Fatal(hwnd, KV_MSG_NETCFG_SYNTAX_ERROR);
    std::fclose(file);
    return nullptr;
  }
  return file;
}

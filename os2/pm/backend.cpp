// Which back end OS2_PM names.
#include "os2/pm/backend.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "os2/pm/transcript.h"

namespace os2::pm {

// Picks and creates a back end without calling its Start; error is written here just for an
// unknown name.
std::unique_ptr<Backend> SelectBackend(std::string& error) {
  const char* v = std::getenv("OS2_PM");
  std::string_view name = v ? v : "";
  // OS2_PM set to an empty string counts as unset.
  if (name.empty()) {
    // Both must be terminals: with output piped elsewhere, the none back end is chosen.
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return MakeTuiBackend();
    return MakeNoneBackend(
        "standard input and output are not terminals, so there is no Presentation Manager "
        "(OS2_PM=script runs the dialogs headless)");
  }
  if (name == "tui") return MakeTuiBackend();
  if (name == "script") return MakeScriptBackend();
  if (name == "gui") return MakeGuiBackend();
  if (name == "none") return MakeNoneBackend("");
  // Names compare exactly, case included, so "TUI" ends here too.
  error = "OS2_PM=" + JsonString(name) + " names no back end (tui, gui, script or none)";
  return nullptr;
}

}  // namespace os2::pm

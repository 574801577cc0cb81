// The handles of this process's dialogs and controls, and what each names.
#include "os2/pm/window_registry.h"

#include <algorithm>
#include <map>
#include <utility>

#include "os2/pm/dialog.h"
#include "os2/pm/handles.h"

namespace os2::pm {

namespace {

struct Registry {
  std::vector<std::shared_ptr<Dialog>> dialogs;
  // Weak: a destroyed dialog that a caller still holds is not kept alive by its handles.
  std::map<HWND, std::pair<std::weak_ptr<Dialog>, int>> windows;
};

Registry& Reg() {
  static Registry r;
  return r;
}

}  // namespace

Control* WindowRef::control() const { return dlg && index >= 0 ? &dlg->controls[index] : nullptr; }

WindowRef FindWindow(HWND hwnd) {
  WindowRef ref;
  auto it = Reg().windows.find(hwnd);
  if (it == Reg().windows.end()) return ref;
  ref.dlg = it->second.first.lock();
  ref.index = it->second.second;
  if (ref.dlg && (ref.dlg->destroyed || (ref.index >= 0 && ref.dlg->controls[ref.index].destroyed))) ref.dlg.reset();
  return ref;
}

const std::vector<std::shared_ptr<Dialog>>& Dialogs() { return Reg().dialogs; }

void RegisterDialog(const std::shared_ptr<Dialog>& dlg) {
  Registry& r = Reg();
  r.dialogs.push_back(dlg);
  r.windows[dlg->hwnd] = {dlg, -1};
  for (std::size_t i = 0; i < dlg->controls.size(); ++i) r.windows[dlg->controls[i].hwnd] = {dlg, static_cast<int>(i)};
}

void UnregisterDialog(const std::shared_ptr<Dialog>& dlg) {
  Registry& r = Reg();
  r.windows.erase(dlg->hwnd);
  ReleaseHandle(dlg->hwnd);
  for (const Control& c : dlg->controls) {
    // A control destroyed before has given its handle back already; it may be another
    // window's by now.
    if (c.destroyed) continue;
    r.windows.erase(c.hwnd);
    ReleaseHandle(c.hwnd);
  }
  std::erase(r.dialogs, dlg);
}

void UnregisterControl(const Control& control) {
  Reg().windows.erase(control.hwnd);
  ReleaseHandle(control.hwnd);
}

}  // namespace os2::pm

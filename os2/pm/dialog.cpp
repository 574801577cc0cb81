// Dialogs: made from their templates, the messages their procedures hear, the default dialog
// procedure, dismissal, the focus and the modal loop.
#include "os2/pm/dialog.h"

#include "os2/pm/backend.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/handles.h"
#include "os2/pm/message_queue.h"
#include "os2/pm/transcript.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

// Everything of a dialog goes but the object itself, which its holders keep.
void Unregister(const std::shared_ptr<Dialog>& dlg) {
  dlg->destroyed = true;
  if (!dlg->dismissed) dlg->result = DID_ERROR;
  dlg->endpoint.reset();
  UnregisterDialog(dlg);
}

}  // namespace

Dialog::Dialog() = default;
Dialog::~Dialog() = default;

int Dialog::IndexOf(USHORT wanted) const {
  if (wanted == kNoId) return -1;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (!controls[i].destroyed && controls[i].id == wanted) return static_cast<int>(i);
  }
  return -1;
}

int Dialog::DefaultButton() const {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (!controls[i].destroyed && controls[i].IsDefault()) return static_cast<int>(i);
  }
  return -1;
}

// ---- Making and destroying ------------------------------------------------------------------

std::shared_ptr<Dialog> CreateDialog(const DialogTemplate& tmpl, HWND parent, HWND owner, PFNWP proc) {
  static unsigned long serials = 0;
  auto dlg = std::make_shared<Dialog>();
  dlg->hwnd = AllocateHandle();
  if (dlg->hwnd == 0) return nullptr;
  dlg->id = tmpl.id;
  dlg->serial = ++serials;
  dlg->title = tmpl.title ? tmpl.title : "";
  dlg->tmpl = &tmpl;
  dlg->proc = proc;
  dlg->parent = parent;
  dlg->owner = owner;
  dlg->controls.resize(tmpl.count);
  for (std::size_t i = 0; i < tmpl.count; ++i) {
    const ControlTemplate& t = tmpl.items[i];
    Control& c = dlg->controls[i];
    c.hwnd = AllocateHandle();
    if (c.hwnd == 0) {
      for (std::size_t j = 0; j < i; ++j) ReleaseHandle(dlg->controls[j].hwnd);
      ReleaseHandle(dlg->hwnd);
      return nullptr;
    }
    c.id = t.id;
    c.cls = t.cls;
    c.style = t.style;
    c.x = t.x;
    c.y = t.y;
    c.cx = t.cx;
    c.cy = t.cy;
    c.text = t.text ? t.text : "";
    if (c.IsCombo()) c.text.clear();  // a combination box's template text names no item
  }
  RegisterDialog(dlg);
  // Other processes may post to the dialog. Without a usable session folder it simply has no
  // endpoint: nothing else depends on it.
  std::string error;
  dlg->endpoint = Endpoint::Bind(dlg->hwnd, error);
  return dlg;
}

void DestroyDialog(const std::shared_ptr<Dialog>& dlg) {
  // A procedure that destroys its dialog again while it hears WM_DESTROY gets no second one.
  if (!dlg || dlg->destroyed || dlg->destroying) return;
  dlg->destroying = true;
  std::shared_ptr<Dialog> keep = dlg;
  SendToDialog(*keep, WM_DESTROY, MPVOID, MPVOID);
  if (!keep->destroyed) Unregister(keep);
}

void DestroyControl(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (c.destroyed) return;
  c.destroyed = true;
  c.listOpen = false;
  if (dlg.focus == index) dlg.focus = -1;
  UnregisterControl(c);
}

void DestroyAllDialogs() {
  auto all = Dialogs();
  for (auto& d : all) Unregister(d);
  DropPostedMessages();
}

// ---- Messages -------------------------------------------------------------------------------

MRESULT SendToDialog(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (dlg.destroyed) return nullptr;
  // The procedure may destroy the dialog while it handles the message: keep it alive.
  WindowRef keep = FindWindow(dlg.hwnd);
  PFNWP proc = dlg.proc;
  if (proc == nullptr) return DefaultDialogProc(dlg, msg, mp1, mp2);
  return proc(dlg.hwnd, msg, mp1, mp2);
}

MRESULT DefaultDialogProc(Dialog& dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  (void)mp2;
  switch (msg) {
    case WM_COMMAND:
      // A command nobody handled ends the dialog with the command's value, as on OS/2.
      DismissDialog(dlg, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      SendToDialog(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), CommandSource(CMDSRC_OTHER));
      return nullptr;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) SendToDialog(dlg, WM_CLOSE, MPVOID, MPVOID);
      return nullptr;
    case WM_HELP:
      RunHelpRequestHook(dlg.hwnd);
      return nullptr;
    default:
      return nullptr;
  }
}

void DismissDialog(Dialog& dlg, ULONG result) {
  if (dlg.dismissed || dlg.destroyed) return;
  dlg.dismissed = true;
  dlg.result = result;
  for (Control& c : dlg.controls) c.listOpen = false;
  TranscriptDismiss(dlg);
}

ULONG RunModal(const std::shared_ptr<Dialog>& dlg) {
  std::shared_ptr<Dialog> keep = dlg;
  Backend* be = ActiveBackend();
  if (!keep->dismissed && !keep->destroyed && be != nullptr) {
    if (!keep->visible) {
      keep->visible = true;
      TranscriptDialog(*keep);
    }
    ++keep->modal;
    while (!keep->dismissed && !keep->destroyed) {
      CollectEndpointMessages();
      if (DispatchPostedMessage()) continue;
      be->Wait(*keep);
    }
    --keep->modal;
  }
  return keep->dismissed ? keep->result : DID_ERROR;
}

// ---- The focus ------------------------------------------------------------------------------

void MoveFocus(Dialog& dlg, int index, bool select) {
  if (dlg.focus >= 0 && dlg.focus != index) {
    Control& old = dlg.controls[dlg.focus];
    old.listOpen = false;
    old.selectedAll = false;
  }
  dlg.focus = index;
  if (index >= 0) {
    Control& c = dlg.controls[index];
    if (c.IsEntry() && select) {
      c.selectedAll = !c.text.empty();
      c.cursor = c.text.size();
    }
  }
}

void ProgramSetFocus(Dialog& dlg, int index) {
  MoveFocus(dlg, index, false);
  if (!dlg.initialised) dlg.programFocus = true;
  TranscriptFocus(index >= 0 ? dlg.controls[index].id : dlg.id);
}

void UserFocus(Dialog& dlg, int index, bool select) {
  if (index < 0 || !dlg.controls[index].Focusable()) return;
  MoveFocus(dlg, index, select);
}

void UserClose(Dialog& dlg) {
  for (Control& c : dlg.controls) c.listOpen = false;
  SendToDialog(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), CommandSource(CMDSRC_MENU));
}

}  // namespace os2::pm

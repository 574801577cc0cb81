#include "os2/pm/dialog.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>

#include "os2/pm/backend.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/handles.h"
#include "os2/pm/transcript.h"

namespace os2::pm {

namespace {

struct Registry {
  std::vector<std::shared_ptr<Dialog>> dialogs;
  std::map<HWND, std::pair<std::weak_ptr<Dialog>, int>> windows;
};

Registry& Reg() {
  static Registry r;
  return r;
}

struct Posted {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
};

std::deque<Posted>& Queue() {
  static std::deque<Posted> q;
  return q;
}

HelpRequestHook gHelpHook = nullptr;

MPARAM CommandSource(USHORT src) { return MPFROM2SHORT(src, FALSE); }

// ---- Focus and navigation -----------------------------------------------------------------

void SetFocusIndex(Dialog& dlg, int index, bool select) {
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

// The next control that can take the focus by Tab (dir +1) or Shift+Tab (dir -1).
int NextTabStop(const Dialog& dlg, int from, int dir) {
  int n = static_cast<int>(dlg.controls.size());
  if (n == 0) return -1;
  // Without a focus, Tab starts at the first control and Shift+Tab at the last.
  int i = from >= 0 ? from : (dir > 0 ? n - 1 : 0);
  for (int step = 0; step < n; ++step) {
    i = ((i + dir) % n + n) % n;
    const Control& c = dlg.controls[i];
    if (c.Focusable() && c.TabStop()) return i;
  }
  return from;
}

// The group of a control: from the nearest control at or before it that starts a group, up to
// the control before the next one that starts a group.
void GroupOf(const Dialog& dlg, int index, int& first, int& last) {
  int n = static_cast<int>(dlg.controls.size());
  first = index;
  while (first > 0 && !dlg.controls[first].StartsGroup()) --first;
  last = index + 1;
  while (last < n && !dlg.controls[last].StartsGroup()) ++last;
  --last;
}

// The arrow keys move inside the group, wrapping around at its ends.
int NextInGroup(const Dialog& dlg, int from, int dir) {
  if (from < 0) return NextTabStop(dlg, from, dir);
  int first, last;
  GroupOf(dlg, from, first, last);
  int size = last - first + 1;
  int i = from;
  for (int step = 1; step < size; ++step) {
    i = first + ((i - first + dir) % size + size) % size;
    if (dlg.controls[i].Focusable()) return i;
  }
  return from;
}

void PressButton(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (c.destroyed) return;
  if (c.IsHelpButton()) {
    SendToDialog(dlg, WM_HELP, MPFROMSHORT(c.id), CommandSource(CMDSRC_PUSHBUTTON));
  } else {
    SendToDialog(dlg, WM_COMMAND, MPFROMSHORT(c.id), CommandSource(CMDSRC_PUSHBUTTON));
  }
}

void Toggle(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (c.IsCheckBox()) c.checked = !c.checked;
}

// Typing into an entry field.
void EntryKey(Control& c, const KeyEvent& k, bool& handled) {
  handled = true;
  auto dropSelection = [&] {
    if (!c.selectedAll) return false;
    c.text.clear();
    c.cursor = 0;
    c.selectedAll = false;
    c.changed = true;
    return true;
  };
  c.cursor = std::min(c.cursor, c.text.size());
  switch (k.key) {
    case Key::Char:
      if (k.ch < 0x20 || k.ch == 0x7F) return;
      dropSelection();
      if (static_cast<LONG>(c.text.size()) >= c.limit) return;  // the text limit: not typed
      c.text.insert(c.cursor, 1, static_cast<char>(k.ch));
      ++c.cursor;
      c.changed = true;
      return;
    case Key::Backspace:
      if (dropSelection() || c.cursor == 0) return;
      c.text.erase(--c.cursor, 1);
      c.changed = true;
      return;
    case Key::Delete:
      if (dropSelection() || c.cursor >= c.text.size()) return;
      c.text.erase(c.cursor, 1);
      c.changed = true;
      return;
    case Key::Left:
      c.selectedAll = false;
      if (c.cursor > 0) --c.cursor;
      return;
    case Key::Right:
      c.selectedAll = false;
      if (c.cursor < c.text.size()) ++c.cursor;
      return;
    case Key::Home:
      c.selectedAll = false;
      c.cursor = 0;
      return;
    case Key::End:
      c.selectedAll = false;
      c.cursor = c.text.size();
      return;
    default:
      handled = false;
  }
}

// Keys of an open list.
void ListKey(Dialog& dlg, int index, const KeyEvent& k, bool& handled) {
  handled = true;
  Control& c = dlg.controls[index];
  LONG n = static_cast<LONG>(c.items.size());
  LONG page = 8;
  switch (k.key) {
    case Key::Up: c.highlight = std::max<LONG>(0, c.highlight - 1); return;
    case Key::Down: c.highlight = std::min<LONG>(n - 1, c.highlight + 1); return;
    case Key::PageUp: c.highlight = std::max<LONG>(0, c.highlight - page); return;
    case Key::PageDown: c.highlight = std::min<LONG>(n - 1, c.highlight + page); return;
    case Key::Home: c.highlight = 0; return;
    case Key::End: c.highlight = std::max<LONG>(0, n - 1); return;
    case Key::Enter:
      if (n > 0) UserChooseItem(dlg, index, std::clamp<LONG>(c.highlight, 0, n - 1));
      else UserCloseList(dlg, index);
      return;
    case Key::Esc:
    case Key::OpenList:
      UserCloseList(dlg, index);
      return;
    case Key::Char: {
      if (k.ch == ' ') {
        if (n > 0) UserChooseItem(dlg, index, std::clamp<LONG>(c.highlight, 0, n - 1));
        return;
      }
      // A letter moves to the next item that begins with it, as in a list box.
      int want = std::tolower(k.ch);
      for (LONG step = 1; step <= n; ++step) {
        LONG i = (c.highlight + step) % n;
        if (!c.items[i].empty() && std::tolower(static_cast<unsigned char>(c.items[i][0])) == want) {
          c.highlight = i;
          break;
        }
      }
      return;
    }
    case Key::Tab:
    case Key::BackTab:
    case Key::F1:
    case Key::Close:
      UserCloseList(dlg, index);
      handled = false;  // and the key does what it does elsewhere
      return;
    default:
      return;  // the other keys do nothing while the list is open
  }
}

// Finds the control whose text marks ch with '~'.
int MnemonicControl(const Dialog& dlg, unsigned char ch) {
  int want = std::tolower(ch);
  for (std::size_t i = 0; i < dlg.controls.size(); ++i) {
    const Control& c = dlg.controls[i];
    if (!c.Focusable() || c.cls != ControlClass::Button) continue;
    std::size_t t = c.text.find('~');
    if (t != std::string::npos && t + 1 < c.text.size() &&
        std::tolower(static_cast<unsigned char>(c.text[t + 1])) == want)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// ---- Dialog ---------------------------------------------------------------------------------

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

// ---- Windows ----------------------------------------------------------------------------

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

std::shared_ptr<Dialog> CreateDialog(const DialogTemplate& tmpl, HWND parent, HWND owner, PFNWP proc) {
  auto dlg = std::make_shared<Dialog>();
  dlg->hwnd = AllocateHandle();
  if (dlg->hwnd == 0) return nullptr;
  dlg->id = tmpl.id;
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
  Registry& r = Reg();
  r.dialogs.push_back(dlg);
  r.windows[dlg->hwnd] = {dlg, -1};
  for (std::size_t i = 0; i < dlg->controls.size(); ++i) r.windows[dlg->controls[i].hwnd] = {dlg, static_cast<int>(i)};
  // Other processes may post to the dialog. Without a usable session folder it simply has no
  // endpoint: nothing else depends on it.
  std::string error;
  dlg->endpoint = Endpoint::Bind(dlg->hwnd, error);
  return dlg;
}

namespace {

void Unregister(const std::shared_ptr<Dialog>& dlg) {
  Registry& r = Reg();
  dlg->destroyed = true;
  if (!dlg->dismissed) dlg->result = DID_ERROR;
  dlg->endpoint.reset();
  r.windows.erase(dlg->hwnd);
  ReleaseHandle(dlg->hwnd);
  for (Control& c : dlg->controls) {
    // A control destroyed before has given its handle back already; it may be another
    // window's by now.
    if (c.destroyed) continue;
    r.windows.erase(c.hwnd);
    ReleaseHandle(c.hwnd);
  }
  std::erase(r.dialogs, dlg);
}

}  // namespace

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
  Reg().windows.erase(c.hwnd);
  ReleaseHandle(c.hwnd);
}

void DestroyAllDialogs() {
  auto all = Reg().dialogs;
  for (auto& d : all) Unregister(d);
  Queue().clear();
}

// ---- Messages -----------------------------------------------------------------------------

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
      if (gHelpHook != nullptr) gHelpHook(dlg.hwnd);
      return nullptr;
    default:
      return nullptr;
  }
}

void SetControlText(Dialog& dlg, int index, const std::string& text) {
  Control& c = dlg.controls[index];
  c.text = text;
  if (c.IsEntry()) {
    c.cursor = 0;
    c.scroll = 0;
    c.selectedAll = false;
    c.changed = true;
  }
  if (c.IsCombo()) SendToDialog(dlg, WM_CONTROL, MPFROM2SHORT(c.id, CBN_EFCHANGE), MPFROMLONG(c.hwnd));
}

void DismissDialog(Dialog& dlg, ULONG result) {
  if (dlg.dismissed || dlg.destroyed) return;
  dlg.dismissed = true;
  dlg.result = result;
  for (Control& c : dlg.controls) c.listOpen = false;
  TranscriptDismiss(dlg);
}

void ProgramSetFocus(Dialog& dlg, int index) {
  SetFocusIndex(dlg, index, false);
  if (!dlg.initialised) dlg.programFocus = true;
  TranscriptFocus(index >= 0 ? dlg.controls[index].id : dlg.id);
}

void PostToOwnWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { Queue().push_back({hwnd, msg, mp1, mp2}); }

void CollectEndpointMessages() {
  for (const auto& dlg : Reg().dialogs) {
    if (!dlg->endpoint) continue;
    PostedMessage m;
    while (dlg->endpoint->Receive(m)) PostToOwnWindow(dlg->hwnd, m.msg, MPFROMLONG(m.mp1), MPFROMLONG(m.mp2));
  }
}

bool DispatchPostedMessage() {
  if (Queue().empty()) return false;
  Posted p = Queue().front();
  Queue().pop_front();
  WindowRef w = FindWindow(p.hwnd);
  if (!w) return true;  // the window is gone: the message goes with it
  if (w.index < 0) SendToDialog(*w.dlg, p.msg, p.mp1, p.mp2);
  else SendToControl(*w.dlg, w.index, p.msg, p.mp1, p.mp2);
  return true;
}

void DropPostedMessages() { Queue().clear(); }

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

// ---- The user ---------------------------------------------------------------------------

void UserFocus(Dialog& dlg, int index, bool select) {
  if (index < 0 || !dlg.controls[index].Focusable()) return;
  SetFocusIndex(dlg, index, select);
}

void UserClick(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (!c.Focusable()) return;
  // A push button of the help kind does not take the focus: help is for the control the user
  // was on.
  if (!c.IsHelpButton()) SetFocusIndex(dlg, index, false);
  if (c.IsPushButton()) PressButton(dlg, index);
  else if (c.IsCheckBox()) Toggle(dlg, index);
  else if (c.IsCombo()) c.listOpen ? UserCloseList(dlg, index) : UserOpenList(dlg, index);
}

void UserOpenList(Dialog& dlg, int index) {
  Control& c = dlg.controls[index];
  if (!c.IsCombo() || c.listOpen) return;
  // Presentation Manager tells the owner before the list drops down; the owner may still
  // change the list.
  SendToDialog(dlg, WM_CONTROL, MPFROM2SHORT(c.id, CBN_SHOWLIST), MPFROMLONG(c.hwnd));
  if (c.destroyed || dlg.dismissed || dlg.destroyed) return;
  c.listOpen = true;
  LONG n = static_cast<LONG>(c.items.size());
  c.highlight = c.selection >= 0 && c.selection < n ? c.selection : 0;
}

void UserCloseList(Dialog& dlg, int index) {
  (void)dlg;
  dlg.controls[index].listOpen = false;
}

bool UserChooseItem(Dialog& dlg, int index, LONG item) {
  Control& c = dlg.controls[index];
  if (!c.IsCombo() || item < 0 || item >= static_cast<LONG>(c.items.size())) return false;
  c.listOpen = false;
  // As when the program selects: the owner hears of it when something changed.
  bool same = c.selection == item && c.text == c.items[item];
  c.selection = item;
  if (!same) SetControlText(dlg, index, c.items[item]);
  return true;
}

void UserClose(Dialog& dlg) {
  for (Control& c : dlg.controls) c.listOpen = false;
  SendToDialog(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), CommandSource(CMDSRC_MENU));
}

void UserKey(Dialog& dlg, const KeyEvent& k) {
  if (dlg.dismissed || dlg.destroyed) return;
  int f = dlg.focus;
  Control* c = dlg.Focused();
  if (c == nullptr) f = -1;

  // The focused control first.
  if (c != nullptr) {
    bool handled = false;
    if (c->IsCombo() && c->listOpen) {
      ListKey(dlg, f, k, handled);
      if (handled) return;
    } else if (c->IsEntry()) {
      EntryKey(*c, k, handled);
      if (handled) return;
    } else if (c->IsCombo()) {
      if (k.key == Key::OpenList || (k.key == Key::Char && k.ch == ' ')) {
        UserOpenList(dlg, f);
        return;
      }
    } else if (c->IsCheckBox()) {
      if (k.key == Key::Char && k.ch == ' ') {
        Toggle(dlg, f);
        return;
      }
    } else if (c->IsPushButton()) {
      if (k.key == Key::Enter || (k.key == Key::Char && k.ch == ' ')) {
        PressButton(dlg, f);
        return;
      }
    }
  }

  // Then the dialog's keys.
  switch (k.key) {
    case Key::Tab:
      SetFocusIndex(dlg, NextTabStop(dlg, f, +1), true);
      return;
    case Key::BackTab:
      SetFocusIndex(dlg, NextTabStop(dlg, f, -1), true);
      return;
    case Key::Up:
    case Key::Left:
      SetFocusIndex(dlg, NextInGroup(dlg, f, -1), true);
      return;
    case Key::Down:
    case Key::Right:
      SetFocusIndex(dlg, NextInGroup(dlg, f, +1), true);
      return;
    case Key::Enter: {
      int def = dlg.DefaultButton();
      if (def >= 0 && dlg.controls[def].Focusable()) PressButton(dlg, def);
      return;
    }
    case Key::Esc:
      SendToDialog(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), CommandSource(CMDSRC_ACCELERATOR));
      return;
    case Key::F1:
      SendToDialog(dlg, WM_HELP, MPFROMSHORT(0), CommandSource(CMDSRC_ACCELERATOR));
      return;
    case Key::Close:
      UserClose(dlg);
      return;
    case Key::Mnemonic: {
      int m = MnemonicControl(dlg, k.ch);
      if (m >= 0) UserClick(dlg, m);
      return;
    }
    case Key::Char: {
      // Away from an entry field a letter alone works as its mnemonic.
      int m = MnemonicControl(dlg, k.ch);
      if (m >= 0) UserClick(dlg, m);
      return;
    }
    default:
      return;
  }
}

// ---- Help -------------------------------------------------------------------------------

void SetHelpRequestHook(HelpRequestHook hook) { gHelpHook = hook; }

}  // namespace os2::pm

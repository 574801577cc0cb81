// The Help Manager calls of help.h: help instances, their tables and libraries, and the help
// requests that dialogs pass to WinDefDlgProc.
#include "os2/help/help.h"

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "os2/dos/trace.h"
#include "os2/help/helptable.h"
#include "os2/help/library.h"
#include "os2/pm/help_interface.h"
#include "os2/pm/pm.h"

namespace {

// A help table as an instance keeps it: copied at creation, so that the caller's table
// need not stay, and with its subtables looked up once.
struct TableItem {
  USHORT idAppWindow = 0;
  bool hasSubTable = false;
  std::map<USHORT, USHORT> panels;  // control id -> panel id
  USHORT idExtPanel = 0;
};

struct Instance {
  std::vector<TableItem> table;
  std::string title;
  bool showPanelId = false;
  ULONG libraryError = NO_ERROR;  // the library could not be loaded: every request fails
  os2::help::HelpLibrary library;
};

std::map<HWND, Instance>& Instances() {
  static std::map<HWND, Instance> m;
  return m;
}

// Application window -> the help instance associated with it. Which dialog it was is kept too:
// a handle that a destroyed dialog gave back may name another dialog later, which has no help
// until it is given some.
struct Association {
  HWND instance = 0;
  unsigned long dialogSerial = 0;
};
std::map<HWND, Association>& Associations() {
  static std::map<HWND, Association> m;
  return m;
}

// A pointer in the resource-id form (see HelpTableFromId): 0xFFFF in the high word of 32 bits.
bool IsResourceForm(PHELPTABLE p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  return v <= 0xFFFFFFFFu && (v & os2::help::kHelpTableResourceMark) == os2::help::kHelpTableResourceMark;
}

// The resource id of a table pointer in the resource-id form: its low word.
USHORT ResourceId(PHELPTABLE p) { return static_cast<USHORT>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFu); }

// Copies the table of the record; a Help Manager error code when it cannot be had.
ULONG TakeTable(const HELPINIT& init, std::vector<TableItem>& out) {
  if (init.phtHelpTable == nullptr) return HMERR_HELPTABLE_UNDEFINE;
  if (IsResourceForm(init.phtHelpTable)) {
    // The program itself is the only module there is.
    if (init.hmodHelpTableModule != NULLHANDLE) return HMERR_LOAD_DLL;
    const os2::help::HelpTableTemplate* t = os2::help::FindHelpTable(ResourceId(init.phtHelpTable));
    if (t == nullptr || (t->count > 0 && t->items == nullptr)) return HMERR_HELPTABLE_UNDEFINE;
    for (std::size_t i = 0; i < t->count; ++i) {
      TableItem item;
      item.idAppWindow = t->items[i].idAppWindow;
      item.idExtPanel = t->items[i].idExtPanel;
      if (const os2::help::HelpSubTableTemplate* s = os2::help::FindHelpSubTable(t->items[i].idSubTable)) {
        item.hasSubTable = true;
        for (std::size_t k = 0; k < s->count; ++k) item.panels.emplace(s->items[k].idControl, s->items[k].idPanel);
      }
      out.push_back(std::move(item));
    }
    return NO_ERROR;
  }
  // In memory: items up to the one with idAppWindow 0; subtables as OS/2 lays them out.
  for (const HELPTABLE* h = init.phtHelpTable; h->idAppWindow != 0; ++h) {
    TableItem item;
    item.idAppWindow = h->idAppWindow;
    item.idExtPanel = h->idExtPanel;
    if (const USHORT* s = h->phstHelpSubTable) {
      USHORT size = s[0];
      if (size < 2) return HMERR_HELPTABLE_UNDEFINE;
      item.hasSubTable = true;
      for (const USHORT* e = s + 1; e[0] != 0; e += size) item.panels.emplace(e[0], e[1]);
    }
    out.push_back(std::move(item));
  }
  return NO_ERROR;
}

void SendHelpError(HWND hwndDlg, ULONG code) {
  if (os2::TraceEnabled()) os2::Trace("help: request of window %u fails: HM_ERROR 0x%X", hwndDlg, code);
  WinSendMsg(hwndDlg, HM_ERROR, MPFROMLONG(code), MPVOID);
}

// The instance associated with the dialog, nullptr when it has none (or the association is of an
// earlier dialog that had the same handle).
const Instance* InstanceOf(HWND hwndDlg) {
  auto a = Associations().find(hwndDlg);
  if (a == Associations().end()) return nullptr;
  auto in = Instances().find(a->second.instance);
  os2::pm::HelpSubject subject;
  if (in == Instances().end() || !os2::pm::QueryHelpSubject(hwndDlg, subject) ||
      subject.dialogSerial != a->second.dialogSerial)
    return nullptr;
  return &in->second;
}

// Help is there for a dialog associated with an instance whose library could be read.
bool HasHelp(HWND hwndDlg) {
  const Instance* inst = InstanceOf(hwndDlg);
  return inst != nullptr && inst->libraryError == NO_ERROR;
}

// F1 or a help button in a dialog: the panel of the control with the focus, else the
// dialog's extended-help panel.
void OnHelpRequest(HWND hwndDlg) {
  const Instance* in = InstanceOf(hwndDlg);
  if (in == nullptr) return;  // no help for this window
  const Instance& inst = *in;
  os2::pm::HelpSubject subject;
  os2::pm::QueryHelpSubject(hwndDlg, subject);
  if (inst.libraryError != NO_ERROR) return SendHelpError(hwndDlg, inst.libraryError);

  const TableItem* item = nullptr;
  for (const TableItem& t : inst.table) {
    if (t.idAppWindow == subject.dialogId) {
      item = &t;
      break;
    }
  }
  if (item == nullptr) return SendHelpError(hwndDlg, HMERR_HELPITEM_NOT_FOUND);
  if (!item->hasSubTable) return SendHelpError(hwndDlg, HMERR_HELPSUBITEM_NOT_FOUND);

  USHORT panel = item->idExtPanel;
  if (subject.hasFocus) {
    auto p = item->panels.find(subject.focusId);
    if (p != item->panels.end()) panel = p->second;
  }
  auto found = inst.library.panels.find(panel);
  if (panel == 0 || found == inst.library.panels.end()) return SendHelpError(hwndDlg, HMERR_PANEL_NOT_FOUND);

  os2::pm::HelpWindowRequest req;
  req.windowTitle = inst.title;
  req.panel = panel;
  req.heading = found->second.title;
  req.showPanelId = inst.showPanelId;
  req.paragraphs = found->second.paragraphs;
  if (os2::TraceEnabled()) os2::Trace("help: window %u shows panel %u", hwndDlg, panel);
  os2::pm::ShowHelpWindow(req);
}

}  // namespace

HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinit) {
  HWND result = 0;
  if (phinit != nullptr) {
    if (phinit->cb != os2::help::kHelpInitRecordSize && phinit->cb != sizeof(HELPINIT)) {
      phinit->ulReturnCode = ERROR_INVALID_PARAMETER;
    } else if (hab == 0) {
      phinit->ulReturnCode = HMERR_NO_FRAME_WND_IN_CHAIN;
    } else {
      Instance inst;
      // Tutorials, and accelerators or action bars of the help window, do not exist here.
      if (phinit->pszTutorialName != nullptr || phinit->idAccelTable != 0 || phinit->idActionBar != 0)
        std::fprintf(stderr, "os2 help: tutorials, help accelerator tables and action bars are not implemented; ignored\n");
      ULONG rc = TakeTable(*phinit, inst.table);
      if (rc == NO_ERROR) {
        inst.title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "Help";
        inst.showPanelId = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
        std::string error;
        inst.libraryError = os2::help::LoadHelpLibrary(phinit->pszHelpLibraryName, inst.library, error);
        if (inst.libraryError != NO_ERROR && inst.libraryError != HMERR_OPEN_LIB_FILE)
          std::fprintf(stderr, "os2 help: %s\n", error.c_str());
        else if (inst.libraryError != NO_ERROR && os2::TraceEnabled())
          os2::Trace("help: %s", error.c_str());
        // As on OS/2, an instance whose library failed is still made; the return code tells.
        rc = inst.libraryError;
        result = os2::pm::AllocateHelpInstanceHandle();
        if (result != 0) Instances().emplace(result, std::move(inst));
        os2::pm::SetHelpRequestHook(&OnHelpRequest);
        os2::pm::SetHelpPresenceHook(&HasHelp);
      }
      phinit->ulReturnCode = rc;
    }
  }
  if (os2::TraceEnabled())
    os2::Trace("WinCreateHelpInstance(%u, %s) = %u, ulReturnCode 0x%X", hab,
               phinit && phinit->pszHelpLibraryName ? phinit->pszHelpLibraryName : "(no library)", result,
               phinit ? phinit->ulReturnCode : 0u);
  return result;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
  BOOL ok = FALSE;
  if (hwndHelpInstance == 0) {
    // Without an instance the window loses its help.
    ok = Associations().erase(hwndApp) > 0 ? TRUE : FALSE;
  } else if (Instances().count(hwndHelpInstance)) {
    os2::pm::HelpSubject subject;
    if (os2::pm::QueryHelpSubject(hwndApp, subject)) {
      Associations()[hwndApp] = Association{hwndHelpInstance, subject.dialogSerial};
      ok = TRUE;
    }
  }
  if (os2::TraceEnabled()) os2::Trace("WinAssociateHelpInstance(%u, %u) = %u", hwndHelpInstance, hwndApp, ok);
  return ok;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
  BOOL ok = Instances().erase(hwndHelpInstance) > 0 ? TRUE : FALSE;
  if (ok) {
    std::erase_if(Associations(), [&](const auto& a) { return a.second.instance == hwndHelpInstance; });
    os2::pm::ReleaseHelpInstanceHandle(hwndHelpInstance);
  }
  if (os2::TraceEnabled()) os2::Trace("WinDestroyHelpInstance(%u) = %u", hwndHelpInstance, ok);
  return ok;
}

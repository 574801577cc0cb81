// The Presentation Manager calls of pm.h over the dialog model and the chosen back end.
#include "os2/pm/pm.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "os2/dos/trace.h"
#include "os2/pm/backend.h"
#include "os2/pm/controls.h"
#include "os2/pm/dialog.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/handles.h"
#include "os2/pm/keyboard.h"
#include "os2/pm/message_queue.h"
#include "os2/pm/resource.h"
#include "os2/pm/transcript.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

// The one anchor block, message queue and back end of the process. Between calls, hab is nonzero
// exactly while backend is set, and hmq is nonzero only while hab is; WinInitialize, WinTerminate
// and the two queue calls keep it so.
struct PmState {
  HAB hab = 0;
  HMQ hmq = 0;
  std::unique_ptr<Backend> backend;
};

PmState& State() {
  static PmState st;
  return st;
}

// There is one of each, so fixed numbers do. They must not be 0, which stands for "none" in
// PmState and for failure in the results.
constexpr HAB kAnchorBlock = 0x0001u;
constexpr HMQ kMessageQueue = 0x0001u;

// A text for the trace: quoted and escaped as in the transcript, hidden for an unreadable field.
std::string TraceText(const char* text, bool hidden) {
  // A null pointer is traced as an empty text. A hidden text gives away its length alone: eight
  // bytes become "<8 hidden characters>".
  std::string t = text ? text : "";
  if (hidden) return "<" + std::to_string(t.size()) + " hidden characters>";
  return JsonString(t);
}

bool HiddenField(HWND hwnd) {
  WindowRef w = FindWindow(hwnd);
  return w.control() != nullptr && w.control()->Unreadable();
}

// The dialog a message box is modal to: the owner's dialog, nullptr for the desktop.
Dialog* OwnerDialog(HWND owner) {
  // The owner may be given as a control's handle too, since the dialog is taken whatever the
  // index. The pointer returned does not own the dialog, so it must not be kept beyond the
  // dialog's life.
  WindowRef w = FindWindow(owner);
  return w ? w.dlg.get() : nullptr;
}

}  // namespace

// Null until WinInitialize has succeeded and again after WinTerminate, so callers have to check
// it.
Backend* ActiveBackend() { return State().backend.get(); }

}  // namespace os2::pm

using namespace os2::pm;

HAB WinInitialize(ULONG flOptions) {
  PmState& st = State();
  // A repeated call returns the handle already given and counts nothing: a single WinTerminate
  // ends it for all callers.
  if (st.hab == 0) {
    std::string error;
    std::unique_ptr<Backend> be = SelectBackend(error);
    // The back end enters the state only once it has started. One that fails to start is destroyed
    // at the end of this block and hab stays 0, so a later call can try again.
    if (be && be->Start(error)) {
      st.backend = std::move(be);
      st.hab = kAnchorBlock;
      OpenTranscript(st.backend->TranscriptToStderr());
    } else if (!error.empty()) {
      std::fprintf(stderr, "os2 pm: %s\n", error.c_str());
    }
  }
  if (os2::TraceEnabled())
    os2::Trace("WinInitialize(0x%X) = %u [%s]", flOptions, st.hab, st.backend ? st.backend->Name() : "none");
  return st.hab;
}

BOOL WinTerminate(HAB hab) {
  PmState& st = State();
  // Before initialisation st.hab is 0 as well, so without the first test a handle of 0 would pass
  // as valid.
  BOOL ok = hab != 0 && hab == st.hab;
  if (ok) {
    // The order matters: the dialogs go while the back end and the transcript are still there,
    // then the queue is emptied, which also takes whatever was posted while they went.
    DestroyAllDialogs();
    DropPostedMessages();
    st.backend->Stop();
    st.backend.reset();
    CloseTranscript();
    st.hmq = 0;
    st.hab = 0;
  }
  if (os2::TraceEnabled()) os2::Trace("WinTerminate(%u) = %u", hab, ok);
  return ok;
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
  PmState& st = State();
  // One queue a thread, as on OS/2: a second one is refused.
  HMQ hmq = 0;
  if (hab != 0 && hab == st.hab && st.hmq == 0) hmq = st.hmq = kMessageQueue;
  if (os2::TraceEnabled()) os2::Trace("WinCreateMsgQueue(%u, %d) = %u", hab, cmsg, hmq);
  return hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  PmState& st = State();
  BOOL ok = hmq != 0 && hmq == st.hmq;
  if (ok) {
    // The windows of the queue go with it.
    auto all = Dialogs();
    // The loop runs over a copy of the list, so DestroyDialog may take entries out of the list
    // itself without disturbing it.
    for (auto& d : all) DestroyDialog(d);
    DropPostedMessages();
    st.hmq = 0;
  }
  if (os2::TraceEnabled()) os2::Trace("WinDestroyMsgQueue(%u) = %u", hmq, ok);
  return ok;
}

// Each check leaves its reason in problem, and the first one found is printed and ends in a result
// of 0. Otherwise the dialog is created, given its template focus, initialised by its procedure
// and only then made visible.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
  PmState& st = State();
  HWND result = 0;
  const DialogTemplate* tmpl = nullptr;
  std::string problem;
  if (st.hmq == 0) {
    problem = "no message queue";
  } else if (hmod != NULLHANDLE) {
    problem = "resource modules other than the program itself are not implemented";
  } else if ((tmpl = FindDialogTemplate(idDlg)) == nullptr) {
    problem = "no dialog template " + std::to_string(idDlg) + " among the program's resources";
  } else {
    problem = CheckTemplate(*tmpl);
  }
  std::shared_ptr<Dialog> dlg;
  if (problem.empty()) {
    dlg = CreateDialog(*tmpl, hwndParent, hwndOwner, pfnDlgProc);
    if (!dlg) problem = "no window handle left";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "os2 pm: WinLoadDlg: %s\n", problem.c_str());
  } else {
    // This comes before WM_INITDLG because the message carries the focus window in mp1. An idFocus
    // that no control of the dialog has is passed over.
    if (tmpl->idFocus != kNoId) {
      int f = dlg->IndexOf(tmpl->idFocus);
      if (f >= 0) UserFocus(*dlg, f, true);
    }
    HWND focusHwnd = dlg->Focused() ? dlg->Focused()->hwnd : 0;
    SendToDialog(*dlg, WM_INITDLG, MPFROMLONG(focusHwnd), pCreateParams);
    dlg->initialised = true;
    // The procedure may have destroyed or dismissed the dialog during WM_INITDLG; dlg keeps the
    // object alive for these tests. A destroyed dialog gives 0. A dismissed one still gives its
    // handle, so that WinProcessDlg can fetch the result, but it is never shown.
    if (!dlg->destroyed) {
      result = dlg->hwnd;
      if (!dlg->dismissed) {
        // Without a focus of its own the dialog starts on its first tab stop.
        if (!dlg->programFocus && tmpl->idFocus == kNoId) UserKey(*dlg, KeyEvent{Key::Tab, 0});
        // Done last, so that the transcript gets the dialog with the texts and the focus the
        // procedure left it with.
        if (tmpl->style & WS_VISIBLE) {
          dlg->visible = true;
          TranscriptDialog(*dlg);
        }
      }
    }
  }
  if (os2::TraceEnabled())
    os2::Trace("WinLoadDlg(%u, %u, %p, %u, %u, %p) = %u", hwndParent, hwndOwner, reinterpret_cast<void*>(pfnDlgProc),
               hmod, idDlg, pCreateParams, result);
  return result;
}

ULONG WinProcessDlg(HWND hwndDlg) {
  WindowRef w = FindWindow(hwndDlg);
  if (os2::TraceEnabled()) os2::Trace("WinProcessDlg(%u) ...", hwndDlg);
  // An index below 0 means the handle is the dialog itself, here and in the calls below; a
  // control's handle or an unknown one gives DID_ERROR. The trace has a line before and after,
  // because other calls are traced while the modal loop runs.
  ULONG result = w && w.index < 0 ? RunModal(w.dlg) : DID_ERROR;
  if (os2::TraceEnabled()) os2::Trace("WinProcessDlg(%u) = %u", hwndDlg, result);
  return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  WindowRef w = FindWindow(hwndDlg);
  BOOL ok = w && w.index < 0;
  if (ok) DismissDialog(*w.dlg, usResult);
  if (os2::TraceEnabled()) os2::Trace("WinDismissDlg(%u, %u) = %u", hwndDlg, usResult, ok);
  return ok;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRef w = FindWindow(hwnd);
  if (os2::TraceEnabled())
    os2::Trace("WinDefDlgProc(%u, 0x%04X, 0x%X, 0x%X)%s", hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2),
               w && w.index < 0 ? "" : " [not a dialog]");
  if (!w || w.index >= 0) return nullptr;
  return DefaultDialogProc(*w.dlg, msg, mp1, mp2);
}

BOOL WinDestroyWindow(HWND hwnd) {
  WindowRef w = FindWindow(hwnd);
  BOOL ok = FALSE;
  // A dialog's handle takes down the whole dialog, a control's handle that control alone.
  if (w && w.index < 0) {
    DestroyDialog(w.dlg);
    ok = TRUE;
  } else if (w) {
    DestroyControl(*w.dlg, w.index);
    ok = TRUE;
  }
  if (os2::TraceEnabled()) os2::Trace("WinDestroyWindow(%u) = %u", hwnd, ok);
  return ok;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowRef w = FindWindow(hwnd);
  MRESULT r = nullptr;
  // Delivered at once, past the queue, so messages posted earlier may still be waiting. The
  // parameters are handed on as whole pointers; the trace shows their low 32 bits.
  if (w) r = w.index < 0 ? SendToDialog(*w.dlg, msg, mp1, mp2) : SendToControl(*w.dlg, w.index, msg, mp1, mp2);
  if (os2::TraceEnabled())
    os2::Trace("WinSendMsg(%u, 0x%04X, 0x%X, 0x%X) = 0x%X%s", hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2),
               LONGFROMMR(r), w ? "" : " [no such window]");
  return r;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  BOOL ok = FALSE;
  const char* how = "";
  if (hwnd == 0 || hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) {
    how = " [not a window]";
  } else if (FindWindow(hwnd)) {
    // The message waits until DispatchPostedMessage takes it from the queue, so anything its
    // parameters point to must live until then.
    PostToOwnWindow(hwnd, msg, mp1, mp2);
    ok = TRUE;
  } else {
    // Only 32 bits of each parameter travel, as on 32-bit OS/2.
    PostedMessage m{msg, LONGFROMMP(mp1), LONGFROMMP(mp2)};
    // A handle of this process whose window is gone ends up here as well, which is why the
    // transcript line below asks IsOwnHandle first.
    ok = SendToEndpoint(hwnd, m);
    // A window of another process: the transcript tells what reached it.
    if (!IsOwnHandle(hwnd)) TranscriptPost(hwnd, m.msg, m.mp1, m.mp2, ok);
    if (!ok) how = " [no endpoint took it]";
  }
  if (os2::TraceEnabled())
    os2::Trace("WinPostMsg(%u, 0x%04X, 0x%X, 0x%X) = %u%s", hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2), ok, how);
  return ok;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  HWND result = 0;
  if (hwndParent == HWND_DESKTOP) {
    for (const auto& d : Dialogs()) {
      // Under the desktop the id is that of a dialog, and the first live one in the list wins.
      if (!d->destroyed && d->id == id) {
        result = d->hwnd;
        break;
      }
    }
  } else {
    WindowRef w = FindWindow(hwndParent);
    // Control ids have 16 bits. Without the range test the cast would cut 0x10005 down to 5 and
    // find the wrong control.
    if (w && w.index < 0 && id <= 0xFFFFu) {
      int i = w.dlg->IndexOf(static_cast<USHORT>(id));
      if (i >= 0) result = w.dlg->controls[i].hwnd;
    }
  }
  if (os2::TraceEnabled()) os2::Trace("WinWindowFromID(%u, %u) = %u", hwndParent, id, result);
  return result;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  WindowRef w = FindWindow(hwnd);
  std::string text = pszText ? pszText : "";
  if (w && w.index < 0) {
    w.dlg->title = text;
  } else if (w) {
    SetControlText(*w.dlg, w.index, text);
  }
  if (os2::TraceEnabled()) os2::Trace("WinSetWindowText(%u, %s) = %u", hwnd, TraceText(pszText, HiddenField(hwnd)).c_str(), w ? 1u : 0u);
  // The copy may hold the text of an unreadable field, so it is wiped rather than just released.
  WipeText(text);
  return w ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  WindowRef w = FindWindow(hwnd);
  LONG len = 0;
  if (pchBuffer != nullptr && cchBufferMax > 0) {
    std::string text;
    if (w && w.index < 0) text = w.dlg->title;
    else if (Control* c = w.control()) text = c->text;
    // Leaves room for the NUL: a text of 10 characters and a buffer of 5 give min(10, 4) = 4, with
    // the NUL at index 4. An unknown window gives an empty string and 0; without a usable buffer
    // nothing is written.
    len = static_cast<LONG>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(cchBufferMax - 1)));
    std::memcpy(pchBuffer, text.data(), static_cast<std::size_t>(len));
    pchBuffer[len] = '\0';
    WipeText(text);
  }
  if (os2::TraceEnabled())
    os2::Trace("WinQueryWindowText(%u, %d) = %d %s", hwnd, cchBufferMax, len,
               len > 0 ? TraceText(pchBuffer, HiddenField(hwnd)).c_str() : "");
  return len;
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
  return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) {
  WindowRef w = FindWindow(hwndNewFocus);
  if (w) ProgramSetFocus(*w.dlg, w.index);
  if (os2::TraceEnabled()) os2::Trace("WinSetFocus(%u, %u) = %u", hwndDesktop, hwndNewFocus, w ? 1u : 0u);
  return w ? TRUE : FALSE;
}

HWND WinQueryFocus(HWND hwndDesktop) {
  HWND result = 0;
  // The focus belongs to the newest dialog that is still up.
  const auto& all = Dialogs();
  // Newest dialogs are at the end of the list, hence the walk backwards. A dialog in which no
  // control has the focus answers with its own handle; 0 means that no dialog is up.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->dismissed || (*it)->destroyed) continue;
    Control* c = (*it)->Focused();
    result = c ? c->hwnd : (*it)->hwnd;
    break;
  }
  if (os2::TraceEnabled()) os2::Trace("WinQueryFocus(%u) = %u", hwndDesktop, result);
  return result;
}

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  PmState& st = State();
  ULONG result = MBID_ERROR;
  const ULONG icon = flStyle & kMessageBoxIconBits;
  if (st.hmq == 0 || !st.backend) {
    std::fprintf(stderr, "os2 pm: WinMessageBox without a message queue\n");
  } else if ((flStyle & kMessageBoxButtonBits) != MB_OK) {
    std::fprintf(stderr, "os2 pm: WinMessageBox: buttons 0x%X are not implemented (only MB_OK)\n",
                 flStyle & kMessageBoxButtonBits);
  } else if (icon != 0 && icon != MB_WARNING && icon != MB_INFORMATION && icon != MB_ERROR) {
    std::fprintf(stderr, "os2 pm: WinMessageBox: icon 0x%X is not implemented\n", icon);
  } else {
    MessageBoxRequest box;
    box.title = pszCaption ? pszCaption : "Error";  // OS/2's caption when none is given
    box.text = pszText ? pszText : "";
    box.style = flStyle;
    box.owner = OwnerDialog(hwndOwner);
    // Recorded before the back end gets the box, so the entry precedes whatever happens while it
    // is up. An owner id of -1 means no owner dialog.
    TranscriptMsgBox(box.title, box.text, box.style, box.owner ? static_cast<long>(box.owner->id) : -1L);
    result = st.backend->MessageBox(box);
  }
  if (os2::TraceEnabled())
    os2::Trace("WinMessageBox(%u, %u, %s, %s, %u, 0x%X) = %u", hwndParent, hwndOwner, TraceText(pszText, false).c_str(),
               TraceText(pszCaption, false).c_str(), idWindow, flStyle, result);
  return result;
}

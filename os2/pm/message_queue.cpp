// The queue of posted messages, in the order they were posted.
#include "os2/pm/message_queue.h"

#include <deque>

#include "os2/pm/dialog.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

struct Posted {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
};

std::deque<Posted>& Queue() {
  static std::deque<Posted> q;
  return q;
}

}  // namespace

void PostToOwnWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { Queue().push_back({hwnd, msg, mp1, mp2}); }

void CollectEndpointMessages() {
  for (const auto& dlg : Dialogs()) {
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

}  // namespace os2::pm

// The window procedures of the controls: what they answer to the messages a program sends.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "os2/dos/trace.h"
#include "os2/pm/dialog.h"

namespace os2::pm {

namespace {

MRESULT MrLong(LONG v) { return MRFROMLONG(static_cast<ULONG>(v)); }
SHORT ShortArg(MPARAM mp) { return static_cast<SHORT>(SHORT1FROMMP(mp)); }

// LM_SEARCHSTRING's match: the whole item, its beginning (LSS_PREFIX) or any part
// (LSS_SUBSTRING); without LSS_CASESENSITIVE letters match in either case.
bool Matches(const std::string& item, const std::string& want, USHORT flags) {
  std::string a = item, b = want;
  if ((flags & LSS_CASESENSITIVE) == 0) {
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (flags & LSS_SUBSTRING) return a.find(b) != std::string::npos;
  if (flags & LSS_PREFIX) return a.compare(0, b.size(), b) == 0;
  return a == b;
}

MRESULT EntryMessage(Control& c, ULONG msg, MPARAM mp1) {
  switch (msg) {
    case EM_SETTEXTLIMIT: {
      SHORT limit = ShortArg(mp1);
      if (limit < 0) return MRFROMLONG(FALSE);
      // The text already there stays; the limit governs what the user types.
      c.limit = limit;
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
      bool changed = c.changed;
      c.changed = false;
      return MRFROMLONG(changed ? TRUE : FALSE);
    }
    default:
      return nullptr;
  }
}

MRESULT ListMessage(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Control& c = dlg.controls[index];
  LONG n = static_cast<LONG>(c.items.size());
  auto fixHighlight = [&] {
    LONG count = static_cast<LONG>(c.items.size());
    c.highlight = std::clamp<LONG>(c.highlight, 0, std::max<LONG>(0, count - 1));
    c.listTop = std::clamp<LONG>(c.listTop, 0, std::max<LONG>(0, count - 1));
  };
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MrLong(n);
    case LM_INSERTITEM: {
      SHORT at = ShortArg(mp1);
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      std::string item = text ? text : "";
      LONG pos;
      if (at == LIT_END) {
        pos = n;
      } else if (at == -2 || at == -3) {
        // Sorted insertion, ascending (-2) or descending (-3), letters in either case alike.
        auto less = [](const std::string& a, const std::string& b) {
          return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
          });
        };
        pos = 0;
        while (pos < n && (at == -2 ? !less(item, c.items[pos]) : !less(c.items[pos], item))) ++pos;
      } else if (at >= 0 && at <= n) {
        pos = at;
      } else {
        return MrLong(LIT_ERROR);
      }
      c.items.insert(c.items.begin() + pos, item);
      if (c.selection >= pos) ++c.selection;
      return MrLong(pos);
    }
    case LM_DELETEITEM: {
      SHORT at = ShortArg(mp1);
      if (at < 0 || at >= n) return MrLong(n);
      c.items.erase(c.items.begin() + at);
      if (c.selection == at) c.selection = LIT_NONE;
      else if (c.selection > at) --c.selection;
      fixHighlight();
      return MrLong(n - 1);
    }
    case LM_DELETEALL:
      c.items.clear();
      c.selection = LIT_NONE;
      fixHighlight();
      return MRFROMLONG(TRUE);
    case LM_SELECTITEM: {
      SHORT at = ShortArg(mp1);
      bool select = LONGFROMMP(mp2) != 0;
      if (at == LIT_NONE && !select) {
        c.selection = LIT_NONE;
        return MRFROMLONG(TRUE);
      }
      if (at < 0 || at >= n) return MRFROMLONG(FALSE);
      if (!select) {
        if (c.selection == at) c.selection = LIT_NONE;
        return MRFROMLONG(TRUE);
      }
      bool same = c.selection == at && c.text == c.items[at];
      c.selection = at;
      c.highlight = at;
      // Selecting an item puts its text into the entry part, which the owner hears of.
      if (!same) SetControlText(dlg, index, dlg.controls[index].items[at]);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
      SHORT after = ShortArg(mp1);
      if (after == LIT_FIRST) return MrLong(c.selection);
      return MrLong(c.selection > after ? c.selection : LIT_NONE);
    }
    case LM_QUERYITEMTEXTLENGTH: {
      SHORT at = ShortArg(mp1);
      if (at < 0 || at >= n) return MrLong(LIT_ERROR);
      return MrLong(static_cast<LONG>(c.items[at].size()));
    }
    case LM_QUERYITEMTEXT: {
      SHORT at = static_cast<SHORT>(SHORT1FROMMP(mp1));
      LONG cch = SHORT2FROMMP(mp1);
      char* buf = static_cast<char*>(PVOIDFROMMP(mp2));
      if (at < 0 || at >= n || buf == nullptr || cch <= 0) return MrLong(0);
      std::size_t len = std::min<std::size_t>(c.items[at].size(), static_cast<std::size_t>(cch - 1));
      std::memcpy(buf, c.items[at].data(), len);
      buf[len] = '\0';
      return MrLong(static_cast<LONG>(len));
    }
    case LM_SEARCHSTRING: {
      USHORT flags = SHORT1FROMMP(mp1);
      SHORT start = static_cast<SHORT>(SHORT2FROMMP(mp1));
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      std::string want = text ? text : "";
      if (start != LIT_FIRST && (start < 0 || start >= n)) return MrLong(LIT_ERROR);
      // From the first item, or from the one after start, wrapping around.
      LONG from = start == LIT_FIRST ? 0 : start + 1;
      for (LONG k = 0; k < n; ++k) {
        LONG i = (from + k) % n;
        if (Matches(c.items[i], want, flags)) return MrLong(i);
      }
      return MrLong(LIT_NONE);
    }
    default:
      return nullptr;
  }
}

MRESULT ButtonMessage(Dialog& dlg, int index, ULONG msg, MPARAM mp1) {
  Control& c = dlg.controls[index];
  switch (msg) {
    case BM_QUERYCHECK:
      return MRFROMLONG(c.IsCheckBox() && c.checked ? 1 : 0);
    case BM_SETCHECK: {
      if (!c.IsCheckBox()) return MRFROMLONG(0);
      bool was = c.checked;
      c.checked = SHORT1FROMMP(mp1) != 0;
      return MRFROMLONG(was ? 1 : 0);
    }
    case BM_CLICK:
      UserClick(dlg, index);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

MRESULT SendToControl(Dialog& dlg, int index, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (dlg.destroyed || index < 0 || dlg.controls[index].destroyed) return nullptr;
  Control& c = dlg.controls[index];
  switch (c.cls) {
    case ControlClass::EntryField:
      if (msg >= EM_QUERYCHANGED && msg <= EM_QUERYCHANGED + 0x1F) return EntryMessage(c, msg, mp1);
      break;
    case ControlClass::ComboBox:
      // A combination box passes the entry-field messages to its entry part.
      if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) return ListMessage(dlg, index, msg, mp1, mp2);
      if (msg >= EM_QUERYCHANGED && msg <= EM_QUERYCHANGED + 0x1F) return EntryMessage(c, msg, mp1);
      break;
    case ControlClass::Button:
      if (msg >= BM_CLICK && msg <= BM_CLICK + 0x0F) return ButtonMessage(dlg, index, msg, mp1);
      break;
    case ControlClass::Static:
      break;
  }
  if (os2::TraceEnabled()) os2::Trace("control %u: message 0x%04X is not handled by this control", c.id, msg);
  return nullptr;
}

}  // namespace os2::pm

// The program's dialog templates by identifier, and the check of a template against what this
// layer implements.
#include "os2/pm/resource.h"

#include <cstdio>

namespace os2::pm {

namespace {

std::string Hex(ULONG v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Controls without an identifier all share kNoId, so the text tells them apart in a message. A
// null text is replaced by "" because appending a null pointer to a string is undefined.
std::string Name(const ControlTemplate& c) {
  return c.id == kNoId ? std::string("control \"") + (c.text ? c.text : "") + "\"" : "control " + std::to_string(c.id);
}

}  // namespace

bool ParseDecimalId(std::string_view s, USHORT& id) {
  // Five digits hold v to 99999, so the sum cannot overflow; "65536" passes here and fails the
  // range test below. Leading zeros count as digits: "00007" gives 7, "000007" is refused.
  if (s.empty() || s.size() > 5) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 0xFFFFu) return false;
  id = static_cast<USHORT>(v);
  return true;
}

// The pointer leads into the registration's static map, whose entries are never erased, so it
// stays valid as other templates register.
const DialogTemplate* FindDialogTemplate(ULONG id) { return DialogResource::Find(id); }

// Stops at the first fault: the frame is tested first, then the controls in template order.
std::string CheckTemplate(const DialogTemplate& dlg) {
  std::string where = "dialog " + std::to_string(dlg.id) + ": ";
  if (dlg.cx <= 0 || dlg.cy <= 0) return where + "its size is not positive";
  // A null table is accepted only with a count of 0, when the loop below never reads it.
  if (dlg.count > 0 && dlg.items == nullptr) return where + "its controls are missing";
  const ULONG frameKnown = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  if (dlg.frameFlags & ~frameKnown) return where + "frame flags " + Hex(dlg.frameFlags & ~frameKnown) + " are not implemented";
  const ULONG windowBits = WS_VISIBLE | WS_DISABLED | WS_GROUP | WS_TABSTOP;
  if (dlg.style & ~(WS_VISIBLE | FS_NOBYTEALIGN | FS_DLGBORDER))
    return where + "frame style " + Hex(dlg.style & ~(WS_VISIBLE | FS_NOBYTEALIGN | FS_DLGBORDER)) + " is not implemented";
  for (std::size_t i = 0; i < dlg.count; ++i) {
    const ControlTemplate& c = dlg.items[i];
    std::string what = where + Name(c) + ": ";
    if (c.cx <= 0 || c.cy <= 0) return what + "its size is not positive";
    // What remains is the class's own part. A button with WS_VISIBLE | WS_TABSTOP | BS_DEFAULT
    // (0x80020400) leaves 0x400, which splits into kind 0 and extra 0x400.
    ULONG own = c.style & ~windowBits;
    switch (c.cls) {
      case ControlClass::Static:
        // The low byte is a number, not a set of flags, so it is compared whole: 0x0003 contains
        // the SS_TEXT bit and is still refused.
        if ((own & kStaticKindBits) != SS_TEXT) return what + "only static text (SS_TEXT) is implemented";
        if (own & ~(kStaticKindBits | DT_WORDBREAK | DT_MNEMONIC))
          return what + "text flags " + Hex(own & ~(kStaticKindBits | DT_WORDBREAK | DT_MNEMONIC)) + " are not implemented";
        break;
      case ControlClass::EntryField:
        if (own & ~(ES_LEFT | ES_AUTOSCROLL | ES_MARGIN | ES_UNREADABLE | ES_SBCS))
          return what + "entry-field style " + Hex(own & ~(ES_AUTOSCROLL | ES_MARGIN | ES_UNREADABLE | ES_SBCS)) + " is not implemented";
        break;
      case ControlClass::ComboBox:
        // Equality also refuses CBS_DROPDOWNLIST combined with any further bit.
        if (own != CBS_DROPDOWNLIST) return what + "only the drop-down list (CBS_DROPDOWNLIST) is implemented";
        break;
      case ControlClass::Button: {
        ULONG kind = own & kButtonKindBits;
        if (kind != BS_PUSHBUTTON && kind != BS_AUTOCHECKBOX)
          return what + "button kind " + Hex(kind) + " is not implemented (BS_PUSHBUTTON, BS_AUTOCHECKBOX)";
        ULONG extra = own & ~kButtonKindBits;
        // A check box may carry no extra style: BS_AUTOCHECKBOX | BS_DEFAULT (0x402) is reported
        // as button style 0x400.
        ULONG allowed = kind == BS_PUSHBUTTON ? (BS_HELP | BS_DEFAULT) : 0u;
        if (extra & ~allowed) return what + "button style " + Hex(extra & ~allowed) + " is not implemented";
        break;
      }
      default:
        return what + "unknown control class";
    }
  }
  return "";
}

}  // namespace os2::pm

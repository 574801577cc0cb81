// The view's names on disk: deletion markers and the escaping of journal lines.
#include "os2/dos/view_format.h"

namespace os2::view {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string MarkerName(std::string_view name) {
  std::string marker(kMarkerPrefix);
  marker.append(name);
  return marker;
}

std::string EscapeInLine(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative and
    // pass as control bytes.
    if (c < 0x20 || c == '%' || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool UnescapeInLine(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must lie inside the input: in "A%4" the '%' is at 1 and 1 + 2 reaches the size
    // 3, so it fails.
    if (i + 2 >= in.size()) return false;
    int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    // Together with the loop's own step this passes the whole escape, so the '%' decoded from
    // "%25" (2 * 16 + 5 = 37) never starts another.
    i += 2;
  }
  return true;
}

}  // namespace os2::view

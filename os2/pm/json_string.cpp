/*
 * Walks the bytes once from left to right and appends for each step an escape, the plain byte, a
 * whole UTF-8 sequence or a converted code page 437 character. The order of the tests matters:
 * bytes from 0x80 up reach Utf8Length and the code page conversion only when the form is text.
 */
#include "os2/pm/json_string.h"

#include <cstdio>

#include "os2/pm/cp437.h"

namespace os2::pm {

namespace {

// The length of the valid UTF-8 sequence at s[i] (a character from U+0080 on), 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Continuation bytes and the leads 0xC0 and 0xC1, which could only begin overlong forms, give 0.
  // Bytes from 0xF5 up come out as 3 here, so the next line must reject them.
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5 || n == 0 || i + n > s.size()) return 0;
  // Keeps the lead byte's payload bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF; two-byte sequences need no check
  // for overlong forms, since 0xC2 already starts at U+0080.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Code page 437 reaches no further than U+FFFF: three bytes at most.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The letter of a control character's short escape, 0 for none.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\b': return 'b';
    case '\f': return 'f';
    default: return 0;
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes, const JsonStringForm& form) {
  out += '"';
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    char letter = ShortEscape(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (letter != 0 && form.shortEscapes.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '\\';
      out += letter;
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !form.text)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (std::size_t n = Utf8Length(bytes, i)) {
      out.append(bytes, i, n);
      // Steps over the whole sequence, so the ++i below must be skipped.
      i += n;
      continue;
    } else {
      // Only this one byte is converted; the bytes after it are judged afresh.
      AppendUtf8(Cp437ToUnicode(c), out);
    }
    ++i;
  }
  out += '"';
}

std::string JsonString(std::string_view bytes, const JsonStringForm& form) {
  std::string out;
  out.reserve(bytes.size() + 2);
  AppendJsonString(out, bytes, form);
  return out;
}

}  // namespace os2::pm

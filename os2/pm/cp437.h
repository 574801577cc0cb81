// Internal to os2/pm: code page 437, the code page of the dialog templates and of every text the
// exits show.
#pragma once

namespace os2::pm {

// The Unicode character that byte b shows in code page 437. Bytes below 0x20 and 0x7F are
// control characters in a text and give 0; the printable ASCII range gives itself.
char32_t Cp437ToUnicode(unsigned char b);

// The code page 437 byte of a Unicode character, 0 when the code page has none (and for
// control characters).
unsigned char UnicodeToCp437(char32_t c);

}  // namespace os2::pm

// JSON strings of bytes: the one writer for the transcript, the traces and the host's
// documents.
//
// The rule every form follows: '"' and '\' take a backslash; a control character the form
// names takes its short escape (\n \r \t \b \f); every other byte below 0x20, and DEL, is
// \u00XX in lower-case hex; printable ASCII stands as it is. Bytes from 0x80 up are where the
// forms part: either each is the character of the same number (\u00XX), so that a reader gets
// the bytes back, or the bytes are a text: valid UTF-8 stays as it is and any other byte is the
// code page 437 character it shows, written in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace os2::pm {

struct JsonStringForm {
  std::string_view shortEscapes;  // the control characters written \n \r \t \b \f
  bool text;                      // bytes from 0x80 up as text (UTF-8, else code page 437)
};

// The transcript's and the trace's: each byte is the character of the same number, and a reader
// that turns \u00XX back into byte XX gets the bytes.
inline constexpr JsonStringForm kJsonBytes{"\n\r\t\b\f", false};
// The same bytes with no short escape at all: one form for every byte outside printable ASCII.
inline constexpr JsonStringForm kJsonEscaped{"", false};
// Documents for people and for programs that read UTF-8 (the host's --json): texts as they show.
inline constexpr JsonStringForm kJsonText{"\n\t", true};

// Appends the JSON string of bytes, quotes included, to out.
void AppendJsonString(std::string& out, std::string_view bytes, const JsonStringForm& form);

// The JSON string of bytes, quotes included; the transcript's form unless told.
std::string JsonString(std::string_view bytes, const JsonStringForm& form = kJsonBytes);

}  // namespace os2::pm

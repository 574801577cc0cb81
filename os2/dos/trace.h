// OS2_TRACE: when the variable is set and not "0", every platform call is logged to standard
// error as one line "os2: Name(arguments) = result". Callers never pass the text of a field
// that hides its content.
#pragma once

#include <string>

namespace os2 {

bool TraceEnabled();

// printf-style, and nothing when tracing is off; the prefix "os2: " and the line end are
// added (a text that already begins with "os2: " keeps just the one). A text of more than
// 1023 bytes is cut there and marked "...". The line reaches standard error in one write, so that
// the lines of several processes never interleave within a line.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A name or other caller text as the trace shows it: in double quotes, with control bytes,
// quotes and backslashes as C escapes, so that a trace line stays one line. Null gives null.
std::string TraceText(const char* text);

}  // namespace os2

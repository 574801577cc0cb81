// OS2_TRACE: when the variable is set and not "0", every platform call is logged to standard
// error as one line "os2: Name(arguments) = result". Callers never pass the text of a field
// that hides its content.
#pragma once

namespace os2 {

bool TraceEnabled();

// printf-style; the line end is added.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace os2

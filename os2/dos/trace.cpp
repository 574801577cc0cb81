// The OS2_TRACE switch: one line on standard error for each platform call.
#include "os2/dos/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os2 {

namespace {

constexpr char kPrefix[] = "os2: ";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
// A line's text before it is cut (and marked "..."), and a caller's text within it.
constexpr std::size_t kLineMax = 1024;
constexpr std::size_t kTextMax = 600;

}  // namespace

bool TraceEnabled() {
  // Read on every call, not cached: a test (or a host) may switch tracing on and off.
  const char* v = std::getenv("OS2_TRACE");
  return v != nullptr && std::strcmp(v, "0") != 0;
}

void Trace(const char* fmt, ...) {
  if (!TraceEnabled()) return;
  int saved = errno;  // tracing never disturbs the errno a caller is about to report
  char body[kLineMax];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(body, sizeof body, fmt, ap);
  va_end(ap);
  if (n < 0) {
    errno = saved;
    return;
  }
  std::string line;
  if (std::strncmp(body, kPrefix, kPrefixLength) != 0) line = kPrefix;
  line += body;
  if (static_cast<std::size_t>(n) >= sizeof body) line += "...";
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  errno = saved;
}

std::string TraceText(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
    if (out.size() > kTextMax) {  // a trace line stays readable
      out += "...";
      break;
    }
  }
  out += '"';
  return out;
}

}  // namespace os2

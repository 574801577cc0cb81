// Fuzz target of the host's JSON reader: any bytes as one JSON text, and as the text of a
// string that the transcript, or the host for the documents others read, writes.
//
// Properties: nothing crashes, and no input, however deeply nested, exhausts the stack: a short
// input is also read repeated to 128 KB, which turns "[" or "{\"a\":" into a nesting as deep
// as the transcript reader could ever be given. A text taken is rendered by Dump into a text
// that reads back as the same value and renders the same again (numbers that are not finite
// are left out: Dump writes them as C's printf does, which JSON has no spelling for). Any
// bytes written as a string by the transcript read back as the same bytes. Any bytes written
// by the host's JsonString read back as UTF-8: the same bytes when they were UTF-8, and a
// text that JsonString writes as it wrote the bytes.
#include <cmath>
#include <cstdint>
#include <string>

#include "host/json.h"
#include "os2/pm/transcript.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvfuzz::Check;
using kvhost::Json;

constexpr std::size_t kAmplifyBelow = 64;
constexpr std::size_t kAmplified = 128 * 1024;

// Well-formed UTF-8: the shortest form of each character, no surrogates, nothing beyond U+10FFFF.
bool Utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c < 0x80) n = 1;
    else if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

bool Finite(const Json& v) {
  switch (v.kind) {
    case Json::Number: return std::isfinite(v.num);
    case Json::Array:
      for (const Json& e : v.arr) {
        if (!Finite(e)) return false;
      }
      return true;
    case Json::Object:
      for (const auto& [key, e] : v.obj) {
        if (!Finite(e)) return false;
      }
      return true;
    default: return true;
  }
}

void Read(const std::string& text) {
  Json v;
  std::string error;
  if (!kvhost::ParseJson(text, v, error)) {
    Check(!error.empty(), "a refused text says why");
    return;
  }
  if (!Finite(v)) return;
  const std::string once = v.Dump();
  Json back;
  Check(kvhost::ParseJson(once, back, error), "what Dump writes reads back");
  Check(back.Dump() == once, "what Dump writes reads back as the same value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Read(text);
  if (size > 0 && size < kAmplifyBelow) {
    std::string deep;
    deep.reserve(kAmplified + size);
    while (deep.size() < kAmplified) deep += text;
    Read(deep);
  }

  Json s;
  std::string error;
  Check(kvhost::ParseJson(os2::pm::JsonString(text), s, error), "a transcript string reads");
  Check(s.kind == Json::String && s.str == text, "a transcript string reads back as its bytes");

  const std::string written = kvhost::JsonString(text);
  Json u;
  Check(kvhost::ParseJson(written, u, error) && u.kind == Json::String, "a host string reads");
  Check(Utf8(u.str), "a host string reads as UTF-8");
  if (Utf8(text)) Check(u.str == text, "a UTF-8 text reads back as itself");
  Check(kvhost::JsonString(u.str) == written, "what a host string reads as is written the same");
  return 0;
}

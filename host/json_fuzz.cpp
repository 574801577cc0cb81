// Fuzz target of the host's JSON reader: any bytes as one JSON text, and as the text of a
// string the transcript writes.
//
// Properties: nothing crashes, and no input, however deeply nested, exhausts the stack: a short
// input is also read repeated to 128 KB, which turns "[" or "{\"a\":" into a nesting as deep
// as the transcript reader could ever be given. A text taken is rendered by Dump into a text
// that reads back as the same value and renders the same again (numbers that are not finite
// are left out: Dump writes them as C's printf does, which JSON has no spelling for). Any
// bytes written as a string by the transcript read back as the same bytes.
#include <cmath>
#include <cstdint>
#include <string>

#include "common/iureuse_fuzz_support.h"
#include "host/json.h"
#include "os2/pm/transcript.h"

namespace {

using iufuzz::Check;
using kvhost::Json;

constexpr std::size_t kAmplifyBelow = 64;
constexpr std::size_t kAmplified = 128 * 1024;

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
  return 0;
}

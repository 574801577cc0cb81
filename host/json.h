// A small JSON reader for transcripts: JSON Lines, one object a line.
// Strings are kept as bytes: \u00XX becomes the byte XX, as the transcript writes them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os2/pm/json_string.h"

namespace kvhost {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> arr;
  std::map<std::string, Json> obj;

  // Member access on an object; a shared null value when absent or not an object.
  const Json& operator[](const std::string& key) const;
  bool Has(const std::string& key) const { return kind == Object && obj.count(key) != 0; }
  // A compact rendering, for failure messages: every byte of a string outside printable ASCII
  // as \u00XX, so that what it shows reads back as the same bytes.
  std::string Dump() const;
};

// Parses one JSON text; false (and error set) when it is malformed.
bool ParseJson(const std::string& text, Json& out, std::string& error);

// A JSON string (in its quotes) of bytes, for documents that others read: valid UTF-8 stays as
// it is; any other byte is a character of code page 437, the code page of the exits' texts,
// and is written as that character in UTF-8; control characters are escaped.
inline std::string JsonString(const std::string& bytes) { return os2::pm::JsonString(bytes, os2::pm::kJsonText); }

}  // namespace kvhost

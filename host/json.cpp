/*
 * Turns one JSON text into a tree of Json values and renders such a tree back as compact text.
 * ParseJson runs a recursive descent over the text: Value picks the kind from the first byte and
 * hands arrays and objects to Items, which calls back into Value for each element. The parsing
 * methods share one read position and one error text, and a false from any of them ends the whole
 * parse. Strings are handled as bytes, with no check of their encoding.
 */
#include "host/json.h"

#include <cstdio>
#include <cstdlib>

#include "os2/pm/json_string.h"

namespace kvhost {

namespace {

// Position i is the next unread byte and never passes the end of s, which is held by reference and
// must outlive the parser.
struct Parser {
  const std::string& s;
  std::size_t i = 0;
  std::string err;

  void Ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // Returns false so that a caller can fail and leave in one statement; the offset is where
  // reading stood at that moment.
  bool Fail(const char* what) {
    if (err.empty()) err = std::string(what) + " at offset " + std::to_string(i);
    return false;
  }
  bool Lit(const char* word) {
    std::string w(word);
    // compare stops at the end of the text, so a cut-off "tru" is a mismatch and not a read past
    // the end.
    if (s.compare(i, w.size(), w) != 0) return Fail("bad literal");
    i += w.size();
    return true;
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool Str(std::string& out) {
    if (i >= s.size() || s[i] != '"') return Fail("expected string");
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return Fail("truncated escape");
      char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (i + 4 > s.size()) return Fail("truncated \\u");
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = Hex(s[i + k]);
            if (h < 0) return Fail("bad \\u");
            v = v * 16 + h;
          }
          i += 4;
          if (v > 0xFF) return Fail("\\u beyond one byte");
          out += static_cast<char>(v);
          break;
        }
        default: return Fail("bad escape");
      }
    }
    if (i >= s.size()) return Fail("unterminated string");
    ++i;
    return true;
  }
  // The items of an array or the members of an object, its opening bracket read: each read by
  // item, separated by commas, up to close.
  template <class Item>
  bool Items(char close, const char* expected, Item item) {
    // Only an empty list may close here. After a comma another item must follow, so "[1,]" fails
    // in Value at the bracket.
    Ws();
    if (i < s.size() && s[i] == close) { ++i; return true; }
    for (;;) {
      Ws();
      if (!item()) return false;
      Ws();
      if (i < s.size() && s[i] == ',') { ++i; continue; }
      if (i < s.size() && s[i] == close) { ++i; return true; }
      return Fail(expected);
    }
  }
  bool Value(Json& v, int depth) {
    // Bounds the recursion, and so the stack, whatever the input: the outermost value has depth 0,
    // so 65 nested brackets pass and the 66th is refused.
    if (depth > 64) return Fail("nested too deep");
    Ws();
    if (i >= s.size()) return Fail("unexpected end");
    char c = s[i];
    if (c == '{') {
      v.kind = Json::Object;
      ++i;
      return Items('}', "expected ',' or '}'", [&] {
        std::string key;
        if (!Str(key)) return false;
        Ws();
        if (i >= s.size() || s[i] != ':') return Fail("expected ':'");
        ++i;
        // A key given twice keeps its last value, as most readers do.
        v.obj[key] = Json();
        return Value(v.obj[key], depth + 1);
      });
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i;
      return Items(']', "expected ',' or ']'", [&] {
        v.arr.emplace_back();
        return Value(v.arr.back(), depth + 1);
      });
    }
    if (c == '"') {
      v.kind = Json::String;
      return Str(v.str);
    }
    if (c == 't') { v.kind = Json::Bool; v.b = true; return Lit("true"); }
    if (c == 'f') { v.kind = Json::Bool; v.b = false; return Lit("false"); }
    if (c == 'n') { v.kind = Json::Null; return Lit("null"); }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* start = s.c_str() + i;
      char* end = nullptr;
      v.kind = Json::Number;
      v.num = std::strtod(start, &end);
      if (end == start) return Fail("bad number");
      i += static_cast<std::size_t>(end - start);
      return true;
    }
    return Fail("unexpected character");
  }
};

void DumpValue(const Json& v, std::string& out) {
  switch (v.kind) {
    case Json::Null: out += "null"; break;
    case Json::Bool: out += v.b ? "true" : "false"; break;
    case Json::Number: {
      // Seventeen significant digits bring a finite double back exactly, though 0.1 shows as
      // 0.10000000000000001.
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", v.num);
      out += buf;
      break;
    }
    case Json::String: os2::pm::AppendJsonString(out, v.str, os2::pm::kJsonEscaped); break;
    case Json::Array:
      out += '[';
      for (std::size_t k = 0; k < v.arr.size(); ++k) {
        if (k) out += ',';
        DumpValue(v.arr[k], out);
      }
      out += ']';
      break;
    case Json::Object: {
      out += '{';
      bool first = true;
      // Members come in the map's key order, not the order they were read in.
      for (const auto& [key, val] : v.obj) {
        if (!first) out += ',';
        first = false;
        os2::pm::AppendJsonString(out, key, os2::pm::kJsonEscaped);
        out += ':';
        DumpValue(val, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  // One lasting null makes chained lookups such as v["a"]["b"] work when "a" is absent.
  static const Json kNull;
  if (kind != Object) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : it->second;
}

std::string Json::Dump() const {
  std::string out;
  DumpValue(*this, out);
  return out;
}

bool ParseJson(const std::string& text, Json& out, std::string& error) {
  Parser p{text, 0, {}};
  // Value appends to strings and arrays, so leftovers of an earlier parse must go first. After a
  // failure out may hold a partly read value.
  out = Json();
  if (!p.Value(out, 0)) {
    error = p.err;
    return false;
  }
  // Whitespace may follow the value, but nothing else: "{} {}" is refused at offset 3.
  p.Ws();
  if (p.i != text.size()) {
    error = "trailing characters at offset " + std::to_string(p.i);
    return false;
  }
  return true;
}

}  // namespace kvhost

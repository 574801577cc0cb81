// Fuzz target of the headless script: any bytes as the text of an answers file.
//
// Each line is read a second time here, by the grammar the script's users are given (one verb,
// one blank, the arguments, the last of them the rest of the line; identifiers 0 to 65535 in
// at most five decimal digits), and the parser must agree with it line for line.
//
// Properties: nothing crashes; the actions come in line order, each with the number of a line
// of the text (comment lines counted); a line that cannot be played carries a reason, one
// that can carries none; the verb, identifier, text, check state and key of every playable
// line are the ones the grammar gives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os2/pm/script.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvfuzz::Check;
using os2::pm::Key;
using os2::pm::ScriptAction;

std::optional<USHORT> Id(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<USHORT>(v);
}

// What the grammar makes of one line: nothing (a comment or a blank line), an action, or
// (error set to "x") a line that cannot be played.
struct Expected {
  bool action = false;
  ScriptAction a;
};

Expected Read(std::string_view line, int number) {
  Expected e;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string_view::npos) return e;
  e.action = true;
  e.a.line = number;
  auto bad = [&] {
    e.a.error = "x";
    return e;
  };
  if (line.find('\0') != std::string_view::npos) return bad();
  const std::size_t blank = line.find(' ');
  const std::string_view verb = line.substr(0, blank);
  const bool args = blank != std::string_view::npos;
  const std::string_view rest = args ? line.substr(blank + 1) : std::string_view();

  if (verb == "type" || verb == "select" || verb == "check") {
    const std::size_t b2 = rest.find(' ');
    const std::optional<USHORT> id = Id(rest.substr(0, b2));
    if (!args || !id) return bad();
    e.a.id = *id;
    const std::string_view text = b2 == std::string_view::npos ? std::string_view() : rest.substr(b2 + 1);
    if (verb == "check") {
      e.a.verb = ScriptAction::Check;
      if (text != "on" && text != "off") return bad();
      e.a.on = text == "on";
    } else {
      e.a.verb = verb == "type" ? ScriptAction::Type : ScriptAction::Select;
      e.a.text = std::string(text);
    }
  } else if (verb == "press") {
    const std::optional<USHORT> id = Id(rest);
    if (!args || !id) return bad();
    e.a.verb = ScriptAction::Press;
    e.a.id = *id;
  } else if (verb == "key") {
    e.a.verb = ScriptAction::KeyPress;
    static const struct {
      const char* name;
      Key key;
    } kKeys[] = {{"enter", Key::Enter}, {"esc", Key::Esc}, {"tab", Key::Tab}, {"backtab", Key::BackTab}, {"f1", Key::F1}};
    bool known = false;
    for (const auto& k : kKeys) {
      if (rest == k.name) {
        e.a.key = k.key;
        known = true;
      }
    }
    if (!known) return bad();
  } else if (verb == "close") {
    e.a.verb = ScriptAction::Close;
    if (args) return bad();
  } else {
    return bad();
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<ScriptAction> got = os2::pm::ParseScript(text);

  std::vector<ScriptAction> want;
  int number = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    Expected e = Read(line, ++number);
    if (e.action) want.push_back(e.a);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  Check(got.size() == want.size(), "one action for each line that is not a comment or empty");
  int last = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const ScriptAction& g = got[i];
    const ScriptAction& w = want[i];
    Check(g.line > last && g.line <= number, "actions come in line order, each on a line of the text");
    last = g.line;
    Check(g.line == w.line, "an action names its own line");
    Check(g.error.empty() == w.error.empty(), "a line that cannot be played, and only such a line, says why");
    if (!w.error.empty()) continue;
    Check(g.verb == w.verb, "the verb is the line's");
    switch (w.verb) {
      case ScriptAction::Type:
      case ScriptAction::Select:
        Check(g.id == w.id && g.text == w.text, "type and select take the id and the rest of the line");
        break;
      case ScriptAction::Check:
        Check(g.id == w.id && g.on == w.on && g.text.empty(), "check takes the id and on or off");
        break;
      case ScriptAction::Press:
        Check(g.id == w.id, "press takes the id");
        break;
      case ScriptAction::KeyPress:
        Check(g.key == w.key, "key takes the key's name");
        break;
      case ScriptAction::Close:
        break;
    }
  }
  return 0;
}

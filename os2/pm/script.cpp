// The headless script's lines parsed into actions; a line that cannot be played says why.
#include "os2/pm/script.h"

#include "os2/pm/resource.h"

namespace os2::pm {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

bool ParseScriptLine(std::string_view line, int number, ScriptAction& a) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Comments and blank lines (nothing but blanks and tabs) are passed over.
  if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string_view::npos) return false;
  a = ScriptAction{};
  a.line = number;
  if (line.find('\0') != std::string_view::npos) {
    a.error = "the line holds a NUL byte";
    return true;
  }
  std::size_t sp = line.find(' ');
  std::string_view verb = line.substr(0, sp);
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  bool hasRest = sp != std::string_view::npos;

  auto idThenText = [&](ScriptAction::Verb v) {
    a.verb = v;
    std::size_t sp2 = rest.find(' ');
    std::string_view id = rest.substr(0, sp2);
    if (!hasRest || id.empty()) {
      a.error = std::string(verb) + " needs a control id";
      return;
    }
    if (!ParseDecimalId(id, a.id)) {
      a.error = "control id " + Quoted(id) + " is not a decimal number from 0 to 65535";
      return;
    }
    if (sp2 != std::string_view::npos) a.text = std::string(rest.substr(sp2 + 1));
  };

  if (verb == "type") {
    idThenText(ScriptAction::Type);
  } else if (verb == "select") {
    idThenText(ScriptAction::Select);
  } else if (verb == "check") {
    idThenText(ScriptAction::Check);
    if (a.error.empty()) {
      if (a.text == "on") a.on = true;
      else if (a.text == "off") a.on = false;
      else a.error = "check takes on or off, not " + Quoted(a.text);
      a.text.clear();
    }
  } else if (verb == "press") {
    a.verb = ScriptAction::Press;
    if (!hasRest || rest.empty()) a.error = "press needs a control id";
    else if (!ParseDecimalId(rest, a.id)) a.error = "control id " + Quoted(rest) + " is not a decimal number from 0 to 65535";
  } else if (verb == "key") {
    a.verb = ScriptAction::KeyPress;
    if (rest == "enter") a.key = Key::Enter;
    else if (rest == "esc") a.key = Key::Esc;
    else if (rest == "tab") a.key = Key::Tab;
    else if (rest == "backtab") a.key = Key::BackTab;
    else if (rest == "f1") a.key = Key::F1;
    else a.error = "unknown key " + Quoted(rest) + " (enter, esc, tab, backtab, f1)";
  } else if (verb == "close") {
    a.verb = ScriptAction::Close;
    if (hasRest) a.error = "close takes no arguments";
  } else {
    a.error = "unknown action " + Quoted(verb);
  }
  return true;
}

std::vector<ScriptAction> ParseScript(std::string_view text) {
  std::vector<ScriptAction> out;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++number;
    ScriptAction a;
    if (ParseScriptLine(line, number, a)) out.push_back(std::move(a));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

}  // namespace os2::pm

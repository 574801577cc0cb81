// The headless script's lines parsed into actions; a line that cannot be played says why.
#include "os2/pm/script.h"

#include <algorithm>

#include "os2/pm/controls.h"
#include "os2/pm/resource.h"

namespace os2::pm {

namespace {

// A script error never quotes what may hold a typed value: a line with a tab where a blank
// belongs runs on into the text of a `type`, which may be the security code, and a slip of the
// pen may put that text anywhere on a line. What a message quotes is a short word of letters
// only (a misspelt verb, key or check state), which a security code (18 hex digits) is not;
// " \"WORD\"" for such a word, else nothing.
std::string QuotedWord(std::string_view s) {
  constexpr std::size_t kLongestQuoted = 8;
  if (s.empty() || s.size() > kLongestQuoted) return "";
  for (char c : s)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return "";
  return " \"" + std::string(s) + "\"";
}

// The usual cause of an argument that holds a tab, said without quoting the argument.
std::string TabHint(std::string_view s) {
  return s.find('\t') == std::string_view::npos ? "" : " (one blank separates the action and its arguments, not a tab)";
}

std::string NotAnId(std::string_view id) {
  return "the control id is not a decimal number from 0 to 65535" + TabHint(id);
}

}  // namespace

bool ParseScriptLine(std::string_view line, int number, ScriptAction& a) {
  WipeText(a.text);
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
      a.error = NotAnId(id);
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
      else if (std::string word = QuotedWord(a.text); !word.empty()) a.error = "check takes on or off, not" + word;
      else a.error = "check takes on or off" + TabHint(a.text);
      WipeText(a.text);
    }
  } else if (verb == "press") {
    a.verb = ScriptAction::Press;
    const std::size_t blank = rest.find(' ');
    USHORT first = 0;
    if (!hasRest || rest.empty()) a.error = "press needs a control id";
    else if (blank != std::string_view::npos && ParseDecimalId(rest.substr(0, blank), first))
      a.error = "press takes a control id and nothing after it";
    else if (!ParseDecimalId(rest, a.id)) a.error = NotAnId(rest);
  } else if (verb == "key") {
    a.verb = ScriptAction::KeyPress;
    if (rest == "enter") a.key = Key::Enter;
    else if (rest == "esc") a.key = Key::Esc;
    else if (rest == "tab") a.key = Key::Tab;
    else if (rest == "backtab") a.key = Key::BackTab;
    else if (rest == "f1") a.key = Key::F1;
    else a.error = "unknown key" + QuotedWord(rest) + " (enter, esc, tab, backtab, f1)" + TabHint(rest);
  } else if (verb == "close") {
    a.verb = ScriptAction::Close;
    if (hasRest) a.error = "close takes no arguments";
  } else {
    a.error = "unknown action" + QuotedWord(verb) + " (type, select, check, press, key, close)" + TabHint(verb);
  }
  return true;
}

std::vector<ScriptAction> ParseScript(std::string_view text) {
  std::vector<ScriptAction> out;
  // One allocation for all the actions: a vector that grows would leave the texts of the
  // actions it moved (a short one is copied) in the memory it gives up.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++number;
    ScriptAction a;
    if (ParseScriptLine(line, number, a)) out.push_back(std::move(a));
    WipeText(a.text);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

}  // namespace os2::pm

// Fuzz target of the profile parser: any bytes as the text of an installation profile.
//
// Properties: nothing crashes; a refused profile names its first bad line as "LINE: what",
// LINE a line of the text; a profile taken holds only what the directives allow (known exits
// with their arguments, in profile order and with their lines; drive letters A to Z; variable
// names without '=' or blanks; answers only for the dialog exits; lay steps with both files,
// each an OS/2 name or a host path; every relative path joined to the profile's folder); and the
// same text with CR LF line ends reads the same.
#include <cctype>
#include <cstdint>
#include <string>

#include "host/profile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvfuzz::Check;
using kvhost::Profile;

constexpr char kBase[] = "/profiles";

int LineCount(const std::string& text) {
  int n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// A path of the profile: absolute as written, or joined to the profile's folder.
bool JoinedPath(const std::string& p) { return p.empty() || p[0] == '/' || p.rfind(std::string(kBase) + "/", 0) == 0; }

void CheckError(const std::string& error, int lines) {
  std::size_t colon = error.find(": ");
  Check(colon != std::string::npos && colon > 0 && colon <= 9, "an error begins with \"LINE: \"");
  int line = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    Check(std::isdigit(static_cast<unsigned char>(error[i])) != 0, "the line of an error is a number");
    line = line * 10 + (error[i] - '0');
  }
  Check(line >= 1 && line <= lines, "the line of an error is a line of the text");
  Check(error.size() > colon + 2, "an error says what is wrong");
}

void CheckProfile(const Profile& p, int lines) {
  Check(!p.exits.empty(), "a profile runs at least one exit");
  int last = 0;
  for (const kvhost::ExitStep& step : p.exits) {
    Check(step.name == "search" || step.name == "kvsoft" || step.name == "kvsecu" || step.name == "kvdel",
          "only known exits run");
    Check(step.args.size() == (step.name == "kvdel" ? 2u : 0u), "kvdel takes two arguments, the others none");
    Check(step.line >= 0 && step.line <= lines, "an exit's line is a line of the text");
    Check(step.line == 0 ? p.exits.size() == kvhost::DefaultExits().size() : step.line > last,
          "exits run in profile order (line 0: the default list)");
    if (step.line == 0) Check(last == 0, "the default list is never mixed with given exits");
    last = step.line;
  }
  for (const auto& [letter, dir] : p.drives) {
    Check(IsLetter(letter), "drive letters are A to Z");
    Check(JoinedPath(dir), "a drive's folder is joined to the profile's folder");
  }
  Check(p.bootdrive == 0 || IsLetter(p.bootdrive), "the boot drive is a letter A to Z");
  Check(JoinedPath(p.root), "the root is joined to the profile's folder");
  for (const auto& [name, value] : p.vars) {
    Check(!name.empty(), "a variable has a name");
    for (char c : name) {
      Check(c != '=' && static_cast<unsigned char>(c) > ' ', "a variable name holds no '=', blank or control");
    }
    Check(value.find('\n') == std::string::npos && value.find('\0') == std::string::npos,
          "a value stays on its line");
  }
  int last_lay = 0;
  for (const kvhost::LayStep& lay : p.lays) {
    Check(lay.line > last_lay && lay.line <= lines, "lay steps come in profile order, each with its line");
    last_lay = lay.line;
    for (const std::string* f : {&lay.source, &lay.target}) {
      Check(!f->empty(), "a lay step names both files");
      Check(kvhost::IsDriveName(*f) || JoinedPath(*f), "a lay file is an OS/2 name or joined to the profile's folder");
    }
  }
  Check(p.answers.size() == p.answers_line.size(), "every answers file has its line");
  for (const auto& [name, file] : p.answers) {
    Check(kvhost::IsDialogExit(name), "only dialog exits take answers");
    Check(JoinedPath(file), "an answers file is joined to the profile's folder");
    auto it = p.answers_line.find(name);
    Check(it != p.answers_line.end() && it->second >= 1 && it->second <= lines, "an answers line is a line of the text");
  }
}

bool SameProfile(const Profile& a, const Profile& b) {
  if (a.root != b.root || a.drives != b.drives || a.bootdrive != b.bootdrive || a.vars != b.vars ||
      a.answers != b.answers || a.answers_line != b.answers_line || a.exits.size() != b.exits.size() ||
      a.lays.size() != b.lays.size())
    return false;
  for (std::size_t i = 0; i < a.lays.size(); ++i) {
    if (a.lays[i].source != b.lays[i].source || a.lays[i].target != b.lays[i].target || a.lays[i].line != b.lays[i].line)
      return false;
  }
  for (std::size_t i = 0; i < a.exits.size(); ++i) {
    if (a.exits[i].name != b.exits[i].name || a.exits[i].args != b.exits[i].args || a.exits[i].line != b.exits[i].line)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = LineCount(text);

  Profile p;
  std::string error;
  const bool ok = kvhost::ParseProfile(text, kBase, p, error);
  if (ok) {
    CheckProfile(p, lines);
  } else {
    CheckError(error, lines);
  }

  // A carriage return before each line feed changes nothing: profiles written on OS/2 read alike.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Profile q;
  std::string crlf_error;
  const bool crlf_ok = kvhost::ParseProfile(crlf, kBase, q, crlf_error);
  Check(crlf_ok == ok, "CR LF line ends take the same profile");
  Check(ok ? SameProfile(p, q) : crlf_error == error, "CR LF line ends read the same");
  return 0;
}

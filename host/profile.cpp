/*
 * Turns the text of a profile into a Profile, or into an error that begins with the number of the
 * first line at fault. Each line is cut into words, and its first word picks the branch that
 * checks the remaining words and stores them. Relative host paths are joined to the base folder on
 * the way in, and drive letters are folded to upper case, so the drive maps have one key per
 * letter. Nothing is kept between calls. On failure the Profile still holds what the lines before
 * the fault gave, so it is of use only after a true return.
 */
#include "host/profile.h"

#include <algorithm>
#include <cctype>

namespace kvhost {

namespace {

const char* const kExits[] = {"search", "kvsoft", "kvsecu", "kvdel"};

bool KnownExit(const std::string& name) {
  for (const char* e : kExits)
    if (name == e) return true;
  return false;
}

// Splits a line into words; double quotes group blanks. A '#' at the start of a word starts
// a comment. False when a quote is left open.
bool Words(const std::string& line, std::vector<std::string>& words) {
  // A carriage return counts as a blank, so lines ending in CR LF give the same words as lines
  // ending in LF. Quotes may open in the middle of a word: NAME="a b" gives the one word NAME=a b.
  // A pair with nothing between gives an empty word, which is why callers test words for being
  // empty as well as counting them.
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        w += line.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        w += line[i++];
      }
    }
    words.push_back(w);
  }
  return true;
}

std::string HostPath(const std::string& p, const std::string& base) {
  if (p.empty() || p[0] == '/' || base.empty()) return p;
  return base + "/" + p;
}

// Takes "c" or "c:" and gives 'C'; letter is left as it was when w is refused.
bool DriveLetter(const std::string& w, char& letter) {
  std::string s = w;
  if (s.size() == 2 && s[1] == ':') s.pop_back();
  if (s.size() != 1 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return true;
}

bool ValidName(const std::string& name) {
  if (name.empty()) return false;
  // The cast makes bytes from 0x80 up compare as large values, so they pass; blanks and control
  // characters do not.
  for (char c : name)
    if (c == '=' || c == '\0' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

}  // namespace

bool IsDriveName(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::vector<ExitStep> DefaultExits() {
  return {{"search", {}, 0},
          {"kvsoft", {}, 0},
          {"kvsecu", {}, 0},
          {"kvdel", {"C:\\INSTTEMP.KVR", "C:\\INSTTEMP.KVR\\KVRDEL.LST"}, 0}};
}

bool IsDialogExit(const std::string& name) { return name == "kvsoft" || name == "kvsecu"; }

bool ParseProfile(const std::string& text, const std::string& base_dir, Profile& profile, std::string& error) {
  profile = Profile();
  bool exits_given = false;
  int n = 0;
  std::size_t start = 0;
  // After a last line without a newline, start becomes size + 1, which ends the loop. Text that
  // ends in a newline gets one more pass over an empty line, which is harmless.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() + 1 : nl + 1;
    ++n;
    auto fail = [&](const std::string& what) {
      error = std::to_string(n) + ": " + what;
      return false;
    };
    if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");
    std::vector<std::string> w;
    if (!Words(line, w)) return fail("a double quote is not closed");
    if (w.empty()) continue;
    const std::string& d = w[0];
    if (d == "root") {
      if (w.size() != 2 || w[1].empty()) return fail("'root' takes one folder");
      profile.root = HostPath(w[1], base_dir);
    } else if (d == "drive") {
      char letter;
      // The min keeps the range valid when the line has fewer than two words. For "drive X ssh
      // h:/p", rest is "ssh" and "h:/p".
      std::vector<std::string> rest(w.begin() + std::min<std::size_t>(2, w.size()), w.end());
      if (!IsMountedForm(rest) && (w.size() != 3 || w[2].empty()))
        return fail("'drive' takes a drive letter and a folder, 'image FILE partition N' or 'ssh [USER@]HOST:PATH'");
      if (!DriveLetter(w[1], letter)) return fail("'" + w[1] + "' is not a drive letter");
      // A later line for the same letter replaces the earlier one, whichever kind either was.
      // Clearing both maps keeps a letter from standing in both.
      profile.drives.erase(letter);
      profile.mounted.erase(letter);
      if (IsMountedForm(rest)) {
        std::string why;
        if (!ParseDriveSource(rest, base_dir, profile.mounted[letter], why)) return fail(why);
      } else {
        profile.drives[letter] = HostPath(w[2], base_dir);
      }
    } else if (d == "bootdrive") {
      if (w.size() != 2 || !DriveLetter(w[1], profile.bootdrive))
        return fail("'bootdrive' takes one drive letter");
    } else if (d == "set") {
      if (w.size() != 2) return fail("'set' takes NAME=VALUE (quote a value with blanks)");
      // Only the first '=' divides: A=B=C sets A to "B=C". "=x" gives an empty name, which
      // ValidName refuses, while an empty value is accepted.
      std::size_t eq = w[1].find('=');
      if (eq == std::string::npos) return fail("'set' takes NAME=VALUE");
      std::string name = w[1].substr(0, eq);
      if (!ValidName(name)) return fail("'" + name + "' is not a variable name");
      profile.vars.emplace_back(name, w[1].substr(eq + 1));
    } else if (d == "exit") {
      if (w.size() < 2) return fail("'exit' takes the name of an exit");
      if (!KnownExit(w[1])) return fail("unknown exit '" + w[1] + "' (search, kvsoft, kvsecu or kvdel)");
      ExitStep step{w[1], std::vector<std::string>(w.begin() + 2, w.end()), n};
      if (step.name == "kvdel" && step.args.size() != 2)
        return fail("kvdel takes two arguments: the target directory and the list file");
      if (step.name != "kvdel" && !step.args.empty()) return fail(step.name + " takes no arguments");
      if (!exits_given) profile.exits.clear();
      exits_given = true;
      profile.exits.push_back(step);
    } else if (d == "answers") {
      if (w.size() != 3) return fail("'answers' takes an exit name and a file");
      if (!IsDialogExit(w[1])) return fail("only the dialog exits kvsoft and kvsecu take answers");
      // Both maps are written together, so when an exit is named twice the line number stays that
      // of the file in force.
      profile.answers[w[1]] = HostPath(w[2], base_dir);
      profile.answers_line[w[1]] = n;
    } else if (d == "lay") {
      if (w.size() != 3 || w[1].empty() || w[2].empty()) return fail("'lay' takes a source file and a target file");
      LayStep lay;
      // A drive name must skip HostPath, which would take "C:\X" for a relative path and put the
      // base folder before it.
      lay.source = IsDriveName(w[1]) ? w[1] : HostPath(w[1], base_dir);
      lay.target = IsDriveName(w[2]) ? w[2] : HostPath(w[2], base_dir);
      lay.line = n;
      profile.lays.push_back(lay);
    } else {
      return fail("unknown directive '" + d + "'");
    }
  }
  if (!exits_given) profile.exits = DefaultExits();
  return true;
}

}  // namespace kvhost

// Help libraries read and parsed: the signature, the commands, the panels and their paragraphs.
#include "os2/help/library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/dos/crt.h"
#include "os2/help/help.h"
#include "os2/pm/resource.h"

namespace os2::help {

namespace {

// 1048576 bytes; a file of exactly this size is still accepted.
constexpr std::size_t kMaxLibrary = 1u << 20;
constexpr std::string_view kSignature = "KVHLP 1";

// A panel id: 1 to 65535.
bool ParsePanelId(std::string_view s, USHORT& id) {
  USHORT v = 0;
  // Zero is refused because a help request takes panel 0 as no panel. id is left alone on failure.
  if (!os2::pm::ParseDecimalId(s, v) || v == 0) return false;
  id = v;
  return true;
}

}  // namespace

// Goes line by line, with panel and inParagraph as its state. On failure lib is empty and error
// says why; on success error is not touched.
bool ParseHelpLibrary(std::string_view bytes, HelpLibrary& lib, std::string& error) {
  lib = HelpLibrary{};
  if (bytes.size() > kMaxLibrary) {
    error = "larger than 1 MiB";
    return false;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    std::size_t at = bytes.find('\0');
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) line += bytes[i] == '\n';
    error = "line " + std::to_string(line) + ": a NUL byte";
    return false;
  }
  HelpPanel* panel = nullptr;
  bool inParagraph = false;  // the last entry of panel->paragraphs is still growing
  auto finishPanel = [&] {
    if (panel == nullptr) return;
    while (!panel->paragraphs.empty() && panel->paragraphs.back().empty()) panel->paragraphs.pop_back();
  };

  std::size_t pos = 0;
  int number = 0;
  // The <= lets empty input through once, so that it fails on the signature. After the last line
  // pos is size + 1, which ends the loop.
  while (pos <= bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    bool last = nl == std::string_view::npos;
    std::string_view line = bytes.substr(pos, last ? std::string_view::npos : nl - pos);
    pos = last ? bytes.size() + 1 : nl + 1;
    if (last && line.empty() && number > 0) break;  // the file's final line end
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      lib = HelpLibrary{};
      return false;
    };

    if (number == 1) {
      if (line != kSignature) return fail("not a help library (the first line must be \"KVHLP 1\")");
      continue;
    }
    // Must come before the test for a single ':', or "::note" would be an unknown command instead
    // of the text ":note".
    if (line.size() >= 2 && line[0] == ':' && line[1] == ':') {
      line.remove_prefix(1);  // "::" is a text line that begins with ':'
    } else if (line.substr(0, 2) == ":*") {
      continue;  // a comment
    } else if (!line.empty() && line[0] == ':') {
      // ":panel 970 The dialog" gives cmd "panel" and rest "970 The dialog".
      std::size_t sp = line.find(' ');
      std::string_view cmd = line.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
      std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      if (cmd == "title") {
        if (panel != nullptr) return fail(":title after the first panel");
        lib.title = std::string(rest);
        continue;
      }
      if (cmd == "panel") {
        std::size_t sp2 = rest.find(' ');
        std::string_view id = rest.substr(0, sp2);
        USHORT panelId = 0;
        if (!ParsePanelId(id, panelId)) return fail("panel id \"" + std::string(id) + "\" is not a number from 1 to 65535");
        // Checked before the operator[] below, which would return the existing panel and mix the
        // two texts.
        if (lib.panels.count(panelId)) return fail("panel " + std::to_string(panelId) + " is defined twice");
        // Has to run while panel still points to the previous one.
        finishPanel();
        panel = &lib.panels[panelId];
        panel->title = sp2 == std::string_view::npos ? std::string() : std::string(rest.substr(sp2 + 1));
        // Otherwise the first text line would call back() on the new panel's empty list.
        inParagraph = false;
        continue;
      }
      return fail("unknown command \":" + std::string(cmd) + "\"");
    }

    // A text line.
    if (panel == nullptr) {
      if (line.find_first_not_of(' ') == std::string_view::npos) continue;
      return fail("text before the first :panel");
    }
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      // A run of blank lines leaves one empty entry: "a", "", "", "b" becomes "a", "", "b". Blank
      // lines right after :panel leave none.
      if (inParagraph) panel->paragraphs.emplace_back();
      inParagraph = false;
      continue;
    }
    // Indented lines and "- " items start a new entry, and plain lines after them are joined on:
    // "- one" and "two" give "- one two". line[0] exists because blank lines were handled above.
    bool ownLine = line[0] == ' ' || line.substr(0, 2) == "- ";
    if (inParagraph && !ownLine) {
      panel->paragraphs.back() += ' ';
      panel->paragraphs.back() += line;
    } else {
      panel->paragraphs.emplace_back(line);
      inParagraph = true;
    }
  }
  // No :panel follows the last panel to trim its trailing blank entries.
  finishPanel();
  return true;
}

// HMERR_OPEN_LIB_FILE means no name or no open file; HMERR_READ_LIB_FILE covers read errors, size
// and content.
ULONG LoadHelpLibrary(const char* name, HelpLibrary& lib, std::string& error) {
  lib = HelpLibrary{};
  if (name == nullptr || *name == '\0') {
    error = "no help library named";
    return HMERR_OPEN_LIB_FILE;
  }
  std::FILE* f = os2_fopen(name, "rb");
  if (f == nullptr) {
    error = std::string(name) + ": " + std::strerror(errno);
    return HMERR_OPEN_LIB_FILE;
  }
  std::string bytes;
  char buf[16384];
  bool tooLarge = false;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.append(buf, n);
    // Stops a huge file after at most one buffer beyond the limit.
    if (bytes.size() > kMaxLibrary) {
      tooLarge = true;
      break;
    }
  }
  // fread returns 0 both at the end and on an error, and the stream can't be asked once it is
  // closed.
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    error = std::string(name) + ": cannot be read";
    return HMERR_READ_LIB_FILE;
  }
  if (tooLarge) {
    error = std::string(name) + ": larger than 1 MiB";
    return HMERR_READ_LIB_FILE;
  }
  if (!ParseHelpLibrary(bytes, lib, error)) {
    error = std::string(name) + ": " + error;
    return HMERR_READ_LIB_FILE;
  }
  return NO_ERROR;
}

}  // namespace os2::help

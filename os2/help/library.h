// Help libraries: the panels that help windows show, in a plain-text file of our own.
//
//   KVHLP 1
//   :* A comment line.
//   :title Wireless LAN installation
//   :panel 7106 Network name
//   The name of the wireless network the adapter joins: 5 to 8 letters
//   and digits.
//
//   A second paragraph.
//   - a line of a list
//
// - The first line is the signature "KVHLP 1" (format version 1).
// - Lines end with LF or CR LF; the text is code page 437.
// - A line that begins with ':' is a command: ":* text" is a comment, ":title TEXT" names the
//   library (once, before the first panel), ":panel ID TITLE" begins panel ID (1 to 65535,
//   each once) with its title. "::" at the start of a text line stands for a ':' of the text.
// - The other lines are the text of the panel above them. Lines that follow each other form
//   one paragraph, which the help window wraps to its width; an empty line separates
//   paragraphs; a line that begins with a blank or with "- " starts a new line of its own
//   (lists, indented lines).
//
// Anything else (no signature, another version, an unknown command, a bad or repeated panel
// id, text before the first panel, a NUL byte, a file over 1 MiB) makes the library unreadable;
// the error names the line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os2/os2def.h"

namespace os2::help {

struct HelpPanel {
  std::string title;
  // One entry a paragraph (or a line of its own), "" for the empty line between paragraphs.
  std::vector<std::string> paragraphs;
};

struct HelpLibrary {
  std::string title;
  std::map<USHORT, HelpPanel> panels;
};

// Parses a library's bytes. False, with error set ("line N: what"), when they are not one.
bool ParseHelpLibrary(std::string_view bytes, HelpLibrary& lib, std::string& error);

// Reads the library at an OS/2 name. Returns NO_ERROR, HMERR_OPEN_LIB_FILE when the file
// cannot be opened, or HMERR_READ_LIB_FILE when it cannot be read or is not a library (error
// says why in both failure cases).
ULONG LoadHelpLibrary(const char* name, HelpLibrary& lib, std::string& error);

}  // namespace os2::help

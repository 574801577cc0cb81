// The installation's view on disk: what the programs (os2/dos) write into it and the host reads
// back, from this one header on both sides.
//
//   $OS2_VIEW              the view's folder, set by the host for the programs it runs
//   <x>/<rel>              what the programs made or changed on drive x (lower case) at rel
//   <x>/<rel>/:deleted:N   an empty file: the drive's name N is deleted in the view
//   journal                a line for each drive name a program looked at first:
//                            <x> TAB <rel, escaped> TAB <identity> LF
//
// No OS/2 name holds a ':', so no marker meets a name a program made. The record of an
// installation on the drives themselves (record.h) writes its journal's names the same way.
#pragma once

#include <string>
#include <string_view>

namespace os2::view {

// The variable that puts a program on the view: its value is the view's folder.
inline constexpr char kVariable[] = "OS2_VIEW";

// The journal, in the view's folder.
inline constexpr char kJournalName[] = "journal";

// The marker of a deleted name: kMarkerPrefix and the name, in the folder that held the name.
inline constexpr std::string_view kMarkerPrefix = ":deleted:";
std::string MarkerName(std::string_view name);
inline bool IsMarker(std::string_view entry) { return entry.substr(0, kMarkerPrefix.size()) == kMarkerPrefix; }

// A name in a journal line: bytes below 0x20, '%' and DEL written %XX (upper-case hex digits),
// so that no tab or line end of a name splits the line.
std::string EscapeInLine(std::string_view name);
// The name again; false (out unspecified) for a '%' without two hex digits after it.
bool UnescapeInLine(std::string_view in, std::string& out);

}  // namespace os2::view

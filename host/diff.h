// Unified diff of two texts, line by line, for the dry run of an installation.
#pragma once

#include <string>

namespace kvhost {

// The unified diff that turns old_text into new_text ("" when they are equal), with the
// headers "--- old_label" and "+++ new_label" and hunks of `context` lines of context. Lines
// are compared with their line ends (a CR LF line differs from an LF one); a line end is not
// printed, and a last line without one is followed by "\ No newline at end of file".
std::string UnifiedDiff(const std::string& old_text, const std::string& new_text,
                        const std::string& old_label, const std::string& new_label, int context = 3);

// The difference of one file of the dry run, for a person. When the files' line ends differ
// (LF lines that become CR LF, as the exits write text files), a note line "NAME: line ends
// become CR LF" comes first and the lines are compared without their ends, so that the diff
// shows only the lines that really change; a change of line ends alone is the note alone.
// "" when the texts are equal.
std::string FileDiff(const std::string& old_text, const std::string& new_text, const std::string& name,
                     const std::string& old_label, const std::string& new_label);

}  // namespace kvhost

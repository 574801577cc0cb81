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

}  // namespace kvhost

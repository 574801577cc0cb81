// The names of the record's files, in the log folder and in the user's state folder: the one
// home of each, for the record and the host alike (record.h says what each holds). The view's
// own journal is named by the view's format, os2::view::kJournalName.
#pragma once

#include <string>

namespace kvhost {

// In the log folder LOGDIR.
inline constexpr char kManifestName[] = "manifest";
inline constexpr char kApplyJournalName[] = "apply.journal";
inline constexpr char kBeforeName[] = "before";  // the originals kept: before/D/REL
inline constexpr char kViewName[] = "view";      // the installation's view
inline constexpr char kEarlierPrefix[] = "earlier-";  // earlier-N: an earlier record moved whole

// The file that marks a view folder the host made in a log folder (LOGDIR/view): a view left
// there by an installation that was killed is cleared away only when it holds it (or nothing).
inline constexpr char kViewMark[] = "kvhost-view";

// Below the user's state folder (state.h).
inline constexpr char kApplyingName[] = "applying";  // the registry of applies under way
inline constexpr char kLocksName[] = "locks";        // the lock files of drive folders

inline std::string ManifestPath(const std::string& log_dir) { return log_dir + "/" + kManifestName; }
inline std::string ApplyJournalPath(const std::string& log_dir) { return log_dir + "/" + kApplyJournalName; }
inline std::string BeforeFolder(const std::string& log_dir) { return log_dir + "/" + kBeforeName; }
inline std::string ViewFolder(const std::string& log_dir) { return log_dir + "/" + kViewName; }

}  // namespace kvhost

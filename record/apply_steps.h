// Internal to record/: the steps of the apply that its files share. apply.cpp runs the apply
// (ApplyView, ApplyManifest), keep.cpp checks the view's changes and keeps the originals and
// the manifest, registry.cpp names the applies under way, cut_short.cpp ends one that a run
// left, plan.cpp reads what a view would change. What each step makes durable is record.h's.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "record/apply.h"
#include "record/apply_file.h"
#include "record/manifest.h"
#include "record/view_changes.h"

namespace kvhost {

// ---- The apply (apply.cpp)

// Whether the view m names is log_dir's own, LOGDIR/view, as an apply writes it: the apply
// reads the view and removes it at its end, and the manifest is only a file in the log folder.
bool OwnView(const Manifest& m, const std::string& log_dir);

// The file of the view that holds e's new bytes or folder.
std::string UpperOf(const Manifest& m, const ManifestEntry& e);

// LOGDIR/apply.journal, what the apply did for a person and for the run that completes it:
// "begin", a "temp NAME" line before each temporary file appears in a real folder, "done N"
// after entry N, and at the end "complete", "rolled back" or "undone". It is written as it
// goes, never synced: what decides is the manifest's state, synced, and the registry entry.
class Journal {
 public:
  // Opens the journal of log_dir for appending; fresh starts it anew. Never through a link
  // or into anything but a regular file: a fresh journal is a new file in place of the name
  // (whatever the name held stays where it was), an append refuses what is no file.
  void Open(const std::string& log_dir, bool fresh);
  void Line(const std::string& text);

 private:
  HostFd fd_;
};

// The temporary files the journal of log_dir names, as it names them.
std::vector<std::string> JournalTemps(const std::string& log_dir);

// ---- The view's changes checked, the originals and the manifest kept (keep.cpp)

// Whether every name about to be replaced or deleted is still what the installation in
// view_dir first saw of it, and every name it creates still free; false with error set to the
// refusal.
bool CheckUnchanged(const std::string& view_dir, const std::vector<ViewChange>& changes, std::string& error);

// The earlier installation's record in the same log folder moves to LOGDIR/earlier-N, so
// that it can still be undone.
bool KeepEarlierRecord(const std::string& log_dir, std::string& error);

// m's entries, one for each change, each with its original kept in log_dir/before/ and what
// it was and will be (modes, digests); false with error set to the refusal.
bool KeepOriginals(const std::vector<ViewChange>& changes, const std::string& log_dir, Manifest& m,
                   std::string& error);

// Writes m (state pending) and makes it and the originals kept durable.
bool WriteRecord(const Manifest& m, const std::string& log_dir, std::string& error);

// The SHA-256 of a regular file of the host's own (a kept original, a file of the view); ""
// with error set when it is none or cannot be read.
std::string HashOf(const std::string& path, std::string& error);

// Gives the original kept at copy its private mode, unless it is still a second name of the
// live file (live "" when it cannot be any longer).
void MakePrivate(const std::string& copy, const std::string& live, mode_t mode);

// ---- The registry of applies under way (registry.cpp)

// The device and inode of the folder dir; false when it cannot be looked at.
bool FolderKey(const std::string& dir, std::pair<dev_t, ino_t>& key);

// The registry entry of the drive folder dir, by its source when it is a mounted drive; ""
// when the registry cannot be used or the drive not named.
std::string RegistryEntry(const std::string& dir);
// The entry of drive d of the apply m: by its source when it was a mounted drive (mounted now
// or not), else by its folder.
std::string RegistryEntry(const Manifest& m, char d);

// The drives an apply changes (only those: a source drive that many trees share is never
// marked by one of them).
std::set<char> ChangedDrives(const Manifest& m);

// Records the apply of log_dir as under way on every drive it changes, durably.
bool Register(const Manifest& m, const std::string& log_dir, std::string& error);

// Whether a temporary file the apply of log_dir named may still be in a folder of the drives:
// one is there, or cannot be looked at (a drive that went away).
bool TempsLeft(const Manifest& m, const std::string& log_dir);

// Clears away the temporary files a run of m cut short left in the real folders.
void ClearTemps(const Manifest& m, const std::string& log_dir);

// ---- The list of files (plan.cpp)

// The files an apply put on the drives, as its manifest has them: before in the originals
// kept, after on the drive.
std::vector<ListedFile> AppliedFiles(const Manifest& m, const std::string& log_dir);

}  // namespace kvhost

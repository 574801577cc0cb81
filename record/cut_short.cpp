// The end of an apply a kill, a crash or a lost drive cut short, found by the next
// installation on its drives through the registry: under the drives' locks, and only for a
// record that is the user's alone and drives this installation holds, it clears away the
// temporary files the journal names and completes the apply while the view still holds every
// file it was to write, or otherwise puts the tree back as it was. An entry left by an apply
// that ended, or naming a log folder that is gone or names other folders now, goes.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "record/apply_steps.h"
#include "record/drive_source.h"
#include "record/layout.h"
#include "record/undo.h"

namespace kvhost {

namespace {

using FolderKeys = std::set<std::pair<dev_t, ino_t>>;

// The folders this installation holds, by device and inode.
FolderKeys KeysOf(const std::map<char, std::string>& drives) {
  FolderKeys ours;
  for (const auto& [letter, dir] : drives) {
    std::pair<dev_t, ino_t> key;
    if (FolderKey(dir, key)) ours.insert(key);
  }
  return ours;
}

// Whether every file an apply cut short still has to write is in its view as it was.
bool ViewIntact(const Manifest& m) {
  for (const ManifestEntry& e : m.entries) {
    if (e.folder || e.kind == ViewChange::Deleted || StateOf(e) == EntryState::New) continue;
    std::string why;
    if (HashOf(UpperOf(m, e), why) != e.after_hash) return false;
  }
  return true;
}

// Reads the record log_dir holds into m, its mounted drives on the folders they are mounted on
// now; names_this_drive tells whether it is an apply's own record that names the drive folder
// dir. False with why set when the record is not the user's alone, or its drives cannot be
// found again: what others could have written is never acted on.
bool ReadCutShort(const std::string& dir, const std::string& log_dir, Manifest& m, bool& names_this_drive,
                  std::string& why) {
  std::pair<dev_t, ino_t> this_drive;
  struct stat there;
  const bool recorded = ::lstat(ManifestPath(log_dir).c_str(), &there) == 0;
  if (recorded && !PrivateRecord(log_dir, nullptr, why)) return false;
  // A manifest naming a view other than its log folder's own is no record of an apply.
  if (FolderKey(dir, this_drive) && ReadManifest(ManifestPath(log_dir), m, why) && OwnView(m, log_dir)) {
    if (!MoveToMounts(m, why)) return false;
    for (const auto& [d, folder] : m.drives) {
      std::pair<dev_t, ino_t> key;
      names_this_drive |= FolderKey(folder, key) && key == this_drive;
    }
  }
  return true;
}

// Whether this installation may end the pending apply m: every drive it changed is one this
// installation holds, and every entry is as it was before or as the apply leaves it.
bool MayEnd(const Manifest& m, const std::string& log_dir, const FolderKeys& ours, std::string& error) {
  for (char d : ChangedDrives(m)) {
    std::pair<dev_t, ino_t> key;
    if (!FolderKey(m.drives.at(d), key) || !ours.count(key)) {
      error = "the installation logged in " + log_dir + " was cut short while it changed drive " + std::string(1, d) +
              ": (" + m.drives.at(d) + "), which this installation is not for: complete it with an installation "
              "for that drive, or take it back with kvhost undo " + log_dir;
      return false;
    }
  }
  for (const ManifestEntry& e : m.entries) {
    if (StateOf(e) == EntryState::Other) {
      error = "the installation logged in " + log_dir + " was cut short, and " + e.Os2Name() +
              " changed since: kvhost undo " + log_dir + " --force puts the tree back as it was before it";
      return false;
    }
  }
  return true;
}

// Puts the tree back as it was before the pending apply m: what it was to write did not
// outlive the crash. why is the reading's own, told when the tree cannot be put back.
bool TakeBack(Manifest& m, const std::string& log_dir, std::string& why, std::vector<CutShortEnd>& done,
              std::string& error) {
  std::vector<std::string> refused;
  if (!PutBack(m, log_dir, m.entries.size(), false, refused, why)) {
    error = "the installation logged in " + log_dir + " was cut short and cannot be completed nor taken back: " + why;
    return false;
  }
  m.state = "rolled back";
  (void)WriteManifest(ManifestPath(log_dir), m, why, false);
  ForgetApply(m, log_dir, "rolled back");
  done.push_back({log_dir, true});
  return true;
}

// Completes the pending apply m from where it stopped.
bool Complete(Manifest& m, const std::string& log_dir, std::vector<CutShortEnd>& done, std::string& error) {
  ApplyOutcome out;
  if (!ApplyManifest(m, log_dir, true, out)) {
    error = "cannot complete the installation logged in " + log_dir + ": " + out.message;
    return false;
  }
  done.push_back({log_dir, false});
  return true;
}

// Ends what the registry entry of drive folder dir names, the apply logged in log_dir: false
// with error set when the installation must stop.
bool EndEntry(const std::string& dir, const std::string& entry, const std::string& log_dir, const FolderKeys& ours,
              std::vector<CutShortEnd>& done, std::string& error) {
  Manifest m;
  std::string why;
  bool names_this_drive = false;
  // What others could have written is never acted on: a record that is not the user's alone
  // stops the installation, nothing of it completed or taken back.
  auto untrusted = [&] {
    error = "the installation logged in " + log_dir + " was cut short, and its record there cannot be trusted (" +
            why + "): nothing of it was completed or taken back; put the record right, or remove " + entry +
            " to leave it as it is";
    return false;
  };
  if (!ReadCutShort(dir, log_dir, m, names_this_drive, why)) return untrusted();
  // An apply that ended (taken back, or through) whose temporary files could not all be
  // removed then, its drive gone away: they go now.
  if (names_this_drive && m.state != "pending") {
    if (!PrivateRecord(log_dir, &m, why)) return untrusted();
    ClearTemps(m, log_dir);
    if (!TempsLeft(m, log_dir)) ::unlink(entry.c_str());
    return true;
  }
  // An entry of an apply that ended, or whose log folder is gone or names other folders now,
  // is left over.
  if (!names_this_drive || m.state != "pending") {
    ::unlink(entry.c_str());
    return true;
  }
  if (!PrivateRecord(log_dir, &m, why)) return untrusted();
  if (!MayEnd(m, log_dir, ours, error)) return false;
  ClearTemps(m, log_dir);
  return ViewIntact(m) ? Complete(m, log_dir, done, error) : TakeBack(m, log_dir, why, done, error);
}

}  // namespace

std::string CutShortEnd::Text() const {
  return std::string(taken_back ? "took back" : "completed") + " the installation logged in " + log_dir +
         ", which was cut short";
}

bool CompleteCutShort(const std::map<char, std::string>& drives, std::vector<CutShortEnd>& done, std::string& error) {
  const FolderKeys ours = KeysOf(drives);
  for (const auto& [letter, dir] : drives) {
    std::string entry = RegistryEntry(dir);
    std::string log_dir;
    if (entry.empty() || !ReadLink(entry, log_dir)) continue;
    if (!EndEntry(dir, entry, log_dir, ours, done, error)) return false;
  }
  return true;
}

}  // namespace kvhost

// What an installation's view would change on the real drives, read before anything is
// applied (PlanChanges: the view's changes, less a NET.KVR that keeps a NET.CFG left as it
// was), and the file list of a change: before it is applied from the drive and the view
// (FilesOf), once applied from the kept originals and the drive (AppliedFiles).
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "record/apply_steps.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A file of the list: its change and name; before and after as given, each kept only where
// the change has that side (a created file has no before, a deleted one no after).
ListedFile Listed(ViewChange::Kind kind, char drive, const std::string& rel, const std::string& path,
                  const std::string& before_at, unsigned before_mode, const std::string& after_at, unsigned after_mode) {
  ListedFile f;
  f.change = kind == ViewChange::Created ? ListedFile::Created
             : kind == ViewChange::Deleted ? ListedFile::Deleted
                                           : ListedFile::Changed;
  f.drive = drive;
  f.rel = rel;
  f.host_path = path;
  if (kind != ViewChange::Created) f.before_at = before_at, f.before_mode = before_mode;
  if (kind != ViewChange::Deleted) f.after_at = after_at, f.after_mode = after_mode;
  return f;
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

std::vector<ListedFile> AppliedFiles(const Manifest& m, const std::string& log_dir) {
  std::vector<ListedFile> files;
  for (const ManifestEntry& e : m.entries) {
    if (e.folder) continue;
    files.push_back(Listed(e.kind, e.drive, e.rel, e.path, e.before_hash.empty() ? "" : BeforePath(log_dir, e),
                           e.before_mode, e.path, e.after_mode));
  }
  return files;
}

bool PlanChanges(const std::string& view_dir, const std::map<char, std::string>& drives,
                 std::vector<ViewChange>& changes, std::string& error) {
  if (!ReadViewChanges(view_dir, drives, changes, error)) return false;
  // NET.KVR keeps the previous NET.CFG: with NET.CFG as it was, there is nothing to keep.
  auto net_cfg_changes = [&](const ViewChange& kvr) {
    std::string folder = FolderOf("/" + kvr.rel);
    for (const ViewChange& c : changes)
      if (c.drive == kvr.drive && !c.folder && FolderOf("/" + c.rel) == folder && SameNameIgnoringCase(BaseOf(c.rel), "NET.CFG"))
        return true;
    return false;
  };
  std::erase_if(changes, [&](const ViewChange& c) {
    return !c.folder && c.kind != ViewChange::Deleted && SameNameIgnoringCase(BaseOf(c.rel), "NET.KVR") &&
           !net_cfg_changes(c);
  });
  return true;
}

std::vector<ListedFile> FilesOf(const std::vector<ViewChange>& changes) {
  std::vector<ListedFile> files;
  for (const ViewChange& c : changes) {
    if (c.folder) continue;
    const bool before = c.kind != ViewChange::Created, after = c.kind != ViewChange::Deleted;
    files.push_back(Listed(c.kind, c.drive, c.rel, c.real, c.real, before ? ModeOf(c.real) : 0, c.upper,
                           after ? ModeOf(c.upper) : 0));
  }
  return files;
}

}  // namespace kvhost

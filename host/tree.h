// Drive trees on the host: laying the demo installation, private copies for dry runs, and
// what changed between two trees.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kvhost {

// The folder of the system's reference data (the countries and frequency files, the help
// library and the demo drive tree): KVHOST_DATA when set, else <bin>/../share/kvhost when it
// exists (an installed kvhost, wherever the package was unpacked), else <bin>/../data, where
// the build gathers them.
std::string DataDir();

// A new folder of its own under $TMPDIR (or /tmp) named STEM-XXXXXX; "" when none can be made.
std::string MakeTempDir(const std::string& stem);

// The drive folders of a root: letter -> host folder (its entries a..z in either case; the
// lower-case entry wins when both exist, as the platform layer looks it up first).
std::map<char, std::string> DrivesOf(const std::string& root);

// Lays a fresh demo drive tree in folder drives (created): C: from the demo tree with the help
// library in C:\INSTTEMP.KVR and an empty installation directory C:\KOVRAD, A: with the
// reference files. False with error set when something is missing or cannot be written.
bool LayDemo(const std::string& data_dir, const std::string& drives, std::string& error);

// Copies the tree at src into dst (created). Files become hard links where both lie on one
// file system, else copies: the installation replaces files by renaming new ones into place,
// so a linked original is never changed. Symbolic links are followed and their targets copied,
// so that no write can reach outside the copy. False with error set on failure.
bool CopyTree(const std::string& src, const std::string& dst, std::string& error);

struct FileChange {
  std::string rel;      // path below the drive folder, with '/'
  bool before = false;  // the file existed before
  bool after = false;   // the file exists after
  std::string old_text, new_text;
};

// The files that differ between the trees before and after (same relative names), in byte
// order of their paths. Files that are one and the same (hard links) are passed over unread.
std::vector<FileChange> ChangedFiles(const std::string& before, const std::string& after);

}  // namespace kvhost

// What an installation did in its private view of the drives, read back by the host: the
// files and folders it created, changed or deleted, and what each real file was when the
// installation first looked at it.
//
// The view (the platform layer's, turned on by OS2_VIEW=DIR in the exits' environment) keeps
// everything the exits wrote in upper folders DIR/<x> (the lower-case drive letter) at their
// paths below the drive's root, a deleted name NAME as an empty file ":deleted:NAME", and in
// DIR/journal one line for each real file the first time the installation looked at it:
// "<x>\t<path below the root, '/' separated, %XX escapes>\t<identity or absent>".
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvhost {

// One name of a real drive that the installation created, changed or deleted.
struct ViewChange {
  enum Kind { Created, Changed, Deleted };
  Kind kind = Changed;
  bool folder = false;       // a folder (created, or deleted) rather than a file
  char drive = 'C';          // upper-case letter
  std::string rel;           // below the drive's root, '/' separated, as the drive spells it
  std::string upper;         // what the installation left, in the view ("" for a deletion)
  std::string real;          // the name in the real drive
  struct timespec written = {};  // when the installation wrote it (its order in the apply)
  // The real name is a symbolic link that the installation replaced as a name (a rename onto
  // it, or the name made again after it deleted it): a file takes the name, and what the link
  // names stays as it is. Otherwise a change of a link's name is a write through it.
  bool link_replaced = false;

  // The OS/2 name: "C:\NETWARE\NET.CFG".
  std::string Os2Name() const;
};

const char* KindName(ViewChange::Kind k);  // "created", "changed", "deleted"

// The identities the journal recorded, the first line of each (drive, path) only.
class ViewJournal {
 public:
  // Reads DIR/journal; a missing journal is an empty one. A line that is not of the form the
  // view writes makes it unusable: false with error naming the line. A last line without its
  // line end (a write cut short) is passed over.
  bool Read(const std::string& path, std::string& error);

  // The identity first seen for drive:rel (an exact match of the path, else one without
  // regard to case), "" when the journal does not name it.
  std::string FirstSeen(char drive, const std::string& rel) const;

 private:
  std::map<std::pair<char, std::string>, std::string> first_;
};

// Reads the view in DIR against the real drives (letter -> folder): for each drive, what its
// upper folder holds. In the order of the apply: created folders, parents first; files in the
// order the exits wrote them; deletions last, files before their folders. An upper file is
// "changed" when its bytes or its permission bits differ from the real file's, and not listed
// when they are the same; an upper file beside the marker of a real name that is a symbolic
// link replaces that link (link_replaced), whatever it holds. False with error set when the view cannot be read, or is gone
// (DIR missing: nothing tells what the installation wrote).
bool ReadViewChanges(const std::string& dir, const std::map<char, std::string>& drives,
                     std::vector<ViewChange>& out, std::string& error);

// A name as the journal and the manifest write it: bytes below 0x20, '%' and DEL as %XX.
std::string EscapeName(const std::string& name);
// The name again; false when an escape is malformed.
bool UnescapeName(const std::string& in, std::string& out);

// Whether name (a last component) is a temporary file's name, as the platform and the apply
// name theirs (".<name>.tmp-<16 lower-case hex digits>", or on a FAT drive "~KXXXXXX.TMP"): a replacement under way, never a
// file of the installation's own.
bool IsTempName(const std::string& name);

// Whether two host files hold the same bytes (both readable, same size, same content).
bool SameBytes(const std::string& a, const std::string& b);

}  // namespace kvhost

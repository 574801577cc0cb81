#include "record/view_changes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "os2/dos/drivefs.h"
#include "os2/dos/view_format.h"
#include "record/apply_file.h"
#include "record/filelist.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name under which the dialog exits make the backup of NET.CFG before it becomes NET.KVR
// (".NET.KVR.new", exitframe/rewrite.h): a step of theirs, never a file of the installation.
bool IsBackupStageName(const std::string& name) {
  return SameNameIgnoringCase(name, ".NET.KVR.new") || SameNameIgnoringCase(name, "NETKVR.NEW");
}

}  // namespace

bool IsTempName(const std::string& name) {
  if (os2::IsShortTempName(name)) return true;
  std::size_t at = name.rfind(".tmp-");
  if (name.empty() || name[0] != '.' || at == std::string::npos || name.size() - at != 5 + 16) return false;
  return std::all_of(name.begin() + static_cast<long>(at) + 5, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool UnescapeName(const std::string& in, std::string& out) { return os2::view::UnescapeInLine(in, out); }

std::string EscapeName(const std::string& name) { return os2::view::EscapeInLine(name); }

namespace {

// "<dev> <ino> <size> <mtime_ns> <ctime_ns>": five decimal numbers, or "absent".
bool IsIdentity(const std::string& s) {
  if (s == "absent") return true;
  // A file of a mounted drive, noted by what it holds: "content <size> <16 hex digits>".
  if (os2::IsContentIdentity(s)) {
    std::size_t blank = s.find(' ', 8);
    return blank != std::string::npos && blank > 8 && s.size() == blank + 17 &&
           std::all_of(s.begin() + 8, s.begin() + static_cast<long>(blank), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::all_of(s.begin() + static_cast<long>(blank) + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  int fields = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i) return false;
    ++fields;
    if (j == s.size()) break;
    if (s[j] != ' ') return false;
    i = j + 1;
  }
  return fields == 5 && s.back() != ' ';
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

struct Walk {
  char drive;
  std::vector<ViewChange>& out;
  std::vector<struct timespec> changed;  // ctime of each upper file (ties of mtime)
  std::string error;
  // The drive keeps modes (not FAT, where every file reads 0755 whatever it was given): a file
  // the view holds with another mode only is no change there, as the apply could not make one.
  bool modes = true;

  // The names in folder, in byte order; false with error set when it cannot be read.
  bool Names(const std::string& folder, std::vector<std::string>& names) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
      error = "cannot read the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    // readdir tells the end of the folder and a failed read apart by errno alone: a listing
    // cut short by an I/O error would pass over what the installation wrote there.
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) break;
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) {
      error = "cannot read the folder " + folder + ": " + std::strerror(err);
      return false;
    }
    std::sort(names.begin(), names.end());
    return true;
  }

  bool Folder(const std::string& upper, const std::string& real, const std::string& rel) {
    std::vector<std::string> names;
    if (!Names(upper, names)) return false;
    for (const std::string& name : names) {
      std::string up = upper + "/" + name;
      if (os2::view::IsMarker(name)) {
        if (!Marker(name.substr(os2::view::kMarkerPrefix.size()), upper, real, rel)) return false;
        continue;
      }
      if (IsTempName(name) || name.find(':') != std::string::npos) continue;
      std::string r = real + "/" + name, sub = rel.empty() ? name : rel + "/" + name;
      struct stat ust;
      if (::lstat(up.c_str(), &ust) != 0) {
        error = "cannot look at " + up + ": " + std::strerror(errno);
        return false;
      }
      // The backup's own name of the dialog exits, left in the view when its removal failed.
      if (S_ISREG(ust.st_mode) && IsBackupStageName(name)) continue;
      struct stat rst, lst;
      bool exists = false, named = false, marked = false;
      if (!RealStat(r, rst, exists)) return false;
      if (!RealStat(r, lst, named, false)) return false;
      if (named && S_ISLNK(lst.st_mode) && S_ISREG(ust.st_mode)) {
        // The view made the name anew over the drive's link, and says so with a marker.
        struct stat mark;
        if (!RealStat(upper + "/" + os2::view::MarkerName(name), mark, marked, false)) return false;
        if (marked) {
          Add(ViewChange::Changed, false, sub, up, r, ust);
          out.back().link_replaced = true;
          continue;
        }
      }
      if (S_ISDIR(ust.st_mode)) {
        if (exists && !S_ISDIR(rst.st_mode)) {
          error = Os2(sub) + " is a file on the drive and a folder in the installation's view";
          return false;
        }
        if (!exists) Add(ViewChange::Created, true, sub, up, r, ust);
        if (!Folder(up, r, sub)) return false;
      } else if (S_ISREG(ust.st_mode)) {
        if (exists && S_ISDIR(rst.st_mode)) {
          error = Os2(sub) + " is a folder on the drive and a file in the installation's view";
          return false;
        }
        if (!exists) {
          Add(ViewChange::Created, false, sub, up, r, ust);
        } else if ((modes && (ust.st_mode & 07777) != (rst.st_mode & 07777)) || ust.st_size != rst.st_size ||
                   !SameBytes(up, r)) {
          Add(ViewChange::Changed, false, sub, up, r, ust);
        }
      } else {
        error = "the installation's view holds " + up + ", which is neither a file nor a folder";
        return false;
      }
    }
    return true;
  }

  // ":deleted:NAME": NAME deleted from the real drive, when the drive has it and the view has
  // not made it again.
  bool Marker(const std::string& name, const std::string& upper, const std::string& real, const std::string& rel) {
    if (name.empty()) return true;
    struct stat st;
    bool again = false;
    if (!RealStat(upper + "/" + name, st, again, false)) return false;
    if (again) return true;
    std::string r = real + "/" + name;
    bool exists = false;
    if (!RealStat(r, st, exists, false)) return false;
    if (!exists) return true;
    // A link is deleted as a name, whatever it names.
    bool folder = S_ISDIR(st.st_mode);
    struct stat mark;
    bool marked = false;
    if (!RealStat(upper + "/" + os2::view::MarkerName(name), mark, marked, false)) return false;
    if (!marked) return true;  // gone since the listing
    std::string sub = rel.empty() ? name : rel + "/" + name;
    // A folder could only be deleted once it was empty: what it held went with it.
    if (folder && !Contents(r, sub, mark)) return false;
    Add(ViewChange::Deleted, folder, sub, "", r, mark);
    return true;
  }

  bool Contents(const std::string& real, const std::string& rel, const struct stat& mark) {
    std::vector<std::string> names;
    if (!Names(real, names)) return false;
    for (const std::string& name : names) {
      std::string r = real + "/" + name, sub = rel + "/" + name;
      struct stat st;
      bool exists = false;
      if (!RealStat(r, st, exists, false)) return false;
      if (!exists) continue;
      if (S_ISDIR(st.st_mode) && !Contents(r, sub, mark)) return false;
      Add(ViewChange::Deleted, S_ISDIR(st.st_mode), sub, "", r, mark);
    }
    return true;
  }

  // stat (or lstat, follow false) of path: exists tells whether it is there; false with error
  // set when the call failed otherwise (EACCES, EIO), which tells nothing about the name.
  bool RealStat(const std::string& path, struct stat& st, bool& exists, bool follow = true) {
    exists = (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
    if (exists || errno == ENOENT || errno == ENOTDIR) return true;
    error = "cannot look at " + path + ": " + std::strerror(errno);
    return false;
  }

  void Add(ViewChange::Kind kind, bool folder, const std::string& rel, const std::string& upper,
           const std::string& real, const struct stat& st) {
    ViewChange c;
    c.kind = kind;
    c.folder = folder;
    c.drive = drive;
    c.rel = rel;
    c.upper = upper;
    c.real = real;
    c.written = st.st_mtim;
    out.push_back(c);
    changed.push_back(st.st_ctim);
  }

  std::string Os2(const std::string& rel) const {
    ViewChange c;
    c.drive = drive;
    c.rel = rel;
    return c.Os2Name();
  }
};

std::size_t Depth(const std::string& rel) { return static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')); }

}  // namespace

std::string ViewChange::Os2Name() const { return Os2NameOf(drive, rel); }

const char* KindName(ViewChange::Kind k) {
  switch (k) {
    case ViewChange::Created: return "created";
    case ViewChange::Changed: return "changed";
    case ViewChange::Deleted: return "deleted";
  }
  return "";
}

bool ViewJournal::Read(const std::string& path, std::string& error) {
  first_.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::string text, why;
  if (!ReadRegularFile(path, text, why)) {
    error = "cannot read the view's journal " + path + ": " + why;
    return false;
  }
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a last line cut short
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    std::string rel, identity = t2 == std::string::npos ? "" : line.substr(t2 + 1);
    if (t1 != 1 || t2 == std::string::npos || !std::isalpha(static_cast<unsigned char>(line[0])) ||
        !UnescapeName(line.substr(t1 + 1, t2 - t1 - 1), rel) || !IsIdentity(identity)) {
      error = "the view's journal " + path + " is damaged at line " + std::to_string(number);
      return false;
    }
    while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    first_.emplace(std::make_pair(Lower(line[0]), rel), identity);
  }
  return true;
}

std::string ViewJournal::FirstSeen(char drive, const std::string& rel) const {
  char d = Lower(drive);
  auto exact = first_.find({d, rel});
  if (exact != first_.end()) return exact->second;
  std::string folded = LowerAscii(rel);
  for (const auto& [key, identity] : first_)
    if (key.first == d && LowerAscii(key.second) == folded) return identity;
  return "";
}

bool ReadViewChanges(const std::string& dir, const std::map<char, std::string>& drives,
                     std::vector<ViewChange>& out, std::string& error) {
  out.clear();
  // The view is made before the first exit and goes only after its apply: one that is gone
  // was removed by someone else, and tells nothing of what the installation wrote (it is not
  // an installation that wrote nothing).
  struct stat view;
  if (::stat(dir.c_str(), &view) != 0) {
    error = errno == ENOENT ? "the view " + dir + " is gone" : "cannot look at " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(view.st_mode)) {
    error = "the view " + dir + " is not a folder";
    return false;
  }
  std::vector<struct timespec> ctimes;
  for (const auto& [letter, real] : drives) {
    std::string upper = dir + "/" + Lower(letter);
    struct stat st;
    if (::stat(upper.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // nothing written on this drive
      error = "cannot look at " + upper + ": " + std::strerror(errno);
      return false;
    }
    Walk walk{static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), out, {}, {}, !os2::ShortNamesOnly(real)};
    if (!walk.Folder(upper, real, "")) {
      error = walk.error;
      return false;
    }
    ctimes.insert(ctimes.end(), walk.changed.begin(), walk.changed.end());
  }

  // The apply's order: folders made, then files in the order written, then deletions.
  std::vector<std::size_t> index(out.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  auto rank = [&](std::size_t i) {
    const ViewChange& c = out[i];
    if (c.kind == ViewChange::Deleted) return c.folder ? 3 : 2;
    return c.folder ? 0 : 1;
  };
  std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    const ViewChange &x = out[a], &y = out[b];
    switch (ra) {
      case 0: return std::make_pair(x.drive, x.rel) < std::make_pair(y.drive, y.rel);
      case 1:
        if (Before(x.written, y.written) || Before(y.written, x.written)) return Before(x.written, y.written);
        if (Before(ctimes[a], ctimes[b]) || Before(ctimes[b], ctimes[a])) return Before(ctimes[a], ctimes[b]);
        return std::make_pair(x.drive, x.rel) < std::make_pair(y.drive, y.rel);
      case 2: return std::make_pair(x.drive, x.rel) < std::make_pair(y.drive, y.rel);
      default:  // the deepest folders first
        if (Depth(x.rel) != Depth(y.rel)) return Depth(x.rel) > Depth(y.rel);
        return std::make_pair(x.drive, x.rel) > std::make_pair(y.drive, y.rel);
    }
  });
  std::vector<ViewChange> sorted;
  sorted.reserve(out.size());
  for (std::size_t i : index) sorted.push_back(out[i]);
  out = std::move(sorted);
  return true;
}

bool SameBytes(const std::string& a, const std::string& b) {
  // Both are looked up as files, but either may have become a FIFO since: never wait on one.
  std::string why;
  HostFd fa(OpenRegularFile(a, why, true)), fb(OpenRegularFile(b, why, true));
  if (!fa.valid() || !fb.valid()) return false;
  struct stat sa, sb;
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  static thread_local std::string ba(1 << 16, '\0'), bb(1 << 16, '\0');
  for (;;) {
    ssize_t na = ::read(fa.get(), ba.data(), ba.size());
    if (na < 0) return false;
    if (na == 0) return true;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      ssize_t nb = ::read(fb.get(), bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb <= 0) return false;
      got += static_cast<std::size_t>(nb);
    }
    if (std::memcmp(ba.data(), bb.data(), got) != 0) return false;
  }
}

}  // namespace kvhost

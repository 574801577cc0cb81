/*
 * Turns the record of an installation into tab-separated text and back, tells which state a
 * recorded file is in, and judges whether a log folder is the user's alone. WriteManifest and
 * ReadManifest mirror each other field by field, so a change to one needs the same change in the
 * other. StateOf compares the file on the drive with the hashes, modes and link target of its
 * entry. PrivateRecord can run without a manifest and again with the one read, because the entries
 * tell which kept originals are still names of drive files.
 */
#include "record/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "os2/dos/drivefs.h"
#include "record/apply_file.h"
#include "record/filelist.h"
#include "record/layout.h"
#include "record/sha256.h"
#include "record/state.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

// ReadManifest compares the first line with this text whole, so changing it makes manifests
// already written unreadable.
constexpr char kHeader[] = "kvhost manifest 1";
// Must equal the number of fields WriteManifest puts in an entry's line; ReadManifest indexes up
// to 15 on the strength of it.
constexpr int kEntryFields = 16;

// The dash keeps an empty value visible as a column of its own; Unfield turns it back into an
// empty string.
std::string Field(const std::string& s) { return s.empty() ? "-" : EscapeName(s); }

std::string Octal(mode_t m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

// Empty fields are kept: "a", tab, tab, "b" gives three strings. Even an empty line gives one
// empty string, so ReadManifest may look at f[0] without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

bool Unfield(const std::string& in, std::string& out) {
  if (in == "-") {
    out.clear();
    return true;
  }
  return UnescapeName(in, out);
}

// strtoll leaves end at the first character it cannot use, so the text counts as a number when end
// has reached the terminating zero: "0640" in base 8 gives 416, while "rw-" stops at once and
// fails. An empty string is refused beforehand, because it would end there too and pass as 0.
bool Number(const std::string& s, long long& out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, base);
  return *end == '\0';
}

// Compares with KindName, which WriteManifest also uses, so that reader and writer cannot drift
// apart in their words.
bool Kind(const std::string& s, ViewChange::Kind& k) {
  for (ViewChange::Kind c : {ViewChange::Created, ViewChange::Changed, ViewChange::Deleted}) {
    if (s == KindName(c)) {
      k = c;
      return true;
    }
  }
  return false;
}

// Takes one letter and raises it to upper case, so that "c" finds the same key of the drives map
// as "C". The casts matter because isalpha and toupper are undefined for negative char values.
bool Drive(const std::string& s, char& d) {
  if (s.size() != 1 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  d = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return true;
}

// Whether st, the entry name of path, is the user's and none but the user may change it.
bool Private(const std::string& path, const struct stat& st, std::string& error) {
  if (st.st_uid != ::geteuid()) {
    error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  // The mode bits of a symbolic link say nothing about who may change it, so a link is judged by
  // its owner alone.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = path + " may be changed by other users (mode " + OctalMode(st.st_mode) + ")";
    return false;
  }
  return true;
}

// The record's file name of log_dir (a missing one passes).
bool PrivateFile(const std::string& path, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = "cannot look at " + path + ": " + std::strerror(errno);
    return false;
  }
  // What is no regular file is refused by the reader itself, with its own words.
  return Private(path, st, error);
}

// The folder path (open as fd, its entry st) and everything below it, links never followed.
// live holds the identities of the drive files that a kept original may still be a name of.
bool PrivateTree(int fd, const std::string& path, const struct stat& st, const std::set<std::pair<dev_t, ino_t>>& live,
                 std::string& error) {
  // The folder itself comes first: whoever may write to it could swap the names below, whatever
  // their own modes say.
  if (!Private(path, st, error)) return false;
  // On success the stream owns fd and closedir closes it; on failure fd is still open and has to
  // be closed by hand.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    error = "cannot read the folder " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  bool ok = true;
  // Once ok is false no further name is read, so error keeps telling of the first entry that
  // failed.
  while (const struct dirent* e = ok ? ::readdir(d) : nullptr) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string name = path + "/" + e->d_name;
    struct stat sub;
    if (::fstatat(::dirfd(d), e->d_name, &sub, AT_SYMLINK_NOFOLLOW) != 0) {
      error = "cannot look at " + name + ": " + std::strerror(errno);
      ok = false;
    } else if (S_ISDIR(sub.st_mode)) {
      // Opened relative to the folder already held, and without following links: a name that
      // became a symbolic link after fstatat makes the open fail instead of leading elsewhere.
      int subfd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (subfd < 0) {
        error = "cannot read the folder " + name + ": " + std::strerror(errno);
        ok = false;
      } else {
        ok = PrivateTree(subfd, name, sub, live, error);
      }
    } else if (!(S_ISREG(sub.st_mode) && live.count({sub.st_dev, sub.st_ino}))) {
      // Reached by what is neither a folder nor a regular file found in live. A second name of a
      // drive file shares its inode, hence its owner and mode, and a drive file may well be
      // group-writable.
      ok = Private(name, sub, error);
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

bool PrivateRecord(const std::string& log_dir, const Manifest* m, std::string& error) {
  if (!OwnFolder(log_dir, error, true)) return false;
  if (!PrivateFile(ManifestPath(log_dir), error)) return false;
  if (m == nullptr) return true;
  if (!PrivateFile(ApplyJournalPath(log_dir), error)) return false;
  // Keyed by device and inode together, since an inode number is unique only within one file
  // system.
  std::set<std::pair<dev_t, ino_t>> live;
  for (const ManifestEntry& e : m->entries) {
    struct stat st;
    // stat follows a link in the drive to the file behind it. An entry whose file is gone adds
    // nothing, so its kept original is then judged like any other file.
    if (!e.folder && ::stat(e.path.c_str(), &st) == 0) live.insert({st.st_dev, st.st_ino});
  }
  for (const char* folder : {kBeforeName, kViewName}) {
    const std::string path = log_dir + "/" + folder;
    struct stat st;
    // lstat, so that a symbolic link named like the folder is refused below as no folder instead
    // of being followed.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      error = "cannot look at " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = path + " is not a folder";
      return false;
    }
    if (std::strcmp(folder, kViewName) == 0) {
      if (!Private(path, st, error)) return false;
      continue;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot read the folder " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!PrivateTree(fd, path, st, live, error)) return false;
  }
  return true;
}

void ClearRecordTemps(const std::string& log_dir) {
  std::vector<std::string> names;
  if (!FolderNames(log_dir, names)) return;
  static const std::string kPrefix = ".manifest.tmp-";
  for (const std::string& name : names) {
    // The whole shape must fit: the prefix and exactly 16 lower-case hex digits.
    // ".manifest.tmp-0123456789abcdef" goes; a name with 15 digits or a capital "A" stays.
    if (name.rfind(kPrefix, 0) != 0 || name.size() != kPrefix.size() + 16 ||
        name.find_first_not_of("0123456789abcdef", kPrefix.size()) != std::string::npos)
      continue;
    struct stat st;
    const std::string path = log_dir + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

namespace {
constexpr char kDryRunMark[] = "dry-run";
}

void MarkDryRunLog(const std::string& log_dir, bool dry_run) {
  const std::string path = log_dir + "/" + kDryRunMark;
  if (!dry_run) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    return;
  }
  // The outcome of the write is dropped on purpose: the mark is a hint for a later undo, and a dry
  // run does not fail for want of it.
  std::string error;
  (void)WriteWhole(path, "the log folder of a dry run (kvhost install --check): nothing was changed\n", 0600, error, false);
}

// The mark's presence decides, not its text; a symbolic link or a folder of that name does not
// count.
bool IsDryRunLog(const std::string& log_dir) {
  struct stat st;
  return ::lstat((log_dir + "/" + kDryRunMark).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Worked out anew from drive and rel. ReadManifest therefore passes over the OS2NAME column, which
// serves people reading the file.
std::string ManifestEntry::Os2Name() const { return Os2NameOf(drive, rel); }

EntryState StateOf(const ManifestEntry& e) {
  struct stat lst, st;
  // lstat asks about the name, stat about what it leads to. A link to nothing is named but does
  // not exist, and the cases below depend on that difference.
  bool named = ::lstat(e.path.c_str(), &lst) == 0;
  bool exists = ::stat(e.path.c_str(), &st) == 0;
  // With no name there, a file to be created is still as before and a deleted one is already gone;
  // a changed file should have been there, so its absence is Other.
  if (!named) return e.kind == ViewChange::Created ? EntryState::Old : e.kind == ViewChange::Deleted ? EntryState::New : EntryState::Other;
  // A file made through a name that is a symbolic link to nothing: the link alone is as before.
  if (!exists && S_ISLNK(lst.st_mode) && e.kind == ViewChange::Created && !e.folder) return EntryState::Old;
  if (e.folder) {
    if (!exists || !S_ISDIR(st.st_mode)) return EntryState::Other;
    // Presence alone decides for a folder; neither its mode nor its contents are compared.
    return e.kind == ViewChange::Created ? EntryState::New : EntryState::Old;
  }
  if (!e.before_link.empty()) {
    // The link itself was the original: as it was while the name is that link; a link replaced
    // as a name is as the installation left it when the name itself is its file.
    std::string target;
    if (S_ISLNK(lst.st_mode))
      return ReadLink(e.path, target) && target == e.before_link ? EntryState::Old : EntryState::Other;
    if (e.kind == ViewChange::Deleted || !S_ISREG(lst.st_mode)) return EntryState::Other;
    std::string why;
    HostFd fd(OpenRegularFile(e.path, why));
    const std::string hash = fd.valid() ? Sha256OfFd(fd.get()) : "";
    // An empty hash stands for a file that could not be opened or hashed. It is ruled out first,
    // or it would match an entry whose after_hash is empty.
    return !hash.empty() && hash == e.after_hash && (lst.st_mode & 07777) == e.after_mode ? EntryState::New
                                                                                          : EntryState::Other;
  }
  if (!exists || !S_ISREG(st.st_mode)) return EntryState::Other;
  std::string why;
  HostFd fd(OpenRegularFile(e.path, why, true));
  std::string hash = fd.valid() ? Sha256OfFd(fd.get()) : "";
  mode_t mode = st.st_mode & 07777;
  if (hash.empty()) return EntryState::Other;
  // A FAT drive keeps no mode: every file reads alike, whatever was given.
  const bool modes = !os2::ShortNamesOnly(e.path);
  // New is tried before Old, so a changed file whose bytes and mode are the same on both sides
  // counts as New. Where the drive keeps no modes, a change of mode alone reads as New too.
  if (e.kind != ViewChange::Deleted && hash == e.after_hash && (mode == e.after_mode || !modes)) return EntryState::New;
  if (e.kind != ViewChange::Created && hash == e.before_hash && (mode == e.before_mode || !modes)) return EntryState::Old;
  return EntryState::Other;
}

// For drive C and rel NETWARE/NET.CFG the result ends in "/C/NETWARE/NET.CFG"; the letter keeps
// equal paths of two drives apart.
std::string BeforePath(const std::string& log_dir, const ManifestEntry& e) {
  return BeforeFolder(log_dir) + "/" + std::string(1, e.drive) + "/" + e.rel;
}

bool WriteManifest(const std::string& path, const Manifest& m, std::string& error, bool sync_folder) {
  std::string text = std::string(kHeader) + "\n";
  text += "state\t" + m.state + "\n";
  text += "view\t" + Field(m.view) + "\n";
  // Drives have to precede the entries, because ReadManifest checks an entry against the drives it
  // has read so far.
  for (const auto& [letter, dir] : m.drives) text += "drive\t" + std::string(1, letter) + "\t" + Field(dir) + "\n";
  for (const auto& [letter, what] : m.sources) text += "source\t" + std::string(1, letter) + "\t" + Field(what) + "\n";
  for (const ManifestEntry& e : m.entries) {
    // A side the change lacks is written as dashes, so that a mode or owner left at 0 is not taken
    // for a recorded one.
    bool before = e.kind != ViewChange::Created;
    bool after = e.kind != ViewChange::Deleted;
    // The order here is the index ReadManifest uses: KIND is f[0], BEFORE_ID f[6], LINK f[12],
    // AFTER_MODE f[15].
    std::vector<std::string> f = {
        KindName(e.kind),
        e.folder ? "folder" : "file",
        Field(e.Os2Name()),
        std::string(1, e.drive),
        Field(e.rel),
        Field(e.path),
        Field(e.before_id),
        Field(e.before_hash),
        before ? Octal(e.before_mode) : "-",
        before ? std::to_string(e.before_uid) : "-",
        before ? std::to_string(e.before_gid) : "-",
        before ? std::to_string(e.before_mtime_ns) : "-",
        Field(e.before_link),
        Field(e.after_id),
        Field(e.after_hash),
        after ? Octal(e.after_mode) : "-",
    };
    for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "\t" : "") + f[i];
    text += "\n";
  }
  return WriteWhole(path, text, 0600, error, sync_folder);
}

bool ReadManifest(const std::string& path, Manifest& m, std::string& error) {
  // Cleared first, so nothing of an earlier content survives. After a failure m may hold the lines
  // read before the bad one and must not be used.
  m = Manifest();
  std::string text, why;
  if (!ReadRegularFile(path, text, why)) {
    error = "cannot read " + path + ": " + why;
    return false;
  }
  std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines[0] != kHeader) {
    error = path + " is not the manifest of an installation";
    return false;
  }
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string> f = SplitTabs(lines[n]);
    // Index n counts from 0 and people count from 1, so lines[6] is reported as ":7:". It returns
    // false so that a check can end in one statement.
    auto bad = [&] {
      error = path + ":" + std::to_string(n + 1) + ": not a line of a manifest";
      return false;
    };
    if (f[0] == "state") {
      if (f.size() != 2 || (f[1] != "pending" && f[1] != "applied" && f[1] != "rolled back" && f[1] != "undone")) return bad();
      m.state = f[1];
      continue;
    }
    if (f[0] == "view") {
      if (f.size() != 2 || !Unfield(f[1], m.view)) return bad();
      continue;
    }
    if (f[0] == "drive") {
      char d = 0;
      std::string dir;
      // A dash unescapes to an empty folder, which is refused: an empty root would make the paths
      // below it start at the host's root.
      if (f.size() != 3 || !Drive(f[1], d) || !Unfield(f[2], dir) || dir.empty()) return bad();
      m.drives[d] = dir;
      continue;
    }
    if (f[0] == "source") {
      char d = 0;
      std::string what;
      if (f.size() != 3 || !Drive(f[1], d) || !Unfield(f[2], what) || what.empty()) return bad();
      m.sources[d] = what;
      continue;
    }
    ManifestEntry e;
    long long mode = 0, uid = 0, gid = 0, mtime = 0, after_mode = 0;
    // The field count is tested first and the rest is short-circuited, so no index reaches past
    // the end of a short line.
    if (static_cast<int>(f.size()) != kEntryFields || !Kind(f[0], e.kind) || (f[1] != "file" && f[1] != "folder") ||
        !Drive(f[3], e.drive) || !Unfield(f[4], e.rel) || e.rel.empty() || !Unfield(f[5], e.path) ||
        e.path.empty() || !Unfield(f[6], e.before_id) || !Unfield(f[7], e.before_hash) ||
        !Unfield(f[12], e.before_link) || !Unfield(f[13], e.after_id) || !Unfield(f[14], e.after_hash))
      return bad();
    e.folder = f[1] == "folder";
    if (e.kind != ViewChange::Created) {
      // Modes are read in base 8 as Octal wrote them; owner, group and time are decimal.
      if (!Number(f[8], mode, 8) || !Number(f[9], uid) || !Number(f[10], gid) || !Number(f[11], mtime)) return bad();
      e.before_mode = static_cast<mode_t>(mode);
      e.before_uid = static_cast<uid_t>(uid);
      e.before_gid = static_cast<gid_t>(gid);
      e.before_mtime_ns = mtime;
    }
    if (e.kind != ViewChange::Deleted) {
      if (!Number(f[15], after_mode, 8)) return bad();
      e.after_mode = static_cast<mode_t>(after_mode);
    }
    // Every file that is put back lies below the drive it belonged to.
    if (!m.drives.count(e.drive) || e.path != m.drives.at(e.drive) + "/" + e.rel ||
        ("/" + e.rel + "/").find("/../") != std::string::npos || ("/" + e.rel + "/").find("/./") != std::string::npos)
      return bad();
    // By here path is exactly the drive's folder, a slash and rel, and rel has no "." or ".."
    // component. The slashes put around rel let the search catch one at either end: "../x" is
    // searched as "/../x/". File order is kept, as it is the order of the apply.
    m.entries.push_back(e);
  }
  return true;
}

}  // namespace kvhost

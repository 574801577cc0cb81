/*
 * Works out which files of a drive differ between the moment an installation first looked at them
 * and now. RecordedDrives turns the noted names into two maps of FileState per drive letter, one
 * from the record and one from a fresh stat, and CompareDrive takes such a pair and yields the
 * sorted list of created, changed and deleted files. Comparison goes from cheap to dear: identity
 * or content string first, then the bytes, read only when the first test fails and the modes
 * agree. Names that could not be examined travel in DriveState::unread, which keeps them from
 * being taken for deletions.
 */
#include "record/filelist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "os2/dos/drivefs.h"
#include "os2/dos/record.h"

namespace kvhost {

namespace {

// Leaves content and bytes_at empty for the caller to fill in. The mode is cut to the permission
// bits, so that it compares with a recorded one.
FileState StateOf(const struct stat& st) {
  FileState f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  f.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  f.mode = st.st_mode & 07777;
  return f;
}

// When just one side has a content string the two count as different, which in CompareDrive leads
// on to the byte comparison rather than straight to a listing.
bool SameFile(const FileState& a, const FileState& b) {
  // A file noted by what it holds is the same while it holds the same.
  if (!a.content.empty() || !b.content.empty()) return a.content == b.content && a.mode == b.mode;
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns && a.mode == b.mode;
}

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
ssize_t Fill(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
  // One read may return less than asked before the end of the file. SameBytes compares the counts
  // of two files, so a short read passed on as it came would make equal files look different.
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool SameBytes(const std::string& a, const std::string& b) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path name a FIFO.
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A file that cannot be opened or read makes the answer false, so the file is listed rather than
  // silently dropped.
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> ba(65536), bb(65536);
  while (same) {
    ssize_t na = Fill(fa, ba.data(), ba.size()), nb = Fill(fb, bb.data(), bb.size());
    // Both buffers were filled as far as the files go, so unequal counts mean unequal lengths. Two
    // zero counts mean both ended together with every block equal.
    if (na < 0 || na != nb) same = false;
    else if (na == 0) break;
    else same = std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

}  // namespace

const char* ChangeName(ListedFile::Change c) {
  switch (c) {
    case ListedFile::Created: return "created";
    case ListedFile::Changed: return "changed";
    case ListedFile::Deleted: return "deleted";
  }
  return "";
}

std::string Os2NameOf(char drive, const std::string& rel) {
  std::string name = std::string(1, drive) + ":\\" + rel;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

bool SameNameIgnoringCase(std::string_view name, std::string_view other) {
  // Done by hand, not with toupper, so the locale has no say and bytes outside a to z must match
  // exactly.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (name.size() != other.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper(name[i]) != upper(other[i])) return false;
  return true;
}

bool IsNetCfg(const ListedFile& f) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole of rel is compared.
  return SameNameIgnoringCase(std::string_view(f.rel).substr(f.rel.rfind('/') + 1), "NET.CFG");
}

bool RecordedDrives(const std::string& record_dir, const std::map<char, std::string>& drives,
                    std::map<char, DriveState>& before, std::map<char, DriveState>& after, std::string& error) {
  std::vector<os2::record::Noted> names;
  if (!os2::record::Read(record_dir, names, error)) return false;
  for (const os2::record::Noted& n : names) {
    const char letter = static_cast<char>(n.drive - 'a' + 'A');
    auto drive = drives.find(letter);
    if (drive == drives.end()) continue;
    // A name noted as anything but a file gets no entry in before; if a regular file stands there
    // now, CompareDrive reports it as created.
    if (n.kind == os2::record::Noted::kFile) {
      FileState& f = before[letter].files[n.rel];
      f.dev = n.dev;
      f.ino = n.ino;
      f.size = n.size;
      f.mtime_ns = n.mtime_ns;
      f.mode = n.mode;
      f.content = n.content;
      f.bytes_at = n.kept;
    }
    const std::string path = drive->second + "/" + n.rel;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      // What is no regular file now gets no entry in after, so a file noted there before is listed
      // as deleted.
      if (!S_ISREG(st.st_mode)) continue;
      FileState f = StateOf(st);
      f.bytes_at = path;
      // Where the record noted the file by what it held, or the drive's identities do not last,
      // what it holds now tells whether it is the same.
      auto noted = before.find(letter);
      const bool by_content = (noted != before.end() && noted->second.files.count(n.rel) &&
                               !noted->second.files.at(n.rel).content.empty()) ||
                              os2::WeakIdentity(path);
      if (by_content) {
        f.content = os2::ContentIdentityOf(path);
        if (f.content.empty()) {
          DriveState& now = after[letter];
          now.notes.push_back("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
          now.unread.push_back(n.rel);
          // No entry is made in after; the unread note just added is what stops CompareDrive from
          // calling the file deleted.
          continue;
        }
      }
      after[letter].files[n.rel] = f;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      DriveState& now = after[letter];
      now.notes.push_back("cannot look at " + path + ": " + std::strerror(errno));
      now.unread.push_back(n.rel);
    }
  }
  return true;
}

std::vector<ListedFile> CompareDrive(char letter, const std::string& real_dir, const DriveState& before,
                                     const DriveState& after) {
  std::set<std::string> names;
  for (const auto& [rel, f] : before.files) names.insert(rel);
  for (const auto& [rel, f] : after.files) names.insert(rel);
  auto in_unread = [&](const std::string& rel) {
    // The slash is part of the prefix compared: "NETWARE" covers "NETWARE/NET.CFG" but not
    // "NETWARE2/A". An entry may also be a single file, matched by equality.
    for (const DriveState* s : {&before, &after})
      for (const std::string& dir : s->unread)
        if (dir.empty() || rel == dir || rel.compare(0, dir.size() + 1, dir + "/") == 0) return true;
    return false;
  };
  std::vector<ListedFile> list;
  for (const std::string& rel : names) {
    if (in_unread(rel)) continue;
    auto b = before.files.find(rel), a = after.files.find(rel);
    const bool was = b != before.files.end(), is = a != after.files.end();
    if (was && is && SameFile(b->second, a->second)) continue;
    ListedFile f;
    f.drive = letter;
    f.rel = rel;
    f.host_path = real_dir + "/" + rel;
    if (was) f.before_at = b->second.bytes_at, f.before_mode = b->second.mode;
    if (is) f.after_at = a->second.bytes_at, f.after_mode = a->second.mode;
    if (!was) {
      f.change = ListedFile::Created;
    } else if (!is) {
      f.change = ListedFile::Deleted;
    } else {
      // Bytes not kept (a large file on another file system) cannot be shown the same.
      if (f.before_mode == f.after_mode && !f.before_at.empty() && SameBytes(f.before_at, f.after_at)) continue;
      f.change = ListedFile::Changed;
    }
    list.push_back(f);
  }
  return list;
}

}  // namespace kvhost

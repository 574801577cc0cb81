// The record of what an installation on the drives themselves looked at: its folder, its
// journal and the bytes it keeps.
#include "os2/dos/record.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "os2/dos/descriptor.h"
#include "os2/dos/drivefs.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names_drives.h"
#include "os2/dos/names_links.h"
#include "os2/dos/trace.h"
#include "os2/dos/view_format.h"

namespace os2::record {

namespace {

std::mutex g_lock;  // the programs are single-threaded; this keeps the state sound if one is not

constexpr off_t kMaxCopy = 1 << 20;  // a file on another file system is kept up to this size
constexpr long long kNanoseconds = 1000000000LL;

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The drive whose folder holds host (its folder's symbolic links followed): its letter and the
// path below its root; false for a name in no drive.
bool DriveOfHost(const std::string& host, char& letter, std::string& rel) {
  static std::string root_of;
  static std::array<std::string, 26> drives;  // each drive's folder, its links followed ("" for none)
  if (root_of != RootDir()) {
    root_of = RootDir();
    for (int i = 0; i < 26; ++i) {
      char real[PATH_MAX];
      std::string dir = DriveDir(static_cast<char>('a' + i));
      drives[static_cast<std::size_t>(i)] = !dir.empty() && ::realpath(dir.c_str(), real) != nullptr ? real : "";
    }
  }
  char real[PATH_MAX];
  if (::realpath(Parent(host).c_str(), real) == nullptr) return false;
  const std::string folder = real;
  for (int i = 0; i < 26; ++i) {
    const std::string& d = drives[static_cast<std::size_t>(i)];
    if (d.empty()) continue;
    const bool at_root = folder == d;
    if (!at_root && !(folder.size() > d.size() && folder.compare(0, d.size(), d) == 0 && (d == "/" || folder[d.size()] == '/')))
      continue;
    letter = static_cast<char>('a' + i);
    rel = at_root ? Base(host) : folder.substr(d == "/" ? 1 : d.size() + 1) + "/" + Base(host);
    return true;
  }
  return false;
}

std::string KeptName(const struct stat& st) {
  char name[96];
  std::snprintf(name, sizeof name, "%llu-%llu-%lld-%lld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec) * kNanoseconds + st.st_mtim.tv_nsec);
  return name;
}

// Copies the regular file source, of st, to kept, whole or not at all.
void CopyWhole(const std::string& source, const struct stat& st, const std::string& kept) {
  OwnedFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return;
  const std::string part = kept + ".part";
  OwnedFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!out.valid()) return;
  bool ok = true;
  for (off_t left = st.st_size; ok && left > 0;) {
    ssize_t n = ::sendfile(out.get(), in.get(), nullptr, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    left -= n > 0 ? n : 0;
  }
  // A file that grew meanwhile is not the file noted.
  char more;
  ok = ok && ::read(in.get(), &more, 1) == 0 && out.Close() == 0;
  if (!ok || ::rename(part.c_str(), kept.c_str()) != 0) ::unlink(part.c_str());
}

// The name a file noted by what it holds ("content <size> <hash>") is kept under.
std::string KeptName(const std::string& content) {
  std::string name = content;
  for (char& c : name)
    if (c == ' ') c = '-';
  return name;
}

// Keeps the bytes of the regular file host (of st) in the record dir as kept_name, once for each
// identity.
void Keep(const std::string& dir, const std::string& host, const struct stat& st, const std::string& kept_name) {
  const std::string kept = dir + "/" + kept_name;
  struct stat k;
  if (::lstat(kept.c_str(), &k) == 0) return;
  std::string target;
  if (FollowLinks(host, target) != 0) return;
  if (::link(target.c_str(), kept.c_str()) == 0 || errno == EEXIST) return;
  if (st.st_size <= kMaxCopy) CopyWhole(target, st, kept);
}

}  // namespace

const Config& ConfigFor(const char* value) {
  static PrivateFolderOf folders(kVariable);
  return folders.For(value);
}

int Note(const std::string& dir, char drive, const std::string& rel, const std::string& host) {
  std::lock_guard<std::mutex> lock(g_lock);
  char letter = drive;
  std::string where = rel;
  if (letter == 0 && !DriveOfHost(host, letter, where)) return 0;
  static JournalFile journal("record");
  std::string key = std::string(1, letter) + "/" + where;
  if (journal.Written(dir, key)) return 0;
  std::string identity;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return errno;
    identity = "absent";
  } else if (!S_ISREG(st.st_mode)) {
    identity = "other";
  } else if (WeakIdentity(host)) {
    // A drive whose identities do not last (a mounted disk image, a folder over SSH): noted by
    // what the file holds, so that a file changed within one step of the drive's coarse times,
    // under an inode number handed out again, is not taken for the one noted.
    std::string content = ContentIdentityOf(host);
    if (content.empty()) return errno ? errno : EIO;
    char mode[16];
    std::snprintf(mode, sizeof mode, " %o", static_cast<unsigned>(st.st_mode & 07777));
    identity = content + mode;
    Keep(dir, host, st, KeptName(content));
  } else {
    char id[128];
    std::snprintf(id, sizeof id, "%llu %llu %lld %lld %o", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec) * kNanoseconds + st.st_mtim.tv_nsec,
                  static_cast<unsigned>(st.st_mode & 07777));
    identity = id;
    Keep(dir, host, st, KeptName(st));
  }
  int err = journal.Open();
  if (err != 0) return err;
  return journal.Append(key, std::string(1, letter) + '\t' + view::EscapeInLine(where) + '\t' + identity + '\n');
}

bool Read(const std::string& dir, std::vector<Noted>& names, std::string& error) {
  names.clear();
  const std::string path = dir + "/" + view::kJournalName;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::set<std::pair<char, std::string>> seen;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++number;
    std::size_t end = text.find('\n', at);
    auto bad = [&] {
      error = path + ":" + std::to_string(number) + ": not a line of the record";
      return false;
    };
    if (end == std::string::npos) return bad();  // a line cut short
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab1 != 1 || tab2 == std::string::npos || line[0] < 'a' || line[0] > 'z') return bad();
    Noted e;
    e.drive = line[0];
    if (!view::UnescapeInLine(line.substr(2, tab2 - 2), e.rel) || e.rel.empty()) return bad();
    const std::string id = line.substr(tab2 + 1);
    if (id == "absent") {
      e.kind = Noted::kAbsent;
    } else if (id == "other") {
      e.kind = Noted::kOther;
    } else if (IsContentIdentity(id)) {
      unsigned long long size = 0;
      char hash[17] = {};
      unsigned mode = 0;
      int used = 0;
      if (std::sscanf(id.c_str(), "content %llu %16[0-9a-f] %o%n", &size, hash, &mode, &used) != 3 ||
          static_cast<std::size_t>(used) != id.size() || std::strlen(hash) != 16)
        return bad();
      e.kind = Noted::kFile;
      e.size = static_cast<off_t>(size);
      e.mode = mode & 07777;
      e.content = id.substr(0, id.rfind(' '));
      const std::string kept = dir + "/" + KeptName(e.content);
      struct stat k;
      if (::lstat(kept.c_str(), &k) == 0 && S_ISREG(k.st_mode)) e.kept = kept;
    } else {
      unsigned long long dev = 0, ino = 0;
      long long size = 0, mtime = 0;
      unsigned mode = 0;
      char tail = 0;
      if (std::sscanf(id.c_str(), "%llu %llu %lld %lld %o%c", &dev, &ino, &size, &mtime, &mode, &tail) != 5) return bad();
      e.kind = Noted::kFile;
      e.dev = static_cast<dev_t>(dev);
      e.ino = static_cast<ino_t>(ino);
      e.size = static_cast<off_t>(size);
      e.mtime_ns = mtime;
      e.mode = mode & 07777;
      struct stat st {};
      st.st_dev = e.dev;
      st.st_ino = e.ino;
      st.st_size = e.size;
      st.st_mtim.tv_sec = static_cast<time_t>(mtime / kNanoseconds);
      st.st_mtim.tv_nsec = static_cast<long>(mtime % kNanoseconds);
      const std::string kept = dir + "/" + KeptName(st);
      struct stat k;
      if (::lstat(kept.c_str(), &k) == 0 && S_ISREG(k.st_mode)) e.kept = kept;
    }
    if (!seen.insert({e.drive, e.rel}).second) continue;  // the first line of a name holds
    names.push_back(e);
  }
  return true;
}

}  // namespace os2::record

#include "host/filelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <utility>

namespace kvhost {

namespace {

constexpr off_t kMaxKeptCopy = 1 << 20;

// The files of a drive whose bytes a record keeps besides NET.CFG and NET.KVR, which it always
// keeps. A link costs a few tens of microseconds and changes the file's ctime and link count
// until the record goes: on a drive of 100,000 files, keeping them all took seconds. Beyond
// this many, a file is recorded by its identity alone.
constexpr std::size_t kMaxKeptOthers = 1000;

// NET.CFG and NET.KVR in any case: the files the exits rewrite, which a rewrite may leave as
// they were.
bool AlwaysKept(const std::string& name) {
  return SameNameIgnoringCase(name, "NET.CFG") || SameNameIgnoringCase(name, "NET.KVR");
}

FileState StateOf(const struct stat& st) {
  FileState f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  f.mode = st.st_mode & 07777;
  return f;
}

bool SameFile(const FileState& a, const FileState& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns && a.mode == b.mode;
}

// Copies file from into to (a new file of mode 0600): false when it cannot.
bool CopyBytes(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (!ok && out >= 0) ::unlink(to.c_str());
  return ok;
}

struct Walk {
  std::string root;
  std::string keep;  // where the snapshot's bytes go: a folder and the start of the names, "" for none
  DriveState* state;
  std::set<std::pair<dev_t, ino_t>> on_the_way;  // folders being walked: a link back up ends there
  std::size_t kept_others = 0;                   // files kept besides NET.CFG and NET.KVR
  std::string error;                             // the snapshot could not be made: why

  void Unread(const std::string& rel, const std::string& dir) {
    state->notes.push_back("cannot read " + dir + ": " + std::strerror(errno));
    state->unread.push_back(rel);
  }

  void Folder(const std::string& rel) {
    std::string dir = rel.empty() ? root : root + "/" + rel;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      Unread(rel, dir);
      return;
    }
    if (!on_the_way.insert({st.st_dev, st.st_ino}).second) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      Unread(rel, dir);
      on_the_way.erase({st.st_dev, st.st_ino});
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
      errno = 0;
    }
    if (errno != 0) Unread(rel, dir);
    ::closedir(d);
    for (const std::string& name : names) {
      std::string sub = rel.empty() ? name : rel + "/" + name;
      std::string path = root + "/" + sub;
      struct stat fst;
      if (::stat(path.c_str(), &fst) != 0) continue;  // a dangling link names nothing
      if (S_ISDIR(fst.st_mode)) {
        Folder(sub);
      } else if (S_ISREG(fst.st_mode)) {
        FileState f = StateOf(fst);
        f.bytes_at = path;
        if (!keep.empty() && !AlwaysKept(name) && kept_others >= kMaxKeptOthers) {
          f.bytes_at.clear();  // recorded by its identity alone
        } else if (!keep.empty()) {
          if (!AlwaysKept(name)) ++kept_others;
          // link() does not follow a symbolic link on Linux: link what it names.
          char real[PATH_MAX];
          std::string target = ::realpath(path.c_str(), real) ? real : path;
          // Numbered in one folder: no folder of the drive is made again for the snapshot (and
          // removed again with it).
          std::string kept = keep + std::to_string(state->files.size());
          if (::link(target.c_str(), kept.c_str()) == 0 || (fst.st_size <= kMaxKeptCopy && CopyBytes(target, kept)))
            f.bytes_at = kept;
          else
            f.bytes_at.clear();
        }
        state->files[sub] = f;
      }
    }
    on_the_way.erase({st.st_dev, st.st_ino});
  }
};

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
ssize_t Fill(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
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
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> ba(65536), bb(65536);
  while (same) {
    ssize_t na = Fill(fa, ba.data(), ba.size()), nb = Fill(fb, bb.data(), bb.size());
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
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (name.size() != other.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper(name[i]) != upper(other[i])) return false;
  return true;
}

bool IsNetCfg(const ListedFile& f) {
  return SameNameIgnoringCase(std::string_view(f.rel).substr(f.rel.rfind('/') + 1), "NET.CFG");
}

DriveState ReadDrive(const std::string& dir) {
  DriveState state;
  Walk w{dir, "", &state, {}, 0, ""};
  w.Folder("");
  return state;
}

bool SnapshotDrive(const std::string& dir, const std::string& into, const std::string& prefix, DriveState& state,
                   std::string& error) {
  state = DriveState();
  struct stat st;
  if (::stat(into.c_str(), &st) != 0 && ::mkdir(into.c_str(), 0700) != 0) {
    error = "cannot make " + into + ": " + std::strerror(errno);
    return false;
  }
  Walk w{dir, into + "/" + prefix, &state, {}, 0, ""};
  w.Folder("");
  error = w.error;
  return error.empty();
}

std::vector<ListedFile> CompareDrive(char letter, const std::string& real_dir, const DriveState& before,
                                     const DriveState& after) {
  std::set<std::string> names;
  for (const auto& [rel, f] : before.files) names.insert(rel);
  for (const auto& [rel, f] : after.files) names.insert(rel);
  auto in_unread = [&](const std::string& rel) {
    for (const DriveState* s : {&before, &after})
      for (const std::string& dir : s->unread)
        if (dir.empty() || rel.compare(0, dir.size() + 1, dir + "/") == 0) return true;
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

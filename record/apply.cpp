#include "record/apply.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "record/apply_file.h"
#include "record/drive_source.h"
#include "record/sha256.h"
#include "record/state.h"
#include "record/textfile.h"
#include "record/undo.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

constexpr char kJournalHeader[] = "kvhost apply 1";

std::string ManifestPath(const std::string& log_dir) { return log_dir + "/manifest"; }
std::string JournalPath(const std::string& log_dir) { return log_dir + "/apply.journal"; }

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Whether the view m names is log_dir's own, LOGDIR/view, as an apply writes it: the apply
// reads the view and removes it at its end, and the manifest is only a file in the log folder.
bool OwnView(const Manifest& m, const std::string& log_dir) {
  return !m.view.empty() && AbsolutePath(m.view) == AbsolutePath(log_dir + "/view");
}

char LowerLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// ---- The registry of applies under way: one symbolic link a real drive folder, named after
// the folder's device and inode, pointing at the log folder of the apply.

// "" when the state folder cannot be used (an installation is refused before, see
// view_install.cpp).
std::string RegistryDir() {
  std::string dir, error;
  return StateFolder("applying", dir, error) ? dir : "";
}

bool FolderKey(const std::string& dir, std::pair<dev_t, ino_t>& key) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

std::string RegistryEntry(const std::string& dir) {
  // A mounted drive is known by its source, whatever folder it is mounted on this time.
  std::string registry = RegistryDir();
  if (registry.empty()) return "";
  if (const DriveSource* source = MountedSourceOf(dir)) {
    std::string key = SourceKey(*source);
    return key.empty() ? "" : registry + "/" + key;
  }
  std::pair<dev_t, ino_t> key;
  if (!FolderKey(dir, key)) return "";
  return registry + "/" + std::to_string(static_cast<unsigned long long>(key.first)) + "-" +
         std::to_string(static_cast<unsigned long long>(key.second));
}

// The entry of drive d of the apply m: by its source when it was a mounted drive (mounted now or
// not), else by its folder.
std::string RegistryEntry(const Manifest& m, char d) {
  DriveSource source;
  auto it = m.sources.find(d);
  if (it != m.sources.end() && SourceFromText(it->second, source)) {
    std::string key = SourceKey(source), registry = RegistryDir();
    return key.empty() || registry.empty() ? "" : registry + "/" + key;
  }
  return RegistryEntry(m.drives.at(d));
}

// The drives an apply changes (only those: a source drive that many trees share is never
// marked by one of them).
std::set<char> ChangedDrives(const Manifest& m) {
  std::set<char> out;
  for (const ManifestEntry& e : m.entries) out.insert(e.drive);
  return out;
}

bool Register(const Manifest& m, const std::string& log_dir, std::string& error) {
  std::string dir;
  if (!StateFolder("applying", dir, error)) return false;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d);
    if (entry.empty()) continue;
    std::string temp = entry + ".new";
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), entry.c_str()) != 0) {
      error = "cannot record the apply in " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  return SyncFolder(dir, error);
}

// ---- The apply journal: LOGDIR/apply.journal, what the apply did for a person and for the
// run that completes it: "begin", a "temp NAME" line before each temporary file appears in a
// real folder, "done N" after entry N, and at the end "complete", "rolled back" or "undone".
// It is written as it goes, never synced: what decides is the manifest's state, synced, and
// the registry entry.

std::vector<std::string> JournalTemps(const std::string& log_dir) {
  std::vector<std::string> temps;
  std::string text, why;
  (void)ReadRegularFile(JournalPath(log_dir), text, why);
  for (const std::string& line : SplitLines(text)) {
    std::string name;
    if (line.rfind("temp ", 0) == 0 && UnescapeName(line.substr(5), name)) temps.push_back(name);
  }
  return temps;
}

class Journal {
 public:
  // Opens the journal of log_dir for appending; fresh starts it anew. Never through a link
  // or into anything but a regular file: a fresh journal is a new file in place of the name
  // (whatever the name held stays where it was), an append refuses what is no file.
  void Open(const std::string& log_dir, bool fresh) {
    std::string path = JournalPath(log_dir);
    if (fresh) ::unlink(path.c_str());
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : 0);
    fd_ = HostFd(::open(path.c_str(), flags, 0600));
    struct stat st;
    if (fd_.valid() && (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_ = HostFd();
    if (fresh) Line(kJournalHeader);
  }
  void Line(const std::string& text) {
    std::string line = text + "\n";
    if (fd_.valid()) (void)!::write(fd_.get(), line.data(), line.size());
  }

 private:
  HostFd fd_;
};

// Signals that would end the host in the middle of the apply wait until it is done.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

std::string UpperOf(const Manifest& m, const ManifestEntry& e) {
  return m.view + "/" + LowerLetter(e.drive) + "/" + e.rel;
}

// The SHA-256 of a regular file of the host's own (a kept original, a file of the view); ""
// with error set when it is none or cannot be read.
std::string HashOf(const std::string& path, std::string& error) {
  HostFd fd(OpenRegularFile(path, error));
  if (!fd.valid()) return "";
  std::string hash = Sha256OfFd(fd.get());
  if (hash.empty()) error = std::strerror(errno);
  return hash;
}

long long Nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The mode of a kept original: readable by its owner alone (0600), or its own mode when that
// is private already. The log folder's originals may hold a security code (NET.CFG), and they
// outlive the installation.
mode_t PrivateMode(mode_t mode) { return (mode & 077) == 0 ? mode & 07777 : 0600; }

// Gives the original kept at copy its private mode, unless it is still a second name of the
// live file (the link KeepAs makes), whose mode and owner are the drive's until the apply
// replaces it. One that is another user's (a link to a file of theirs that the apply replaced)
// becomes a copy of the host's own: the record is the user's alone (PrivateRecord), and the
// manifest keeps the owner to put back.
void MakePrivate(const std::string& copy, const std::string& live, mode_t mode) {
  struct stat kept, now;
  if (::lstat(copy.c_str(), &kept) != 0 || !S_ISREG(kept.st_mode)) return;
  if (!live.empty() && ::stat(live.c_str(), &now) == 0 && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) return;
  if (kept.st_uid != ::geteuid()) {
    FileMeta own = MetaOf(kept, true);
    own.mode = PrivateMode(mode);
    own.uid = static_cast<uid_t>(-1);
    own.gid = static_cast<gid_t>(-1);
    std::string error;
    if (ReplaceWithCopy(copy, copy, own, nullptr, error)) return;
  }
  (void)::chmod(copy.c_str(), PrivateMode(mode));
}

// A digest the manifest needs: of the file at path, into *hash; what a failure is told as.
struct Digest {
  std::string path;
  std::string* hash;
  std::string refusal;  // followed by why the file could not be read
};

// Computes every digest, the large files at the same time on threads of their own: hashing is
// what a large NET.CFG costs the apply (its original, the NET.KVR and the NET.CFG left in the
// view), and the files are independent. A thread that cannot be started leaves its file to
// this one. False with error set to the refusal of the first file, in order, that could not be
// read.
bool ComputeDigests(std::vector<Digest>& digests, std::string& error) {
  constexpr off_t kOwnThread = 1 << 20;  // below this, a thread costs more than it saves
  std::vector<std::string> why(digests.size());
  std::vector<std::thread> threads;
  auto one = [&](std::size_t i) { *digests[i].hash = HashOf(digests[i].path, why[i]); };
  std::vector<std::size_t> here;
  // The threads take no signal: the host's handlers stay this thread's.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  for (std::size_t i = 0; i < digests.size(); ++i) {
    struct stat st;
    bool large = ::stat(digests[i].path.c_str(), &st) == 0 && st.st_size >= kOwnThread;
    if (large && threads.size() + 1 < std::thread::hardware_concurrency()) {
      try {
        threads.emplace_back(one, i);
        continue;
      } catch (const std::system_error&) {
      }
    }
    here.push_back(i);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  for (std::size_t i : here) one(i);
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < digests.size(); ++i) {
    if (!digests[i].hash->empty()) continue;
    error = digests[i].refusal + why[i];
    return false;
  }
  return true;
}

// Keeps the original of e in log_dir/before/ and notes what it was; the digest of the kept
// original is added to digests, to be computed with the others. A symbolic link that goes as a
// name (deleted, or replaced as a name: name_itself) is kept as what it names, the link itself;
// a link written through keeps the file it names.
bool SaveOriginal(ManifestEntry& e, const std::string& log_dir, bool name_itself, std::vector<Digest>& digests,
                  std::string& error) {
  struct stat lst;
  if (::lstat(e.path.c_str(), &lst) != 0) {
    error = "cannot look at " + e.path + ": " + std::strerror(errno);
    return false;
  }
  std::string target;
  struct stat st;
  if (e.folder || ((e.kind == ViewChange::Deleted || name_itself) && S_ISLNK(lst.st_mode))) {
    st = lst;
    if (!e.folder) {
      if (!ReadLink(e.path, e.before_link)) {
        error = "cannot read the link " + e.path + ": " + std::strerror(errno);
        return false;
      }
    }
  } else if (!FollowLinks(e.path, target, error)) {
    return false;
  } else if (::stat(target.c_str(), &st) != 0) {
    error = "cannot look at " + target + ": " + std::strerror(errno);
    return false;
  } else {
    std::string copy = BeforePath(log_dir, e);
    if (!MakeFolders(FolderOf(copy), error) || !KeepAs(e.path, copy, error)) return false;
    MakePrivate(copy, target, st.st_mode);
    digests.push_back({copy, &e.before_hash, "cannot keep the original: cannot read " + copy + ": "});
  }
  std::string why;
  e.before_id = IdentityOfPath(e.path, why);
  e.before_mode = st.st_mode & 07777;
  e.before_uid = st.st_uid;
  e.before_gid = st.st_gid;
  e.before_mtime_ns = Nanoseconds(st.st_mtim);
  return true;
}

// The earlier installation's record in the same log folder moves to LOGDIR/earlier-N, so
// that it can still be undone.
bool KeepEarlierRecord(const std::string& log_dir, std::string& error) {
  std::error_code ec;
  if (!fs::exists(ManifestPath(log_dir), ec) && !fs::exists(log_dir + "/before", ec)) return true;
  std::string dest;
  for (int n = 1;; ++n) {
    dest = log_dir + "/earlier-" + std::to_string(n);
    if (!fs::exists(dest, ec)) break;
  }
  if (::mkdir(dest.c_str(), 0700) != 0 || ::chmod(dest.c_str(), 0700) != 0) {
    error = "cannot make " + dest + ": " + std::strerror(errno);
    return false;
  }
  // All of it moves or none: a record split between the two folders could not be undone from
  // either, so what moved already goes back when a move fails.
  std::vector<std::string> moved;
  for (const char* name : {"manifest", "before", "apply.journal"}) {
    std::string from = log_dir + "/" + name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (::rename(from.c_str(), (dest + "/" + name).c_str()) == 0) {
      moved.push_back(name);
      continue;
    }
    error = "cannot move " + from + " to " + dest + ": " + std::strerror(errno);
    bool back = true;
    for (const std::string& m : moved)
      back &= ::rename((dest + "/" + m).c_str(), (log_dir + "/" + m).c_str()) == 0;
    if (back) (void)::rmdir(dest.c_str());
    std::string sync_error;
    (void)SyncFolder(log_dir, sync_error);
    return false;
  }
  return SyncFolder(log_dir, error);
}

// One entry forward. A file's new bytes are renamed in place with the sync of its folder left
// to the caller, who names that folder in unsynced.
bool Forward(const Manifest& m, const ManifestEntry& e, const std::string& log_dir, Journal& journal,
             std::set<std::string>& unsynced, std::string& error) {
  if (e.kind == ViewChange::Deleted) return RemoveName(e.path, error);
  if (e.folder) return MakeFolder(e.path, e.after_mode, error);
  std::string upper = UpperOf(m, e);
  struct stat st;
  if (::stat(upper.c_str(), &st) != 0) {
    error = "cannot read " + upper + ": " + std::strerror(errno);
    return false;
  }
  FileMeta meta = MetaOf(st, false);
  meta.mode = e.after_mode;
  std::string folder;
  // A link the installation replaced as a name goes (what it names stays); a name written
  // through has its file replaced, the link kept. The view's file itself takes the name where
  // it shares the drive's mount: a run cut short after that finds the entry new on the drive,
  // before it finds the file in the view as the manifest has it.
  auto replace = e.before_link.empty() ? ReplaceWithFile : ReplaceNameWithFile;
  if (!replace(e.path, upper, meta, [&](const std::string& t) { journal.Line("temp " + EscapeName(t)); }, error,
               log_dir, &folder))
    return false;
  unsynced.insert(folder);
  return true;
}

// Clears away the temporary files a run of m cut short left in the real folders. The journal
// is only a file in the log folder: a name of it is taken only when it has the shape of a
// temporary name and lies where the apply makes them, in the log folder or in the folder of
// a file of the manifest (of the file its links name, where the replacement was made).
void ClearTemps(const Manifest& m, const std::string& log_dir) {
  std::set<std::string> folders = {AbsolutePath(log_dir)};
  for (const ManifestEntry& e : m.entries) {
    folders.insert(AbsolutePath(FolderOf(e.path)));
    std::string target, why;
    if (FollowLinks(e.path, target, why)) folders.insert(AbsolutePath(FolderOf(target)));
  }
  for (std::string t : JournalTemps(log_dir)) {
    // A mounted drive mounted again: its temporary names lie in the folder it has now.
    for (const auto& [letter, then] : m.moved_from)
      if (t.compare(0, then.size() + 1, then + "/") == 0) t = m.drives.at(letter) + t.substr(then.size());
    if (!IsTempName(BaseOf(t)) || !folders.count(AbsolutePath(FolderOf(t)))) continue;
    HostFd fd(::open(t.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(t.c_str());
  }
}

// Makes the originals kept in log_dir/before/ and the manifest durable: each folder on the way
// synced once, the deepest first, log_dir last.
bool SyncRecord(const Manifest& m, const std::string& log_dir, std::string& error) {
  std::set<std::string, std::greater<>> folders;
  for (const ManifestEntry& e : m.entries) {
    if (e.before_hash.empty()) continue;
    for (std::string f = FolderOf(BeforePath(log_dir, e)); f.size() > log_dir.size(); f = FolderOf(f)) folders.insert(f);
  }
  std::vector<std::string> order(folders.begin(), folders.end());
  std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  order.push_back(log_dir);
  for (const std::string& f : order)
    if (!SyncFolder(f, error)) return false;
  return true;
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

// The files an apply put on the drives, as its manifest has them: before in the originals
// kept, after on the drive.
std::vector<ListedFile> AppliedFiles(const Manifest& m, const std::string& log_dir) {
  std::vector<ListedFile> files;
  for (const ManifestEntry& e : m.entries) {
    if (e.folder) continue;
    files.push_back(Listed(e.kind, e.drive, e.rel, e.path, e.before_hash.empty() ? "" : BeforePath(log_dir, e),
                           e.before_mode, e.path, e.after_mode));
  }
  return files;
}

}  // namespace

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

bool ApplyUnderWay(const std::string& dir) {
  std::string entry = RegistryEntry(dir), named;
  return !entry.empty() && ReadLink(entry, named);
}

namespace {

// Removes what the folder open as fd holds, and closes fd. Each folder below is made the
// owner's to change before it is entered (an exit may have left one read-only); a name the
// listing calls a folder is never a symbolic link, and one of unknown type is taken for a
// folder only when unlinking it failed.
void EmptyOwnFolder(int fd) {
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  std::vector<std::string> others;
  while (const struct dirent* e = ::readdir(listing)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    (e->d_type == DT_DIR ? folders : others).emplace_back(e->d_name);
  }
  for (const std::string& name : others)
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno == EISDIR) folders.push_back(name);
  for (const std::string& name : folders) {
    (void)::fchmodat(fd, name.c_str(), 0700, 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) EmptyOwnFolder(sub);
    (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

}  // namespace

void RemoveOwnTree(const std::string& dir) {
  // One pass, each folder listed once.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlink(dir.c_str());
    return;
  }
  (void)::chmod(dir.c_str(), 0700);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyOwnFolder(fd);
  (void)::rmdir(dir.c_str());
}

void RemoveView(const std::string& dir) {
  std::vector<std::string> names;
  if (FolderNames(dir, names))
    for (const std::string& name : names)
      if (name != kViewMark) RemoveOwnTree(dir + "/" + name);
  RemoveOwnTree(dir);  // the mark last
}

bool LogDirFree(const std::string& log_dir, std::string& error) {
  Manifest m;
  std::string why;
  if (!ReadManifest(ManifestPath(log_dir), m, why) || m.state != "pending") return true;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d), named;
    if (entry.empty() || !ReadLink(entry, named) || named != target) continue;
    error = "the log folder " + log_dir + " holds an installation whose apply was cut short: an installation on "
            "its tree completes it, kvhost undo " + log_dir + " takes it back; give another --log folder";
    return false;
  }
  return true;
}

// Whether a temporary file the apply of log_dir named may still be in a folder of the drives:
// one is there, or cannot be looked at (a drive that went away).
bool TempsLeft(const Manifest& m, const std::string& log_dir) {
  for (std::string t : JournalTemps(log_dir)) {
    for (const auto& [letter, then] : m.moved_from)
      if (t.compare(0, then.size() + 1, then + "/") == 0) t = m.drives.at(letter) + t.substr(then.size());
    struct stat st;
    if (::lstat(t.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
  }
  return false;
}

void ForgetApply(const Manifest& m, const std::string& log_dir, const char* how) {
  Journal journal;
  journal.Open(log_dir, false);
  journal.Line(how);
  // A temporary file that could not be removed (its drive went away as the apply failed) keeps
  // the registry entry: the next installation on the drive clears it away.
  if (TempsLeft(m, log_dir)) return;
  std::string target = AbsolutePath(log_dir);
  for (char d : ChangedDrives(m)) {
    std::string entry = RegistryEntry(m, d);
    std::string named;
    // Unsynced: an entry that outlives a crash finds the manifest no longer pending.
    if (!entry.empty() && ReadLink(entry, named) && named == target) ::unlink(entry.c_str());
  }
}

ApplyOutcome ApplyView(const std::string& view_dir, const std::map<char, std::string>& drives,
                       const std::string& log_dir) {
  ApplyOutcome out;
  std::string error;
  std::vector<ViewChange> changes;
  auto refuse = [&](const std::string& why) {
    out.status = 2;
    out.why = why;
    out.message = why + "; nothing was changed";
    return out;
  };
  if (!PlanChanges(view_dir, drives, changes, error)) return refuse("cannot read what the installation did: " + error);
  if (changes.empty()) {
    out.message = "already installed, nothing changed";
    return out;
  }

  // Changed under our feet: every name about to be replaced or deleted must still be what the
  // installation first saw, and every name it creates must still be free.
  ViewJournal journal;
  if (!journal.Read(view_dir + "/journal", error)) return refuse(error);
  for (const ViewChange& c : changes) {
    std::string now = IdentityOfPath(c.real, error);
    if (now.empty()) return refuse(error);
    std::string first = c.kind == ViewChange::Created ? "absent" : journal.FirstSeen(c.drive, c.rel);
    if (first == "absent" && now != "absent")
      return refuse(c.Os2Name() + " was made on the drive while the installation ran");
    if (first.empty()) return refuse("the view did not record what " + c.Os2Name() + " was when the installation read it");
    if (first != now) return refuse(c.Os2Name() + " changed on the drive while the installation ran");
  }

  // The originals (second links to them where the log folder shares the drive's file system)
  // and the manifest, durable before anything real changes.
  Manifest m;
  m.view = view_dir;
  for (const auto& [letter, dir] : drives) {
    const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    m.drives[d] = dir;
    // What a mounted drive is, so that undo and the run that completes a cut short apply can
    // mount it again.
    if (const DriveSource* source = MountedSourceOf(dir)) m.sources[d] = source->Describe();
  }
  if (!KeepEarlierRecord(log_dir, error)) return refuse(error);
  // Every entry first (the digests point into them), then their digests.
  m.entries.reserve(changes.size());
  std::vector<Digest> digests;
  for (const ViewChange& c : changes) {
    ManifestEntry& e = m.entries.emplace_back();
    e.kind = c.kind;
    e.folder = c.folder;
    e.drive = c.drive;
    e.rel = c.rel;
    e.path = c.real;
    if (c.kind == ViewChange::Created) e.before_id = "absent";
    if (c.kind != ViewChange::Created && !SaveOriginal(e, log_dir, c.link_replaced, digests, error))
      return refuse("cannot keep the original: " + error);
    if (c.kind != ViewChange::Deleted) {
      struct stat st;
      if (::stat(c.upper.c_str(), &st) != 0) return refuse("cannot read " + c.upper + ": " + std::strerror(errno));
      e.after_mode = st.st_mode & 07777;
      if (!c.folder) digests.push_back({c.upper, &e.after_hash, "cannot read " + c.upper + ": "});
    }
  }
  if (!ComputeDigests(digests, error)) return refuse(error);
  bool originals = false;
  for (const ManifestEntry& e : m.entries) originals |= !e.before_hash.empty();
  if (!WriteManifest(ManifestPath(log_dir), m, error, false) || !SyncRecord(m, log_dir, error)) return refuse(error);
  if (originals) out.before_dir = log_dir + "/before";
  ApplyManifest(m, log_dir, false, out);
  if (out.status != 0) out.before_dir.clear();
  return out;
}

bool ApplyManifest(Manifest& m, const std::string& log_dir, bool resume, ApplyOutcome& out) {
  std::string error;
  Journal journal;
  SignalsHeld held;
  CutPoint();
  journal.Open(log_dir, !resume);
  journal.Line("begin");
  // The point after which the next installation on the tree completes what this one began.
  if (!Register(m, log_dir, error)) {
    out.status = 2;
    out.why = error;
    out.message = error + "; nothing was changed";
    m.state = "rolled back";
    (void)WriteManifest(ManifestPath(log_dir), m, error, false);
    ForgetApply(m, log_dir, "rolled back");
    return false;
  }
  CutPoint();
  // A step that failed: what was applied, the first count entries, is taken back (entries
  // still as they were are passed over).
  auto fail = [&](std::size_t count) {
    std::vector<std::string> refused;
    std::string back_error;
    out.status = 2;
    out.why = "the changes could not be applied (" + error + ")";
    // A mounted drive that went away in between answers every look from an empty folder of this
    // machine: what the apply did there cannot be told, and nothing is taken back through it.
    for (char d : ChangedDrives(m)) {
      if (!MountLost(m.drives.at(d))) continue;
      out.cut_short = true;
      out.message = "the changes could not be applied (" + error + "): drive " + std::string(1, d) +
                    ": went away during the apply; the next installation on it completes them, kvhost undo " +
                    log_dir + " takes them back";
      return false;
    }
    if (PutBack(m, log_dir, count, false, refused, back_error)) {
      // An original put back by a copy leaves its kept one no name of the live file: private.
      for (const ManifestEntry& e : m.entries)
        if (!e.before_hash.empty()) MakePrivate(BeforePath(log_dir, e), e.path, e.before_mode);
      m.state = "rolled back";
      (void)WriteManifest(ManifestPath(log_dir), m, back_error, false);
      ForgetApply(m, log_dir, "rolled back");
      if (OwnView(m, log_dir)) RemoveView(m.view);
      out.message = "the changes could not be applied (" + error + "); nothing was changed";
    } else {
      out.cut_short = true;
      out.message = "the changes could not be applied (" + error + ") nor taken back (" + back_error +
                    "); the next installation on this tree completes them, kvhost undo " + log_dir +
                    " takes them back";
    }
    return false;
  };
  // Folders whose renames and deletions still want a sync. The files replaced, made or deleted
  // in one folder share one sync of it, before any folder goes and before the apply stands: until
  // then a crash may keep any of those steps and lose others, in any order, and each entry is
  // judged on its own by what its name holds (the originals and the manifest are durable before
  // the first step), so the run that completes it redoes what was lost.
  std::set<std::string> unsynced;
  for (std::size_t i = 0; i < m.entries.size(); ++i) {
    const ManifestEntry& e = m.entries[i];
    CutPoint();
    if (resume && StateOf(e) == EntryState::New) continue;
    bool deferred = e.kind == ViewChange::Deleted && !e.folder;
    if (e.kind == ViewChange::Deleted && e.folder) {
      for (const std::string& f : unsynced)
        if (!SyncFolder(f, error)) break;
      unsynced.clear();
    }
    bool ok = error.empty() &&
              (deferred ? RemoveName(e.path, error, false) : Forward(m, e, log_dir, journal, unsynced, error));
    if (ok && deferred) unsynced.insert(FolderOf(e.path));
    // A step may fail once its file is in place (the sync of its folder after the rename): the
    // entry that failed then goes back too.
    if (!ok) return fail(StateOf(e) == EntryState::New ? i + 1 : i);
    journal.Line("done " + std::to_string(i + 1));
  }
  // The last steps are durable once their folders are synced: a failed sync fails the apply.
  for (const std::string& f : unsynced)
    if (!SyncFolder(f, error)) return fail(m.entries.size());
  for (ManifestEntry& e : m.entries) {
    std::string why;
    e.after_id = e.kind == ViewChange::Deleted ? "absent" : IdentityOfPath(e.path, why);
  }
  // The originals kept as second names of the files replaced or deleted are theirs alone now.
  for (const ManifestEntry& e : m.entries)
    if (!e.before_hash.empty()) MakePrivate(BeforePath(log_dir, e), "", e.before_mode);
  // The apply stands. The manifest says so (synced: undo needs it whole); the registry entry
  // then goes.
  m.state = "applied";
  (void)WriteManifest(ManifestPath(log_dir), m, error, false);
  CutPoint();
  ForgetApply(m, log_dir, "complete");
  if (OwnView(m, log_dir)) RemoveView(m.view);
  out.applied = true;
  out.files = AppliedFiles(m, log_dir);
  std::size_t created = 0, changed = 0, deleted = 0;
  for (const ManifestEntry& e : m.entries) {
    if (e.folder) continue;
    (e.kind == ViewChange::Created ? created : e.kind == ViewChange::Changed ? changed : deleted)++;
  }
  out.message = std::to_string(created) + " created, " + std::to_string(changed) + " changed, " +
                std::to_string(deleted) + " deleted";
  return true;
}

std::string CutShortEnd::Text() const {
  return std::string(taken_back ? "took back" : "completed") + " the installation logged in " + log_dir +
         ", which was cut short";
}

bool CompleteCutShort(const std::map<char, std::string>& drives, std::vector<CutShortEnd>& done, std::string& error) {
  std::set<std::pair<dev_t, ino_t>> ours;
  for (const auto& [letter, dir] : drives) {
    std::pair<dev_t, ino_t> key;
    if (FolderKey(dir, key)) ours.insert(key);
  }
  for (const auto& [letter, dir] : drives) {
    std::string entry = RegistryEntry(dir);
    std::string log_dir;
    if (entry.empty() || !ReadLink(entry, log_dir)) continue;
    Manifest m;
    std::string why;
    std::pair<dev_t, ino_t> this_drive;
    bool names_this_drive = false;
    // What others could have written is never acted on: a record that is not the user's alone
    // stops the installation, nothing of it completed or taken back.
    auto untrusted = [&] {
      error = "the installation logged in " + log_dir + " was cut short, and its record there cannot be trusted (" +
              why + "): nothing of it was completed or taken back; put the record right, or remove " + entry +
              " to leave it as it is";
      return false;
    };
    struct stat there;
    const bool recorded = ::lstat(ManifestPath(log_dir).c_str(), &there) == 0;
    if (recorded && !PrivateRecord(log_dir, nullptr, why)) return untrusted();
    // A manifest naming a view other than its log folder's own is no record of an apply.
    if (FolderKey(dir, this_drive) && ReadManifest(ManifestPath(log_dir), m, why) && OwnView(m, log_dir)) {
      // Its mounted drives, on the folders they are mounted on now.
      if (!MoveToMounts(m, why)) return untrusted();
      for (const auto& [d, folder] : m.drives) {
        std::pair<dev_t, ino_t> key;
        names_this_drive |= FolderKey(folder, key) && key == this_drive;
      }
    }
    // An apply that ended (taken back, or through) whose temporary files could not all be
    // removed then, its drive gone away: they go now.
    if (names_this_drive && m.state != "pending") {
      if (!PrivateRecord(log_dir, &m, why)) return untrusted();
      ClearTemps(m, log_dir);
      if (!TempsLeft(m, log_dir)) ::unlink(entry.c_str());
      continue;
    }
    // An entry of an apply that ended, or whose log folder is gone or names other folders now,
    // is left over.
    if (!names_this_drive || m.state != "pending") {
      ::unlink(entry.c_str());
      continue;
    }
    if (!PrivateRecord(log_dir, &m, why)) return untrusted();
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
    ClearTemps(m, log_dir);
    if (!ViewIntact(m)) {
      // What it was to write did not outlive the crash: the tree goes back as it was.
      std::vector<std::string> refused;
      if (!PutBack(m, log_dir, m.entries.size(), false, refused, why)) {
        error = "the installation logged in " + log_dir + " was cut short and cannot be completed nor taken back: " + why;
        return false;
      }
      m.state = "rolled back";
      (void)WriteManifest(ManifestPath(log_dir), m, why, false);
      ForgetApply(m, log_dir, "rolled back");
      done.push_back({log_dir, true});
      continue;
    }
    ApplyOutcome out;
    if (!ApplyManifest(m, log_dir, true, out)) {
      error = "cannot complete the installation logged in " + log_dir + ": " + out.message;
      return false;
    }
    done.push_back({log_dir, false});
  }
  return true;
}

}  // namespace kvhost

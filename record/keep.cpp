// The record made durable before anything real changes: the view's changes checked against
// the drives (each name still what the installation first saw), an earlier record in the log
// folder moved aside whole, the original of every file to be replaced or deleted kept in
// LOGDIR/before/ (a second name of the drive's file where it can be, else a synced copy, made
// private once it is no name of the live file), the digests the manifest needs computed, and
// the manifest written and synced with the folders of the originals.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "os2/dos/view_format.h"
#include "record/apply_steps.h"
#include "record/layout.h"
#include "record/sha256.h"
#include "record/textfile.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

long long Nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The mode of a kept original: readable by its owner alone (0600), or its own mode when that
// is private already. The log folder's originals may hold a security code (NET.CFG), and they
// outlive the installation.
mode_t PrivateMode(mode_t mode) { return (mode & 077) == 0 ? mode & 07777 : 0600; }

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

}  // namespace

bool CheckUnchanged(const std::string& view_dir, const std::vector<ViewChange>& changes, std::string& error) {
  ViewJournal journal;
  if (!journal.Read(view_dir + "/" + os2::view::kJournalName, error)) return false;
  for (const ViewChange& c : changes) {
    std::string now = IdentityOfPath(c.real, error);
    if (now.empty()) return false;
    std::string first = c.kind == ViewChange::Created ? "absent" : journal.FirstSeen(c.drive, c.rel);
    if (first == "absent" && now != "absent") {
      error = c.Os2Name() + " was made on the drive while the installation ran";
      return false;
    }
    if (first.empty()) {
      error = "the view did not record what " + c.Os2Name() + " was when the installation read it";
      return false;
    }
    if (first != now) {
      error = c.Os2Name() + " changed on the drive while the installation ran";
      return false;
    }
  }
  return true;
}

bool KeepEarlierRecord(const std::string& log_dir, std::string& error) {
  std::error_code ec;
  if (!fs::exists(ManifestPath(log_dir), ec) && !fs::exists(BeforeFolder(log_dir), ec)) return true;
  std::string dest;
  for (int n = 1;; ++n) {
    dest = log_dir + "/" + kEarlierPrefix + std::to_string(n);
    if (!fs::exists(dest, ec)) break;
  }
  if (::mkdir(dest.c_str(), 0700) != 0 || ::chmod(dest.c_str(), 0700) != 0) {
    error = "cannot make " + dest + ": " + std::strerror(errno);
    return false;
  }
  // All of it moves or none: a record split between the two folders could not be undone from
  // either, so what moved already goes back when a move fails.
  std::vector<std::string> moved;
  for (const char* name : {kManifestName, kBeforeName, kApplyJournalName}) {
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

bool KeepOriginals(const std::vector<ViewChange>& changes, const std::string& log_dir, Manifest& m,
                   std::string& error) {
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
    if (c.kind != ViewChange::Created && !SaveOriginal(e, log_dir, c.link_replaced, digests, error)) {
      error = "cannot keep the original: " + error;
      return false;
    }
    if (c.kind != ViewChange::Deleted) {
      struct stat st;
      if (::stat(c.upper.c_str(), &st) != 0) {
        error = "cannot read " + c.upper + ": " + std::strerror(errno);
        return false;
      }
      e.after_mode = st.st_mode & 07777;
      if (!c.folder) digests.push_back({c.upper, &e.after_hash, "cannot read " + c.upper + ": "});
    }
  }
  return ComputeDigests(digests, error);
}

bool WriteRecord(const Manifest& m, const std::string& log_dir, std::string& error) {
  return WriteManifest(ManifestPath(log_dir), m, error, false) && SyncRecord(m, log_dir, error);
}

std::string HashOf(const std::string& path, std::string& error) {
  HostFd fd(OpenRegularFile(path, error));
  if (!fd.valid()) return "";
  std::string hash = Sha256OfFd(fd.get());
  if (hash.empty()) error = std::strerror(errno);
  return hash;
}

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

}  // namespace kvhost

/*
 * Runs the outside tools that mounted-drive tests need: it lays demo folders, builds and reads
 * back partitioned disk images, runs a private sshd, and clears mounts and processes left behind.
 * Image work and key making go through Tool, which spawns a command, feeds it input and returns
 * its exit code. FolderFiles, FatFiles and JfsFiles give trees in the same form, so the tests can
 * compare them directly. Cleanup rests on a claim file in the test's root: ClearGoneTests reads it
 * to tell a live test from a dead one before EndMountsUnder and removal, while Reaper covers the
 * death of this process from outside.
 */
#include "tests/mounted/mounted.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/install/install_fixture.h"
#include "tests/support/background.h"

// Handed to each spawned tool, so values that ImageEnvironment puts in place with setenv reach
// guestfish and the others started by Tool.
extern char** environ;

namespace fs = std::filesystem;

namespace kvtest {

namespace {

// Tells whether tool can be run, from PATH or from the two sbin folders, which an ordinary user's
// PATH often leaves out. Sbin looks in the same two folders, so a tool reported present here is
// also found when Tool starts it.
bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Empty PATH entries, as in "/usr/bin::/bin", are passed over here, although a shell would
    // read them as the current folder.
    if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  for (const char* dir : {"/usr/sbin", "/sbin"})
    if (::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Gives the absent tools separated by spaces, or an empty string when the test can run. /dev/fuse
// counts as one of them, and it must be both readable and writable.
std::string Missing(const std::vector<std::string>& tools) {
  std::string missing;
  for (const std::string& t : tools)
    if (!OnPath(t)) missing += (missing.empty() ? "" : " ") + t;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) missing += (missing.empty() ? "" : " ") + std::string("/dev/fuse");
  return missing;
}

// Gives the full path of a tool in an sbin folder, else the bare name, which posix_spawnp then
// looks up on PATH.
std::string Sbin(const std::string& tool) {
  for (const char* dir : {"/usr/sbin", "/sbin"})
    if (::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return std::string(dir) + "/" + tool;
  return tool;
}

// A free TCP port of 127.0.0.1, from the kernel.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, which makes bind choose a free one; getsockname then
  // reads it back. A failure of either leaves the result 0. The socket is closed before returning,
  // so the port is not reserved for the caller.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Finds the direct children by reading the parent pid out of each /proc/PID/stat.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string stat = ReadHostFile(e.path().string() + "/stat");
    // The name in parentheses may itself hold spaces or ')', so parsing starts after the last ')'.
    // In "77 (a) b) S 12 ..." the rest is " S 12 ...", which gives state S and parent 12.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      out.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
  }
  return out;
}

// Writes what a child is to read on its standard input. A child that ended before it read it
// (a tool that failed at once, a reaper no longer there) is told by its status, not by a
// SIGPIPE that would end the test program without a word: the signal is held for the write and
// one it raised is taken back.
void WriteToChild(int fd, const char* data, std::size_t size) {
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
  // Nothing is written for empty input; the caller's close alone then gives the child its end of
  // file.
  if (size > 0 && ::write(fd, data, size) < 0 && errno == EPIPE) {
    // The zero timeout takes the pending signal without waiting. It must be gone before the old
    // mask returns, or it would be delivered at that moment.
    const struct timespec now = {0, 0};
    (void)::sigtimedwait(&pipe, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

// Names what is lacking for MakeImage and the functions that read images, or returns an empty
// string.
std::string MissingImageTools() {
  std::string missing = Missing({"guestmount", "guestunmount", "guestfish", "sfdisk", "mkfs.fat", "mkfs.jfs", "mcopy",
                                 "mtype", "qemu-img"});
  // libguestfs's appliance boots a kernel of this machine's.
  bool kernel = false;
  // With the error code, a /boot that cannot be opened counts as holding no kernel instead of
  // throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/boot", ec)) kernel |= e.path().filename().string().rfind("vmlinuz", 0) == 0;
  if (!kernel) missing += (missing.empty() ? "" : " ") + std::string("a kernel in /boot (linux-image-amd64)");
  return missing;
}

std::string MissingSshTools() { return Missing({"sshd", "ssh", "ssh-keygen", "sshfs", "fusermount3"}); }

// Runs argv with input on its standard input and waits for it. Standard output and standard error
// come back mixed in out, so a failed check can print the tool's own message. Returns the exit
// code, 128 plus the signal number for a killed tool (137 for SIGKILL), or -1 when it could not be
// started. argv must hold at least the tool's name.
int Tool(const std::vector<std::string>& argv, std::string* out, const std::string& input) {
  int in[2], o[2];
  if (::pipe(in) != 0 || ::pipe(o) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  posix_spawn_file_actions_adddup2(&fa, o[1], 2);
  // The child must not keep the parent's ends: holding the write end of its own input, it would
  // never see that input finish.
  for (int fd : {in[1], o[0]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<char*> args;
  // args only borrows pointers, so this string has to live until the spawn is done.
  std::string first = argv[0].find('/') == std::string::npos ? Sbin(argv[0]) : argv[0];
  args.push_back(const_cast<char*>(first.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  // The parent gives up the child's ends next. With its own copy of the output's write end still
  // open, the read loop below would never reach the end of the output.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(o[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(o[0]);
    return -1;
  }
  WriteToChild(in[1], input.data(), input.size());
  ::close(in[1]);
  std::string text;
  char buf[4096];
  // Reading ends when the last holder of the write end closes it, which includes processes the
  // tool left running with the same output. Only then is the tool itself waited for.
  for (ssize_t n; (n = ::read(o[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(o[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lays the demo drive C into dir, with the demo drive A and the help library below INSTTEMP.KVR.
// The copies do not overwrite, so a file already present makes them throw; dir should be new or
// empty.
void LayDriveC(const std::string& dir) {
  fs::create_directories(dir);
  fs::copy(SourceDir() + "/data/demo/c", dir, fs::copy_options::recursive);
  fs::copy(SourceDir() + "/data/demo/a", dir + "/INSTTEMP.KVR", fs::copy_options::recursive);
  fs::copy_file(SourceDir() + "/data/KVRIHPLB.HLP", dir + "/INSTTEMP.KVR/KVRIHPLB.HLP");
  fs::create_directories(dir + "/KOVRAD");
  // Set after all the copying, since a copied file gets the current time. With one fixed time on
  // each regular file, a later change of time stands out.
  const struct timespec times[2] = {{kLaidTime, 0}, {kLaidTime, 0}};
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
}

// Maps each path relative to dir to the file's bytes, or to "/" for a folder, so that empty
// folders take part in comparisons too.
Files FolderFiles(const std::string& dir) {
  Files out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_directory() ? "/" : ReadHostFile(e.path());
  return out;
}

// Builds a 64 MiB raw image with a FAT16 partition holding fat_tree's content and a JFS one
// holding jfs_tree's; an empty jfs_tree leaves the JFS partition empty. The ASSERTs return only
// from this function, so a caller that must not go on has to check for a fatal failure.
void MakeImage(const std::string& path, const std::string& fat_tree, const std::string& jfs_tree) {
  const std::string dir = fs::path(path).parent_path();
  ASSERT_EQ(Tool({"truncate", "-s", "64M", path}), 0);
  std::string out;
  // In 512-byte sectors: FAT starts at 2048 (1 MiB) and takes 32768 (16 MiB), so JFS starts at
  // 2048 + 32768 = 34816 and takes 65536 (32 MiB). The offsets and sizes given to mkfs.fat,
  // truncate, dd and the "@@1M" of the mtools calls repeat these numbers and must change with
  // them.
  ASSERT_EQ(Tool({"sfdisk", "-q", path}, &out, "label: dos\nstart=2048, size=32768, type=6\nstart=34816, size=65536, type=83\n"), 0) << out;
  // The offset counts sectors but the size counts 1 KiB blocks: 16384 of them are the partition's
  // 32768 sectors.
  ASSERT_EQ(Tool({"mkfs.fat", "-F", "16", "--offset", "2048", path, "16384"}, &out), 0) << out;
  // The JFS file system is made in a file of its own, exactly the partition's size, and then
  // copied into place.
  const std::string jfs = dir + "/jfs.part";
  ASSERT_EQ(Tool({"truncate", "-s", "32M", jfs}), 0);
  ASSERT_EQ(Tool({"mkfs.jfs", "-q", "-O", jfs}, &out), 0) << out;
  // notrunc keeps the image's length; without it dd would cut off the space behind the JFS
  // partition.
  ASSERT_EQ(Tool({"dd", "if=" + jfs, "of=" + path, "bs=512", "seek=34816", "conv=notrunc", "status=none"}, &out), 0) << out;
  fs::remove(jfs);
  // The entries of fat_tree are named one by one, so they land in the root of the partition and
  // not in a folder called after the tree. The -m keeps their modification times, which FatTime
  // can read back.
  std::vector<std::string> mcopy = {"mcopy", "-i", path + "@@1M", "-s", "-Q", "-m"};
  for (const auto& e : fs::directory_iterator(fat_tree)) mcopy.push_back(e.path());
  mcopy.push_back("::");
  ASSERT_EQ(Tool(mcopy, &out), 0) << out;
  if (!jfs_tree.empty()) {
    std::vector<std::string> gf = {"guestfish", "--rw", "--format=raw", "-a", path, "-m", "/dev/sda2", "copy-in"};
    for (const auto& e : fs::directory_iterator(jfs_tree)) gf.push_back(e.path());
    gf.push_back("/");
    ASSERT_EQ(Tool(gf, &out), 0) << out;
  }
}

// Reads the FAT partition into the same form as FolderFiles. A listing line "::/KOVRAD/" becomes
// the key "KOVRAD" with the value "/"; a file's bytes are fetched with a separate mtype call.
Files FatFiles(const std::string& image) {
  Files out;
  std::string listing;
  EXPECT_EQ(Tool({"mdir", "-i", image + "@@1M", "-/", "-b", "::"}, &listing), 0) << listing;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t nl = listing.find('\n', start);
    std::string line = listing.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? listing.size() : nl + 1;
    if (line.rfind("::/", 0) != 0) continue;
    std::string rel = line.substr(3);
    const bool folder = !rel.empty() && rel.back() == '/';  // mdir -b ends a folder's name with '/'
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (rel.empty()) continue;
    std::string bytes;
    // A file that cannot be read stays in the result with a marker, so a comparison shows it by
    // name instead of missing it.
    if (!folder && Tool({"mtype", "-i", image + "@@1M", "::/" + rel}, &bytes) != 0) bytes = "(unreadable)";
    out[rel] = folder ? "/" : bytes;
  }
  return out;
}

// Gives a file's modification time by copying it out with its time kept and asking the host's
// stat. Returns -1 when the copy or the stat fails.
std::time_t FatTime(const std::string& image, const std::string& rel) {
  const std::string copy = image + ".time";
  std::string out;
  fs::remove(copy);
  if (Tool({"mcopy", "-n", "-m", "-i", image + "@@1M", "::/" + rel, copy}, &out) != 0) return -1;
  struct stat st;
  std::time_t t = ::stat(copy.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  fs::remove(copy);
  return t;
}

// Reads the second partition of each image, with results in the order of images. Booting the
// appliance is the slow part, so up to 20 images share one: 45 images take three runs, of 20, 20
// and 5.
std::vector<Files> JfsFiles(const std::vector<std::string>& images, const std::string& format) {
  std::vector<Files> all;
  constexpr std::size_t kBatch = 20;  // one device letter each: /dev/sda ... /dev/sdt
  for (std::size_t first = 0; first < images.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, images.size() - first);
    // Each partition's whole tree out in one tar stream, all of them from one appliance.
    std::vector<std::string> argv = {"guestfish", "--ro", "--format=" + format};
    std::string script = "run\n";
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& image = images[first + k];
      argv.insert(argv.end(), {"-a", image});
      // Drives get their letters in the order of the -a options, so the third image of a batch (k
      // = 2) is /dev/sdc and its JFS partition /dev/sdc2.
      const std::string device = std::string("/dev/sd") + static_cast<char>('a' + k) + "2";
      script += "mount-ro " + device + " /\ntar-out / " + image + ".jfs.tar\numount /\n";
    }
    std::string out;
    EXPECT_EQ(Tool(argv, &out, script), 0) << out;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& image = images[first + k];
      const std::string dir = image + ".jfs-out";
      // The unpacking folder starts empty, or files left from an earlier reading would be counted
      // as the image's own.
      fs::remove_all(dir);
      fs::create_directories(dir);
      EXPECT_EQ(Tool({"tar", "-xf", image + ".jfs.tar", "-C", dir}, &out), 0) << out;
      all.push_back(FolderFiles(dir));
      fs::remove_all(dir);
      fs::remove(image + ".jfs.tar");
    }
  }
  return all;
}

void ImageEnvironment(Machine& m) {
  // The appliance is built once for the machine (libguestfs keeps it in its cache folder, which
  // is TMPDIR's unless told): a cache in each test's TMPDIR cost a build and 675 MB a test.
  const char* cache = std::getenv("LIBGUESTFS_CACHEDIR");
  const char* tmp = std::getenv("TMPDIR");
  // An empty variable counts as unset: LIBGUESTFS_CACHEDIR comes first, then this process's
  // TMPDIR, then /var/tmp.
  const std::string cache_dir = cache && *cache ? cache : tmp && *tmp ? tmp : "/var/tmp";
  for (const auto& [name, value] : std::map<std::string, std::string>{{"LIBGUESTFS_BACKEND", "direct"},
                                                                       {"LIBGUESTFS_BACKEND_SETTINGS", "force_tcg"},
                                                                       {"LIBGUESTFS_CACHEDIR", cache_dir}}) {
    // Each setting goes both to the machine's programs and to this process, because the tools run
    // by Tool inherit the latter's environment.
    m.Env(name, value);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  m.Env("XDG_STATE_HOME", m.root() + "/state");
  m.Env("TMPDIR", m.root());
}

// Writes a profile around the caller's drive C line, together with the source folder and the
// answer files it names, and returns its path. Reference files already in the source folder are
// kept, so a test can lay its own beforehand.
std::string MountedProfile(Machine& m, const std::string& drive_c_line) {
  std::string a = m.root() + "/source";
  fs::create_directories(a);
  for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
    if (!fs::exists(a + "/" + f)) fs::copy_file(BinDir() + "/../data/" + f, a + "/" + f);
  WriteHostFile(m.root() + "/answers/kvsoft.answers", SoftAnswers(), 0600);
  WriteHostFile(m.root() + "/answers/kvsecu.answers", SecuAnswers(), 0600);
  std::string profile = m.root() + "/mounted.profile";
  WriteHostFile(profile, drive_c_line + "\n"
                         "drive A source\n"
                         "set QIPIFILEDIR=C:\\KOVRAD\n"
                         "set QIPISESSION=A\n"
                         "answers kvsoft answers/kvsoft.answers\n"
                         "answers kvsecu answers/kvsecu.answers\n");
  return profile;
}

namespace {

// Begins with a slash because it is appended straight to a folder's path. The file holds one line,
// the ProcessIdentity of the test that owns the folder.
constexpr char kClaim[] = "/.kvmounted-claim";

// A process as it is known for as long as it runs: its pid and the time it started (a pid is
// handed out again).
std::string ProcessIdentity(pid_t pid) {
  // Two characters past the last ')' stands the state, so for "77 (x) S 1 ..." the rest begins at
  // "S". A result looks like "77 123456"; an empty one means that no such process runs.
  std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  // Gone, or a zombie nobody reaps (in a container whose first process reaps nobody).
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X') return "";
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Field 22, the start time; the state is field 3, the first after the name.
  for (int k = 3; k <= 22 && rest >> field; ++k) {
  }
  return std::to_string(pid) + " " + field;
}

// The mount points below root, deepest first.
std::vector<std::string> MountsUnder(const std::string& root) {
  std::vector<std::string> points;
  std::istringstream table(ReadHostFile("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, at, point;
    f >> id >> parent >> devno >> at >> point;
    std::string plain;
    // The kernel writes a space, tab, newline or backslash in a path as a backslash and three
    // octal digits, so "\040" is turned back into a space before the comparison with root.
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        plain += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    // The added slash keeps out a neighbour such as /tmp/kvtest-12 when root is /tmp/kvtest-1, and
    // also root itself.
    if (plain.rfind(root + "/", 0) == 0) points.push_back(plain);
  }
  // A mount inside another has the longer path, so sorting by length puts it before the one that
  // holds it.
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return points;
}

// The processes (not this one) whose command line names root or a path below it.
std::vector<pid_t> ProcessesNaming(const std::string& root) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    if (pid == ::getpid()) continue;
    std::string cmdline = ReadHostFile(e.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // The added space lets root match as the last argument too. Only a slash or a space may follow
    // it, so /tmp/kvtest-1 does not select a process that names /tmp/kvtest-12.
    cmdline += ' ';
    if (cmdline.find(root + "/") != std::string::npos || cmdline.find(root + " ") != std::string::npos) found.push_back(pid);
  }
  return found;
}

}  // namespace

// Gives the "major:minor" of the mount at folder, in the form mountinfo uses, so that
// MountedElsewhere can look for it later. Returns an empty string when folder is no mount point or
// cannot be examined. The search starts at the parent because MountsUnder leaves out its own root.
std::string MountDevice(const std::string& folder) {
  const std::vector<std::string> mounts = MountsUnder(fs::path(folder).parent_path());
  if (std::find(mounts.begin(), mounts.end(), folder) == mounts.end()) return "";
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return "";
  return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// Looks for a FUSE mount of the device in the mount table of each process, which also finds one
// that survives only in another mount namespace. This process's own table is among them, so its
// own mount has to be gone before the answer says anything about others.
bool MountedElsewhere(const std::string& device) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::istringstream table(ReadHostFile(e.path().string() + "/mountinfo"));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream f(line);
      std::string id, parent, devno;
      f >> id >> parent >> devno;
      // The file system type follows the " - " separator; matching its beginning takes in both
      // "fuse" and forms such as "fuse.sshfs".
      if (devno == device && line.find(" - fuse") != std::string::npos) return true;
    }
  }
  return false;
}

// Marks root as belonging to this process. ClearGoneTests passes over a folder without this file,
// so an unclaimed root is not cleared after a crash.
void ClaimRoot(const std::string& root) { WriteHostFile(root + kClaim, ProcessIdentity(::getpid()) + "\n", 0600); }

// Detaches the mounts below root, deepest first, then kills the processes whose command lines name
// it. Detaching works even while files are open; where umount2 is refused, as for an ordinary
// user, fusermount3 does the same for a FUSE mount.
void EndMountsUnder(const std::string& root) {
  for (const std::string& point : MountsUnder(root))
    if (::umount2(point.c_str(), MNT_DETACH) != 0) Tool({"fusermount3", "-u", "-z", point});
  // Killed until none is left: a tool may start another (guestmount its qemu) in between.
  for (int round = 0; round < 10; ++round) {
    std::vector<pid_t> left = ProcessesNaming(root);
    if (left.empty()) break;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    for (pid_t pid : left) {
      (void)::waitpid(pid, nullptr, WNOHANG);  // one of this process's own children
      Gone(pid, 10000);
    }
  }
}

// Clears sibling folders of root left by mounted-drive tests whose process is gone. root itself is
// left alone.
void ClearGoneTests(const std::string& root) {
  const fs::path parent = fs::path(root).parent_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(parent, ec)) {
    const std::string dir = e.path().string();
    if (dir == root || e.path().filename().string().rfind("kvtest-", 0) != 0) continue;
    struct stat st;
    // Only a folder of this user's own, claimed by a mounted-drive test.
    if (::lstat((dir + kClaim).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Compared as a whole, pid and start time: if the pid now belongs to a later process, the
    // start times differ and the folder still counts as abandoned.
    std::string claim = ReadHostFile(dir + kClaim);
    while (!claim.empty() && claim.back() == '\n') claim.pop_back();
    const pid_t pid = static_cast<pid_t>(std::atoi(claim.c_str()));
    if (pid > 0 && ProcessIdentity(pid) == claim) continue;  // its test still runs
    EndMountsUnder(dir);
    // Removed only with no mount left below it, since remove_all would otherwise go through the
    // mount and delete the files of the mounted drive.
    if (MountsUnder(dir).empty()) fs::remove_all(dir, ec);
  }
}

Reaper::Reaper(const std::string& root) {
  // Waits for its standard input to end: a line "done" lets it go; an end without one is this
  // process gone, and the reaper unmounts, kills and removes. The folder is an argument of its
  // own and never reaches the script's text.
  static const char kScript[] =
      "IFS= read -r said; [ \"$said\" = done ] && exit 0\n"
      "for round in 1 2 3; do\n"
      "  awk -v r=\"$1/\" 'index($5, r) == 1 {print $5}' /proc/self/mountinfo | sort -r |\n"
      "    while IFS= read -r p; do umount -l \"$p\" 2>/dev/null || fusermount3 -u -z \"$p\" 2>/dev/null; done\n"
      "  for d in /proc/[0-9]*; do\n"
      "    [ \"${d#/proc/}\" = $$ ] && continue\n"
      "    tr '\\000' ' ' < \"$d/cmdline\" 2>/dev/null | grep -qF -e \"$1/\" && kill -9 \"${d#/proc/}\" 2>/dev/null\n"
      "  done\n"
      "  sleep 1\n"
      "done\n"
      "rm -rf -- \"$1\"\n";
  // Close-on-exec keeps the write end out of the programs this process starts. One of them still
  // holding it would hide this process's death, as the reaper's read would not end. The dup2 onto
  // descriptor 0 gives the reaper an input without that flag.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // In a session of its own the reaper is not hit by a Ctrl-C at the terminal or a signal to the
  // test's process group, and outlives the test to clean up after it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const char* argv[] = {"/bin/sh", "-c", kScript, "kvtest-reaper", root.c_str(), nullptr};
  if (::posix_spawn(&pid_, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  // Kept open for as long as the reaper is to stand by. Should the spawn have failed, LetGo's
  // write merely meets a closed pipe, which WriteToChild absorbs.
  pipe_ = fds[1];
}

// Sends the word before closing, because a bare end of input would make the reaper delete the
// folder. Both members are reset, so a second call does nothing.
void Reaper::LetGo() {
  if (pipe_ >= 0) {
    WriteToChild(pipe_, "done\n", 5);
    ::close(pipe_);
    pipe_ = -1;
  }
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

// Makes the host and client keys, picks the port and starts the server. If ssh-keygen fails, why_
// keeps its output and nothing is started.
SshServer::SshServer(const std::string& dir, const std::string& subsystem) : dir_(dir), subsystem_(subsystem) {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
  std::string out;
  for (const char* key : {"host", "client"})
    if (Tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key}, &out) != 0) why_ = out;
  fs::copy_file(dir_ + "/client.pub", dir_ + "/authorized_keys", fs::copy_options::overwrite_existing);
  // sshd as root wants its privilege separation folder.
  if (::geteuid() == 0) {
    ::mkdir("/run/sshd", 0755);
  }
  port_ = FreePort();
  if (why_.empty()) Start();
}

// Writes the configurations anew and starts sshd on the port and keys fixed by the constructor, so
// it can be called again after Stop and clients find the same server. On failure it returns false,
// with the reason in why_.
bool SshServer::Start() {
  WriteHostFile(dir_ + "/sshd_config", "Port " + std::to_string(port_) + "\n"
                                       "ListenAddress 127.0.0.1\n"
                                       "HostKey " + dir_ + "/host\n"
                                       "AuthorizedKeysFile " + dir_ + "/authorized_keys\n"
                                       "PidFile none\n"
                                       "StrictModes no\n"
                                       "PasswordAuthentication no\n"
                                       "KbdInteractiveAuthentication no\n"
                                       "UsePAM no\n"
                                       "Subsystem sftp " + subsystem_ + "\n");
  // An sshd without root's rights can log in only the user it runs as, so the client asks for that
  // name.
  std::string user = std::getenv("USER") ? std::getenv("USER") : "root";
  if (::geteuid() == 0) user = "root";
  WriteHostFile(dir_ + "/client_config", "Host kvtest\n"
                                         "  HostName 127.0.0.1\n"
                                         "  Port " + std::to_string(port_) + "\n"
                                         "  User " + user + "\n"
                                         "  IdentityFile " + dir_ + "/client\n"
                                         "  IdentitiesOnly yes\n"
                                         "  StrictHostKeyChecking yes\n"
                                         "  UserKnownHostsFile " + dir_ + "/known_hosts\n"
                                         "  BatchMode yes\n");
  std::string pub = ReadHostFile(dir_ + "/host.pub");
  WriteHostFile(dir_ + "/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + pub.substr(0, pub.rfind(' ')) + "\n");
  // sshd insists on being started by its full path, and posix_spawn, unlike posix_spawnp, does not
  // search PATH.
  std::string sshd = Sbin("sshd");
  std::vector<std::string> argv = {sshd, "-D", "-e", "-f", dir_ + "/sshd_config"};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Truncated at each start, so that the word "listening" from an earlier run is not taken for
  // this one's.
  posix_spawn_file_actions_addopen(&fa, 1, (dir_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = ::posix_spawn(&pid_, sshd.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    why_ = "cannot start sshd";
    return false;
  }
  // Ready once it listens: its log says so.
  for (int i = 0; i < 200 && ReadHostFile(dir_ + "/sshd.log").find("listening") == std::string::npos; ++i) {
    int status;
    // An sshd that ends at once, for example over a port already taken, is noticed and reaped
    // here, and its log becomes the reason. The polling lasts about 5 seconds at most, 200 rounds
    // of 25 ms.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "sshd ended: " + ReadHostFile(dir_ + "/sshd.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

// Ends the server together with its open connections, which breaks them off as a lost network
// would. Does nothing when no server runs.
void SshServer::Stop() {
  if (pid_ <= 0) return;
  // Its connections first (each a process of its own), then the server itself.
  for (pid_t child : ChildrenOf(pid_)) {
    // The grandchildren are looked up before their parent is killed: afterwards they would have a
    // new parent and could no longer be found from here.
    for (pid_t grandchild : ChildrenOf(child)) ::kill(grandchild, SIGKILL);
    ::kill(child, SIGKILL);
  }
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

SshServer::~SshServer() { Stop(); }

// Makes the machine's programs reach the test server through a host called "kvtest", the name in
// the client configuration.
void UseSshServer(Machine& m, const SshServer& server) {
  // ssh reads the user's configuration from the home of the password file, never $HOME: the
  // machine's ssh is a wrapper that gives it the test's own, first on PATH (sshfs and kvhost
  // find ssh there).
  std::string bin = m.root() + "/sshbin";
  fs::create_directories(bin);
  std::string ssh;
  // The real ssh is taken by full path from fixed folders; a bare name in the wrapper would find
  // the wrapper itself, first on PATH, and call it without end.
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (ssh.empty() && ::access((std::string(dir) + "/ssh").c_str(), X_OK) == 0) ssh = std::string(dir) + "/ssh";
  WriteHostFile(bin + "/ssh", "#!/bin/sh\nexec " + ssh + " -F " + server.ClientConfig() + " \"$@\"\n", 0755);
  const char* path = std::getenv("PATH");
  m.Env("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
  m.Env("XDG_STATE_HOME", m.root() + "/state");
  m.Env("TMPDIR", m.root());
}

}  // namespace kvtest

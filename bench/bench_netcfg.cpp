// NET.CFG at scale, for files of 100 to 1,000,000 lines.
//
// NetCfgRewrite/N: kvsoft's section rewrite end to end ("kvhost run -- kvsoft" whose script
// changes the workstation name and presses OK: NET.CFG read, the section in the middle of the
// file found and rewritten, the backup NET.KVR made, NET.CFG replaced crash-safely) against
// three baselines measured interleaved with it in the same run, each on a fresh copy of the
// same file:
//   sed       `sed -i` producing the same bytes (checked once); it syncs nothing;
//   python    a Python read, change, write, fsync, rename, folder fsync (when python3 is
//             installed; its interpreter started directly, as sys.executable names it);
//   floor     the least a crash-safe rewrite does: one read, one write to a new file, fsync,
//             rename, folder sync, with no CR LF translation (in this process, no start-up).
// The counters give each contender's median (ms) and peak resident memory (MB; the floor's is
// its buffer), and kvsoft's median as a ratio of each baseline's (x_sed, x_python, x_floor).
//
// NetCfgNewSection/N: the same contenders on a NET.CFG without an adapter section (a Link
// support block, then protocol lines of 14 and 24 bytes), which the demo answers give a new
// section at the top: kvsoft reads every line looking for a section, sed inserts before the
// first line ("1e cat"). Its lines are half as long as NetCfgRewrite's, which costs kvsoft (a
// node a line) as much as theirs and sed much less.
//
// NetCfgInstall/N: the whole unattended installation ("kvhost install PROFILE" with the demo
// answers: search, kvsoft, kvsecu and kvdel on the view, then the apply with its record: the
// original kept, the digests, NET.KVR and NET.CFG replaced crash-safely on the drive) on a
// NET.CFG of N lines of NetCfgRewrite's shape, against two baselines interleaved with it, each
// from the same tree:
//   python    a crash-safe Python edit: NET.CFG read, NET.KVR written with its bytes, the new
//             NET.CFG (the installation's, the changed lines put in place), each synced and
//             renamed, the folder synced;
//   sed       `sed -i` replacing the changed lines of NET.CFG (the installation's bytes); it
//             keeps no NET.KVR and syncs nothing.
// The counters give the medians (ms), the peak resident memory (MB; the installation's is the
// largest of kvhost and its exits) and the installation's median as a ratio of each.
//
// NetCfgRoundTrip/N: the library alone (read into the list, section found and rewritten,
// written back) against NetCfgRoundTrip_Baseline/N, one read and one write of the same file
// through the same text streams and crash-safe replacement.
//
// The folder is $TMPDIR (else /tmp); on a disk the syncs weigh on every contender alike, on tmpfs
// (/dev/shm) the figures show the work in memory alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "common/iureuse.h"
#include "os2/dos/crt.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process, removed at exit.
const std::string& Folder() { return kvtest::ScratchFolder("bench-netcfg"); }

// A NET.CFG of about `lines` lines, CR LF: a Link support block, protocol sections with
// indented lines and comments, the adapter section (as kvsoft writes it for country 1) in the
// middle.
std::string NetCfgPath(int lines) {
  const std::string path = Folder() + "/NET" + std::to_string(lines) + ".CFG";
  if (fs::exists(path)) return path;
  std::string text = "Link support\r\n  buffers 15 4210\r\n\r\n";
  int n = 3;
  auto filler = [&](int upto) {
    for (int s = 0; n < upto; ++s) {
      text += "Protocol IPX" + std::to_string(s) + "\r\n";
      ++n;
      for (int i = 0; i < 8 && n < upto; ++i, ++n) {
        text += i == 3 ? "; frame settings of this protocol\r\n"
                       : "  bind KVRADETH  frame ETHERNET_802.2  slot " + std::to_string(i) + "\r\n";
      }
    }
  };
  filler(lines / 2);
  text +=
      "Link Driver KVRADETH\r\n"
      " network_id      SALES01\r\n"
      " country_code    1 1 1 11 0\r\n"
      " station_name    DESK0042\r\n"
      " encoded_name    000000000000000000\r\n"
      " compression     yes\r\n"
      " data_masking    none\r\n"
      " mobility        Off\r\n"
      " node address    40000000AB01\r\n";
  n += 9;
  filler(lines);
  kvbench::WriteFile(path, text);
  return path;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The floor: read whole, write whole to a new file beside it, fsync, rename, sync the folder.
// Returns the bytes it held.
std::size_t Floor(const std::string& path) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  ::fstat(in, &st);
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(st.st_size) + 1]);
  std::size_t got = 0;
  for (ssize_t r; (r = ::read(in, buffer.get() + got, static_cast<std::size_t>(st.st_size) + 1 - got)) > 0;) {
    got += static_cast<std::size_t>(r);
  }
  ::close(in);
  const std::string temp = path + ".floor";
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  for (std::size_t done = 0; done < got;) {
    ssize_t w = ::write(out, buffer.get() + done, got - done);
    if (w <= 0) std::abort();
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(out) != 0 || ::close(out) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) std::abort();
  int folder = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(folder);
  ::close(folder);
  return got;
}

// The interpreter itself, not what PATH names python3: a version manager's shim there (pyenv)
// is a shell script that takes a tenth of a second before Python even starts. Empty when there
// is no python3.
const std::string& Python() {
  static const std::string path = [] {
    std::string out;
    if (std::FILE* p = ::popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
      char line[4096];
      if (std::fgets(line, sizeof line, p) != nullptr) out = line;
      ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return path;
}

bool HavePython() { return !Python().empty(); }

// A NET.CFG of `lines` lines without an adapter section, CR LF, as a network client installed
// without the adapter leaves it: a Link support block, then protocol lines. kvsoft puts the new
// section at its very top.
std::string BareNetCfgPath(int lines) {
  const std::string path = Folder() + "/BARE" + std::to_string(lines) + ".CFG";
  if (fs::exists(path)) return path;
  std::string text = "LINK SUPPORT\r\n\tBUFFERS 8 1500\r\n";
  for (int n = 2; n < lines; n += 2) text += "PROTOCOL IPX\r\n\tFRAME Ethernet_802.2\r\n";
  kvbench::WriteFile(path, text);
  return path;
}

// Python's crash-safe rewrite: read, the change, write to a new file, fsync, rename, fsync of
// the folder (what kvsoft's replacement of NET.CFG does too). argv: the file, then for a
// replacement the old and new line, for an insertion at the top the file of the bytes to insert.
const char kPythonScript[] =
    "import os,sys\n"
    "p=sys.argv[1]\n"
    "d=open(p,'rb').read()\n"
    "if len(sys.argv)>3: d=d.replace(sys.argv[2].encode(),sys.argv[3].encode(),1)\n"
    "else: d=open(sys.argv[2],'rb').read()+d\n"
    "t=p+'.py'\n"
    "f=open(t,'wb'); f.write(d); f.flush(); os.fsync(f.fileno()); f.close()\n"
    "os.rename(t,p)\n"
    "h=os.open(os.path.dirname(p),os.O_RDONLY); os.fsync(h); os.close(h)\n";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// What kvsoft did to a file: where it lies, the machine's folder, the file it started from, and
// the bytes it wrote.
struct Done {
  std::string cfg, dir, base, result;
};
using Args = std::vector<std::string>;

// What a rewrite is compared on: the file it starts from, kvsoft's answers, and how sed and
// Python make the same change: their arguments after their program, known once kvsoft's
// result is (empty when the change cannot be told).
struct Shape {
  std::string base;
  std::string script;
  Args (*sed)(const Done& done);
  Args (*python)(const Done& done);
};

// The change kvsoft made when it put bytes in front of the file: those bytes, written into a
// file of the machine's folder; empty when it is no such change.
std::string InsertedFile(const Done& done) {
  const std::string before = ReadAll(done.base);
  const std::string& after = done.result;
  if (after.size() <= before.size() ||
      after.compare(after.size() - before.size(), before.size(), before) != 0) {
    return {};
  }
  const std::string file = done.dir + "/inserted.txt";
  kvbench::WriteFile(file, after.substr(0, after.size() - before.size()));
  return file;
}

void Rewrite(benchmark::State& state, const Shape& shape) {
  kvbench::Machine m(shape.script);
  const std::string cfg = m.NetCfg().string();
  auto fresh = [&] {
    std::error_code ec;
    fs::remove(m.NetKvr(), ec);
    fs::remove(cfg, ec);
    fs::copy_file(shape.base, cfg);
    ::sync();  // the copy's writeback weighs on nobody
  };

  enum { kKvsoft, kSed, kPython, kFloor, kCount };
  const char* names[kCount] = {"kvsoft", "sed", "python", "floor"};
  std::vector<double> seconds[kCount];
  long peak[kCount] = {};

  // Once, untimed, each with its peak memory: what kvsoft writes, which sed and Python must
  // write too.
  fresh();
  kvbench::Ran ran = m.Host("kvsoft", /*peak=*/true);
  if (ran.status != 0) return state.SkipWithError("kvsoft did not write NET.CFG");
  peak[kKvsoft] = ran.peak_kib;
  const std::string expected = ReadAll(cfg);
  const Done done{cfg, m.dir, shape.base, expected};
  Args sed = shape.sed(done);
  Args python = shape.python(done);
  if (sed.empty() || python.empty()) return state.SkipWithError("kvsoft's change is not the one expected");
  sed.insert(sed.begin(), "sed");
  python.insert(python.begin(), {Python(), "-c", kPythonScript});
  fresh();
  peak[kSed] = m.Run(sed, /*peak=*/true).peak_kib;
  if (ReadAll(cfg) != expected) return state.SkipWithError("sed does not write what kvsoft writes");
  if (HavePython()) {
    fresh();
    peak[kPython] = m.Run(python, /*peak=*/true).peak_kib;
    if (ReadAll(cfg) != expected) return state.SkipWithError("python does not write what kvsoft writes");
  }

  int round = 0;
  for (auto _ : state) {
    double soft = 0;
    // Each round runs every contender once, starting with another one each time.
    for (int k = 0; k < kCount; ++k) {
      const int c = (k + round) % kCount;
      if (c == kPython && !HavePython()) continue;
      fresh();
      ran = kvbench::Ran{};
      if (c == kKvsoft) {
        ran = m.Host("kvsoft");
        if (ran.status != 0) state.SkipWithError("kvsoft failed");
        soft = ran.seconds;
      } else if (c == kSed) {
        ran = m.Run(sed);
      } else if (c == kPython) {
        ran = m.Run(python);
      } else {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t bytes = Floor(cfg);
        ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ran.peak_kib = static_cast<long>(bytes / 1024);
      }
      seconds[c].push_back(ran.seconds);
      if (c == kFloor) peak[c] = ran.peak_kib;
    }
    state.SetIterationTime(soft);
    ++round;
  }
  const double soft = Median(seconds[kKvsoft]);
  for (int c = 0; c < kCount; ++c) {
    if (seconds[c].empty()) continue;
    const double median = Median(seconds[c]);
    state.counters[std::string(names[c]) + "_ms"] = median * 1e3;
    state.counters[std::string(names[c]) + "_MB"] = static_cast<double>(peak[c]) / 1024.0;
    if (c != kKvsoft && median > 0) state.counters[std::string("x_") + names[c]] = soft / median;
  }
}

// The section in the middle of the file, its workstation name changed.
void NetCfgRewrite(benchmark::State& state) {
  Shape shape;
  shape.base = NetCfgPath(static_cast<int>(state.range(0)));
  shape.script = "type 7107 DESK0043\npress 7102\n";
  shape.sed = [](const Done& done) {
    return Args{"-i", "s/^ station_name    DESK0042\\r$/ station_name    DESK0043\\r/", done.cfg};
  };
  shape.python = [](const Done& done) {
    return Args{done.cfg, "\r\n station_name    DESK0042\r\n", "\r\n station_name    DESK0043\r\n"};
  };
  Rewrite(state, shape);
}

// A file without a section: the demo answers put a new one at its top, and the backup NET.KVR
// is made of the file as it was.
void NetCfgNewSection(benchmark::State& state) {
  Shape shape;
  shape.base = BareNetCfgPath(static_cast<int>(state.range(0)));
  shape.script = ReadAll(fs::path(KV_SOURCE_DIR) / "examples/answers/kvsoft.answers");
  shape.sed = [](const Done& done) {
    const std::string inserted = InsertedFile(done);
    return inserted.empty() ? Args{} : Args{"-i", "1e cat " + inserted, done.cfg};
  };
  shape.python = [](const Done& done) {
    const std::string inserted = InsertedFile(done);
    return inserted.empty() ? Args{} : Args{done.cfg, inserted};
  };
  Rewrite(state, shape);
}

// A workstation's tree for a whole installation: drive C with CONFIG.SYS leading to C:\NETWARE
// (LSL.SYS, the NET.CFG given, the address file of kvsecu, the installation's temporary files),
// drive A with the reference files, and the profile that installs on it with the demo answers.
struct InstallTree {
  fs::path dir, c, profile, log;
  std::string base;  // the NET.CFG it starts from
  std::vector<std::string> env;

  explicit InstallTree(const std::string& netcfg) {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvbench-install-XXXXXX";
    if (::mkdtemp(d.data()) == nullptr) std::abort();
    dir = d;
    c = dir / "drives/c";
    log = dir / "log";
    const fs::path src(KV_SOURCE_DIR), data = fs::path(KV_BIN_DIR) / "../data";
    fs::create_directories(dir / "drives/a");
    fs::copy(src / "data/demo/c", c, fs::copy_options::recursive);
    fs::copy(src / "data/demo/a", c / "INSTTEMP.KVR", fs::copy_options::recursive);
    fs::copy_file(src / "data/KVRIHPLB.HLP", c / "INSTTEMP.KVR/KVRIHPLB.HLP");
    fs::create_directories(c / "KOVRAD");
    for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"}) fs::copy_file(data / f, dir / "drives/a" / f);
    base = ReadAll(netcfg);
    for (const char* rel : {"INSTTEMP.KVR/KVRDEL.LST", "INSTTEMP.KVR/KVRIHPLB.HLP", "INSTTEMP.KVR/KVRINST.CAT",
                            "INSTTEMP.KVR/KVRUNPK.TMP"})
      temporary_[rel] = ReadAll(c / rel);
    const fs::path answers = src / "examples/answers";
    // The answers that hold the code, private as the installation wants them.
    fs::copy_file(answers / "kvsecu.answers", dir / "kvsecu.answers");
    fs::permissions(dir / "kvsecu.answers", fs::perms::owner_read | fs::perms::owner_write);
    profile = dir / "site.profile";
    kvbench::WriteFile(profile, "root " + (dir / "drives").string() + "\nset QIPIFILEDIR=C:\\KOVRAD\nset QIPISESSION=A\n"
                                "answers kvsoft " + (answers / "kvsoft.answers").string() + "\nanswers kvsecu " +
                                (dir / "kvsecu.answers").string() + "\n");
    ::mkdir((dir / "run").c_str(), 0700);
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("OS2_", 0) != 0 && v.rfind("XDG_STATE_HOME=", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_STATE_HOME=" + (dir / "state").string());
    env.push_back("OS2_RUNTIME_DIR=" + (dir / "run").string());
    Reset();
  }
  ~InstallTree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  fs::path NetCfg() const { return c / "NETWARE/NET.CFG"; }
  fs::path NetKvr() const { return c / "NETWARE/NET.KVR"; }

  // The tree as it was before the installation, its writeback done.
  void Reset() {
    std::error_code ec;
    fs::remove(NetKvr(), ec);
    fs::remove(NetCfg(), ec);
    kvbench::WriteFile(NetCfg(), base);
    for (const auto& [rel, bytes] : temporary_) kvbench::WriteFile(c / rel, bytes);
    fs::remove_all(log, ec);
    ::sync();
  }

 private:
  std::map<std::string, std::string> temporary_;
};

// Python's crash-safe edit of a whole installation: argv the folder, the length of the bytes
// kept at the front and at the back, and a file of the bytes between them.
const char kPythonInstall[] =
    "import os,sys\n"
    "d=sys.argv[1]; p=d+'/NET.CFG'\n"
    "b=open(p,'rb').read()\n"
    "front=int(sys.argv[2]); back=int(sys.argv[3])\n"
    "n=b[:front]+open(sys.argv[4],'rb').read()+b[len(b)-back:]\n"
    "for name,data in ((d+'/NET.KVR',b),(p,n)):\n"
    "  t=name+'.py'; f=open(t,'wb'); f.write(data); f.flush(); os.fsync(f.fileno()); f.close(); os.rename(t,name)\n"
    "h=os.open(d,os.O_RDONLY); os.fsync(h); os.close(h)\n";

// Lines of text with their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

void NetCfgInstall(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  InstallTree tree(NetCfgPath(lines));
  const fs::path peak_file = tree.dir / "peak.txt";
  auto spawn = [&](std::vector<std::string> args, bool peak) {
    if (peak) args.insert(args.begin(), std::string(KV_BIN_DIR) + "/kvpeak");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : tree.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, peak ? peak_file.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    kvbench::Ran ran;
    pid_t pid;
    const auto t0 = std::chrono::steady_clock::now();
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return ran;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (peak) std::ifstream(peak_file) >> ran.peak_kib;
    return ran;
  };
  const std::vector<std::string> install = {std::string(KV_BIN_DIR) + "/kvhost", "install", tree.profile.string(),
                                            "--log", tree.log.string()};

  enum { kInstall, kPython, kSed, kCount };
  const char* names[kCount] = {"install", "python", "sed"};
  std::vector<double> seconds[kCount];
  long peak[kCount] = {};
  const bool python = HavePython();

  // Once, untimed, with the peak memory: what the installation writes, which the others write too.
  kvbench::Ran ran = spawn(install, true);
  if (ran.status != 0) return state.SkipWithError("the installation did not complete");
  peak[kInstall] = ran.peak_kib;
  const std::string expected = ReadAll(tree.NetCfg());
  // The changed bytes and lines: what the front and the back of both files share is kept.
  std::size_t front = 0, back = 0;
  while (front < tree.base.size() && front < expected.size() && tree.base[front] == expected[front]) ++front;
  while (back < tree.base.size() - front && back < expected.size() - front &&
         tree.base[tree.base.size() - 1 - back] == expected[expected.size() - 1 - back])
    ++back;
  const fs::path middle = tree.dir / "middle.txt";
  kvbench::WriteFile(middle, expected.substr(front, expected.size() - front - back));
  const std::vector<std::string> old_lines = LinesOf(tree.base), new_lines = LinesOf(expected);
  std::size_t head = 0, tail = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) ++head;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
    ++tail;
  if (head == 0 || head + tail >= old_lines.size()) return state.SkipWithError("the change is not the one expected");
  std::string replaced;
  for (std::size_t i = head; i < new_lines.size() - tail; ++i) replaced += new_lines[i];
  const fs::path replaced_file = tree.dir / "replaced.txt";
  kvbench::WriteFile(replaced_file, replaced);
  const std::string folder = tree.NetCfg().parent_path().string();
  const std::vector<std::string> py = {Python(), "-c", kPythonInstall, folder, std::to_string(front),
                                       std::to_string(back), middle.string()};
  const std::vector<std::string> sed = {"sed", "-i", "-e", std::to_string(head) + "r " + replaced_file.string(),
                                        "-e", std::to_string(head + 1) + "," + std::to_string(old_lines.size() - tail) + "d",
                                        tree.NetCfg().string()};
  tree.Reset();
  peak[kSed] = spawn(sed, true).peak_kib;
  if (ReadAll(tree.NetCfg()) != expected) return state.SkipWithError("sed does not write what the installation writes");
  if (python) {
    tree.Reset();
    peak[kPython] = spawn(py, true).peak_kib;
    if (ReadAll(tree.NetCfg()) != expected || ReadAll(tree.NetKvr()) != tree.base)
      return state.SkipWithError("python does not write what the installation writes");
  }

  int round = 0;
  for (auto _ : state) {
    double mine = 0;
    for (int k = 0; k < kCount; ++k) {
      const int c = (k + round) % kCount;
      if (c == kPython && !python) continue;
      tree.Reset();
      ran = spawn(c == kInstall ? install : c == kPython ? py : sed, false);
      if (ran.status != 0) state.SkipWithError("a contender failed");
      if (c == kInstall) mine = ran.seconds;
      seconds[c].push_back(ran.seconds);
    }
    state.SetIterationTime(mine);
    ++round;
  }
  const double inst = Median(seconds[kInstall]);
  for (int c = 0; c < kCount; ++c) {
    if (seconds[c].empty()) continue;
    const double median = Median(seconds[c]);
    state.counters[std::string(names[c]) + "_ms"] = median * 1e3;
    state.counters[std::string(names[c]) + "_MB"] = static_cast<double>(peak[c]) / 1024.0;
    if (c != kInstall && median > 0) state.counters[std::string("x_") + names[c]] = inst / median;
  }
}

void NetCfgRoundTrip(benchmark::State& state) {
  const std::string in = NetCfgPath(static_cast<int>(state.range(0)));
  const std::string out = Folder() + "/OUT.CFG";
  IUCFG_countries[0] = {1, "United States and Canada"};
  IUCFG_countriesNb = 1;
  for (auto _ : state) {
    IUCFG_LINE* list = nullptr;
    if (IUCFG_ReadFileToList(in.c_str(), &list) != 0) state.SkipWithError("read");
    IUCFG_InitParam(&IUCFG_param);
    IUCFG_LINE* begin = nullptr;
    IUCFG_LINE* end = nullptr;
    if (IUCFG_GetParamFromList(list, &begin, &end, &IUCFG_param, &IUCFG_paramRef,
                               &IUCFG_fqcyData) != 0) {
      state.SkipWithError("no section");
    }
    std::strcpy(IUCFG_param.station_name, "DESK0043");
    if (IUCFG_PutParamInList(&IUCFG_param, &IUCFG_paramRef, &IUCFG_fqcyData, &list, begin) != 0 ||
        IUCFG_WriteListToFile(list, out.c_str()) != 0) {
      state.SkipWithError("write");
    }
    IUCFG_FreeList(&list);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(in)));
}

void NetCfgRoundTrip_Baseline(benchmark::State& state) {
  const std::string in = NetCfgPath(static_cast<int>(state.range(0)));
  const std::string out = Folder() + "/OUT.CFG";
  const std::size_t size = fs::file_size(in);
  for (auto _ : state) {
    // Like the list, the content gets fresh memory on every run: a one-shot exit has no
    // buffer at hand.
    std::unique_ptr<char[]> buffer(new char[size]);
    std::FILE* r = os2_fopen(in.c_str(), "r");
    const std::size_t got = std::fread(buffer.get(), 1, size, r);
    std::fclose(r);
    std::FILE* w = os2_fopen(out.c_str(), "w");
    const bool ok = std::fwrite(buffer.get(), 1, got, w) == got;
    if (std::fclose(w) != 0 || !ok) state.SkipWithError("write");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(in)));
}

// Rounds of the end-to-end comparison: fewer for the larger files.
const std::map<int, int> kRounds = {{100, 41}, {10000, 31}, {100000, 15}, {300000, 11}, {1000000, 7}};
const std::map<int, int> kInstallRounds = {{10000, 21}, {100000, 11}, {300000, 9}, {1000000, 7}};

[[maybe_unused]] const bool kRegistered = [] {
  for (const auto& [lines, rounds] : kRounds) {
    for (auto* b : {benchmark::RegisterBenchmark("NetCfgRewrite", NetCfgRewrite),
                    benchmark::RegisterBenchmark("NetCfgNewSection", NetCfgNewSection)}) {
      b->Arg(lines)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  for (const auto& [lines, rounds] : kInstallRounds) {
    benchmark::RegisterBenchmark("NetCfgInstall", NetCfgInstall)
        ->Arg(lines)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  return true;
}();

BENCHMARK(NetCfgRoundTrip)->Arg(100)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(NetCfgRoundTrip_Baseline)->Arg(100)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

// kvsecu under injected faults (strace): no hard link possible, a failing sync or rename, a kill
// before any step of its file work. NET.CFG is never absent or partial, the previous NET.KVR is
// never lost before the new one is in place, and a symbolic link NET.CFG stays one.
//
// Each fault finds its call by what the call works on (strace's -P: the calls that name NET.CFG,
// NET.KVR, the backup's own name or their folder), never by how many calls of its kind come
// before it: the platform's own calls (unnamed temporary files and the link that names one, the
// listing cache, its watches) are no business of these tests.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"
#include "tests/support/strace.h"

namespace kvsecu_test {
namespace {

namespace fs = std::filesystem;

const char kOlderBackup[] = "an older backup\r\n";
const char kStage[] = "C:\\NETWARE\\.NET.KVR.new";
const char kNoLink[] = "trace=link,linkat";
// Every link that names NET.CFG fails, as on a file system without hard links.
const char kNoLinkInject[] = "inject=link,linkat:error=EPERM";
const char kRenames[] = "rename,renameat,renameat2";

class SecuFaultTest : public SecuTest {
 protected:
  void SetUp() override {
    SecuTest::SetUp();
    if (kvtest::StracePath().empty()) GTEST_SKIP() << kvtest::kNoStrace;
    log_ = m.root() + "/strace.log";
    // The leak checker of the sanitizer build cannot work in a traced process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    m.Env("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
  // kvhost run -- strace -P PATHS EXPRESSIONS kvsecu, playing script (the OS/2 names of paths).
  kvtest::RunResult Traced(const std::vector<std::string>& paths, const std::vector<std::string>& expressions,
                           const std::string& script = "press 8303\n") {
    std::vector<std::string> hosts;
    for (const std::string& p : paths) hosts.push_back(m.HostPath(p));
    m.Script(script);
    return m.Host({}, hosts.empty() ? kvtest::UnderStrace(log_, expressions, {kvtest::BinDir() + "/kvsecu"})
                                    : kvtest::UnderStraceOn(log_, hosts, expressions, {kvtest::BinDir() + "/kvsecu"}));
  }
  std::string Log() const { return kvtest::ReadHostFile(log_); }
  bool Killed() const { return Log().find("+++ killed by SIGKILL") != std::string::npos; }

  std::string log_;
};

bool IsSymlink(const std::string& host) { return fs::is_symlink(host); }

// No hard link can be made (EPERM from link and linkat, as on FAT or some network file
// systems): the backup is a copy made before NET.CFG is replaced; NET.KVR becomes a regular
// file; a NET.CFG that is a symbolic link stays one and its target is replaced.
TEST_F(SecuFaultTest, WithoutHardLinksTheBackupIsACopy) {
  for (bool symlinked : {false, true}) {
    SCOPED_TRACE(symlinked ? "NET.CFG a symbolic link" : "NET.CFG a file");
    const std::string before = Section(kCodeB, "encr");
    Remove(kNetCfg);
    if (symlinked) {
      m.Write("C:\\REAL\\NET.CFG", Crlf(before));
      ASSERT_EQ(::symlink("../REAL/NET.CFG", m.HostPath(kNetCfg).c_str()), 0);
    } else {
      NetCfg(before);
    }
    m.Write(kNetKvr, kOlderBackup);
    auto r = Traced({kNetCfg}, {kNoLink, kNoLinkInject});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Log().find("(INJECTED)"), std::string::npos) << "no link was refused:\n" << Log();
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate}, 0));
    EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "encr")));
    EXPECT_EQ(IsSymlink(m.HostPath(kNetCfg)), symlinked);
    if (symlinked) {
      EXPECT_EQ(m.Read("C:\\REAL\\NET.CFG"), Crlf(Written(kCodeB, "encr")));
    }
    EXPECT_FALSE(IsSymlink(m.HostPath(kNetKvr)));
    EXPECT_EQ(m.Read(kNetKvr), Crlf(before));
    struct stat st;
    ASSERT_EQ(::stat(m.HostPath(kNetKvr).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(m.Exists("C:\\NETWARE\\.NET.KVR.new"));
  }
}

// A failure after the backup was made leaves NET.CFG and the old NET.KVR as they were: a disk
// that cannot sync (the first sync of the file work fails, the new NET.CFG's), the rename of
// the new NET.CFG refused; so does a failure of the copy where no link is possible. A failing
// sync of the folder comes after the rename: the new NET.CFG is in place then, and NET.KVR holds
// the previous one.
TEST_F(SecuFaultTest, FailureAfterTheBackupKeepsTheOldNetKvr) {
  struct Case {
    const char* name;
    unsigned mode;  // 0600: replaced as it is; 0640: written as a new file, made private
    bool noLink;
    std::vector<std::string> paths;  // -P: the calls on these names (none: every call)
    std::string fault;
    std::vector<std::string> events;
    bool newInPlace;
  };
  const std::string kCannot = Box(16448, "Installation Error", "Fatal Error: NET.CFG cannot be renamed to NET.KVR.");
  const std::string kEverySync = "inject=fsync,fdatasync:error=ENOSPC";
  const std::string kRenameFails = std::string("inject=") + kRenames + ":error=EIO";
  const std::string kFolderSync = "inject=fsync:error=ENOSPC";
  const Case cases[] = {
      {"link, NET.CFG's sync", 0600, false, {}, kEverySync, Opened({kInfoUpdate}, 1), false},
      {"link, NET.CFG's rename", 0600, false, {kNetCfg}, kRenameFails, Opened({kInfoUpdate}, 1), false},
      {"link, NET.CFG's folder", 0600, false, {"C:\\NETWARE"}, kFolderSync, Opened({kInfoUpdate}, 1), true},
      {"link, new NET.CFG's sync", 0640, false, {}, kEverySync, Opened({kInfoUpdate}, 1), false},
      {"link, new NET.CFG's rename", 0640, false, {kNetCfg}, kRenameFails, Opened({kInfoUpdate}, 1), false},
      {"link, new NET.CFG's folder", 0640, false, {"C:\\NETWARE"}, kFolderSync, Opened({kInfoUpdate}, 1), true},
      {"copy, the copy's rename", 0600, true, {kNetCfg, kStage}, kRenameFails, Opened({kInfoUpdate, kCannot}, 1), false},
      {"copy, NET.CFG's rename", 0600, true, {kNetCfg}, kRenameFails, Opened({kInfoUpdate}, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove(kNetCfg);
    Remove(kNetKvr);
    NetCfg(Section(kCodeB, "encr"), c.mode);
    m.Write(kNetKvr, kOlderBackup);
    const auto before = Snapshot();
    std::vector<std::string> e = {std::string("trace=fsync,fdatasync,link,linkat,") + kRenames, c.fault};
    if (c.noLink) e.push_back(kNoLinkInject);
    auto r = Traced(c.paths, e);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(Log().find("(INJECTED)"), std::string::npos) << Log();
    EXPECT_EQ(Summary(r.events), c.events);
    EXPECT_FALSE(m.Exists(kStage));
    if (c.newInPlace) {
      // The new NET.CFG is in place (unsynced) although the write reports a failure, and then
      // NET.KVR keeps the previous one.
      EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "encr")));
      EXPECT_EQ(m.Read(kNetKvr), Crlf(Section(kCodeB, "encr")));
      continue;
    }
    EXPECT_EQ(Snapshot(), before);
  }
}

// A file system that cannot exchange two names (renameat2 refused with EINVAL): the backup waits
// under its own name and takes NET.KVR once NET.CFG was written; a failed write leaves the old
// NET.KVR.
TEST_F(SecuFaultTest, WithoutNameExchangeTheBackupWaits) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "write fails" : "write succeeds");
    const std::string before = Section(kCodeB, "encr");
    Remove(kNetCfg);
    Remove(kNetKvr);
    NetCfg(before);
    m.Write(kNetKvr, kOlderBackup);
    std::vector<std::string> e = {"trace=renameat2,fsync", "inject=renameat2:error=EINVAL"};
    if (fails) e.push_back("inject=fsync:error=ENOSPC");
    auto r = Traced({}, e);
    EXPECT_NE(Log().find("renameat2"), std::string::npos) << Log();
    EXPECT_EQ(r.status, fails ? 1 : 0) << r.err;
    EXPECT_EQ(m.Read(kNetCfg), Crlf(fails ? before : Written(kCodeB, "encr")));
    EXPECT_EQ(m.Read(kNetKvr), fails ? std::string(kOlderBackup) : Crlf(before));
    EXPECT_FALSE(m.Exists("C:\\NETWARE\\.NET.KVR.new"));
  }
}

// Killed as it enters any system call that changes NET.CFG, NET.KVR, the backup's own name or
// their folder (link, rename, unlink, chmod, sync): at every such point NET.CFG is there, whole,
// old or new, and NET.KVR holds the older backup or the previous NET.CFG, never nothing. With
// and without hard links.
TEST_F(SecuFaultTest, KilledAnywhereNetCfgAndNetKvrStayWhole) {
  const std::string oldCfg = Crlf(Section(kCodeB, "encr"));
  const std::string newCfg = Crlf(Written(kCodeA, "encr"));
  for (bool noLink : {false, true}) {
    SCOPED_TRACE(noLink ? "without hard links" : "with hard links");
    int kills = 0;
    for (const std::string& call : kvtest::FileStepCalls()) {
      for (int n = 1; n < 50; ++n) {
        SCOPED_TRACE(call + " #" + std::to_string(n));
        // Anew: after a kill NET.CFG and NET.KVR may be two names of one file.
        Remove(kNetCfg);
        Remove(kNetKvr);
        NetCfg(Section(kCodeB, "encr"));
        m.Write(kNetKvr, kOlderBackup);
        std::vector<std::string> e = {"trace=" + call + ",link,linkat",
                                      "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
        if (noLink) e.push_back(kNoLinkInject);
        auto r = Traced({kNetCfg, kNetKvr, kStage, "C:\\NETWARE"}, e, "type 8301 " + kCodeA + "\npress 8303\n");
        ASSERT_FALSE(r.timed_out);
        const std::string cfg = m.Read(kNetCfg), kvr = m.Read(kNetKvr);
        EXPECT_TRUE(m.HasNetCfg());
        EXPECT_TRUE(cfg == oldCfg || cfg == newCfg) << "NET.CFG is neither old nor new: " << cfg.size() << " bytes";
        EXPECT_TRUE(kvr == kOlderBackup || kvr == oldCfg) << "NET.KVR: " << kvr.size() << " bytes";
        if (!Killed()) {
          // The run went past the last such call: it is the finished update.
          EXPECT_EQ(r.status, 0) << r.err << Log();
          EXPECT_EQ(cfg, newCfg);
          EXPECT_EQ(kvr, oldCfg);
          break;
        }
        ++kills;
        if (cfg == newCfg) {
          EXPECT_EQ(kvr, oldCfg) << "the new NET.CFG without the backup of the old one";
        }
      }
    }
    EXPECT_GT(kills, 5);
  }
}

// Both dialog exits hold a code in their memory (kvsecu the typed one, kvsoft the stored one it
// reads from NET.CFG): the frame makes them non-dumpable before they read NET.CFG, so a crash
// writes no core file into their working folder (and no other process of the user may read
// their memory). cat, which may dump, crashed at the same point shows that this machine writes
// core files.
TEST_F(SecuFaultTest, CrashWritesNoCoreFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer build catches the crash itself (and aborts without a core file)";
#endif
  NetCfg(Section(kCodeB, "encr"));
  auto crash = [&](const std::vector<std::string>& program) {
    m.Script("press 8303\n");
    std::string command = "ulimit -c unlimited || exit 99; exec";
    // Only the calls that name NET.CFG are traced, so the crash comes as it is opened.
    for (const auto& a : kvtest::UnderStraceOn(log_, {m.HostPath(kNetCfg)}, {"inject=openat:signal=SEGV"}, program)) {
      command += " '" + a + "'";
    }
    auto r = m.Host({}, {"/bin/sh", "-c", command});
    EXPECT_FALSE(r.timed_out);
    return r.status == 99 ? std::string("no core limit") : Log();
  };
  const std::string control = crash({"/bin/cat", m.HostPath(kNetCfg)});
  if (control.find("(core dumped)") == std::string::npos) {
    GTEST_SKIP() << "cat crashed at the same point wrote no core file either (a machine that writes none): "
                 << control;
  }
  for (const char* exit : {"kvsoft", "kvsecu"}) {
    SCOPED_TRACE(exit);
    const std::string run = crash({kvtest::BinDir() + "/" + exit});
    EXPECT_NE(run.find("+++ killed by SIGSEGV"), std::string::npos) << run;
    EXPECT_EQ(run.find("(core dumped)"), std::string::npos) << run;
  }
}

}  // namespace
}  // namespace kvsecu_test

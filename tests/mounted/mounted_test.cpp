// Installations on drives OS/2 keeps where a folder of this machine is not: partitions of disk
// images (FAT16, JFS made for OS/2 standing in for HPFS, which no tool here makes) and a folder
// over SSH. A mount of an image boots libguestfs's appliance under software emulation, some
// 10 s: each test makes one image with both partitions and mounts as few times as it can. The
// kill tests run a fixed sample of the apply's points; KV_SWEEP_ALL=1 (scripts/sweep-mounted.sh)
// runs every one.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/install/install_fixture.h"
#include "tests/mounted/mounted.h"
#include "tests/support/background.h"

namespace fs = std::filesystem;

namespace kvtest {
namespace {

std::string NoCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

std::vector<int> Points(std::vector<int> sample, int all) {
  if (!std::getenv("KV_SWEEP_ALL")) return sample;
  std::vector<int> every;
  for (int n = 1; n <= all; ++n) every.push_back(n);
  return every;
}

bool IsTemp(const std::string& rel) {
  std::string base = rel.substr(rel.rfind('/') + 1);
  return base.find(".tmp-") != std::string::npos || (base.rfind("~K", 0) == 0 && base.size() == 12);
}

// Every file of now as it was or as the installation leaves it, none missing that both have;
// "" when so. A temporary file of the apply may be left on a mounted drive (the log folder lies
// on another file system): the next installation clears it away, as the tests check.
std::string OldOrNew(const Files& before, const Files& after, const Files& now) {
  std::string bad;
  for (const auto& [rel, bytes] : now) {
    if (IsTemp(rel)) continue;
    else if (!(before.count(rel) && before.at(rel) == bytes) && !(after.count(rel) && after.at(rel) == bytes))
      bad += "neither old nor new: " + rel + "\n";
  }
  for (const auto& [rel, bytes] : before)
    if (after.count(rel) && !now.count(rel)) bad += "missing: " + rel + "\n";
  return bad;
}

// What an installation leaves on a folder drive laid alike: the reference for the mounted ones.
Files InstalledOnAFolder() {
  Machine m;
  LayDriveC(m.root() + "/c");
  std::string profile = MountedProfile(m, "drive C c");
  m.Env("XDG_STATE_HOME", m.root() + "/state");
  RunResult r = m.Run({"kvhost", "install", profile, "--log", m.root() + "/log"}, "", 120);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return FolderFiles(m.root() + "/c");
}

// The mount a killed kvhost left (its note in the state folder) ended, as the next command
// would end it: the tool unmounts and ends once everything it holds is on the image.
void EndLeftMount(Machine& m) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m.root() + "/state/kvhost/mounts", ec)) {
    if (e.path().extension() == ".lock") continue;
    std::string note = ReadHostFile(e.path());
    pid_t pid = static_cast<pid_t>(std::atoi(note.c_str()));
    std::string folder = note.substr(note.find('\n') + 1);
    folder.pop_back();
    std::string out;
    Tool({e.path().filename().string().rfind("image", 0) == 0 ? "guestunmount" : "fusermount3", "-u", folder}, &out);
    EXPECT_TRUE(Gone(pid, 120000)) << "the tool of " << folder << " did not end";
  }
}

class ImageDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "skipped: disk images need " << missing << " (scripts/deps.sh installs them)";
    ImageEnvironment(m);
    tree = m.root() + "/tree";
    LayDriveC(tree);
    image = m.root() + "/os2.img";
  }
  RunResult Install(const std::string& line, std::vector<std::string> args = {}) {
    std::string profile = MountedProfile(m, line);
    log = m.root() + "/log-" + std::to_string(++runs);
    args.insert(args.begin(), {"kvhost", "install", profile, "--log", log});
    return m.Run(args, "", 280);
  }

  Machine m;
  std::string tree, image, log;
  int runs = 0;
};

// FAT16 and JFS: a dry run changes nothing; the installation writes NET.CFG with its section,
// only 8.3 names on FAT, the summary says FAT keeps no permissions; undo mounts the image
// again and puts everything back.
TEST_F(ImageDrive, InstallCheckAndUndoOnFatAndJfs) {
  MakeImage(image, tree, tree);
  const Files fat_before = FatFiles(image);
  ASSERT_EQ(fat_before, FolderFiles(tree));

  RunResult check = Install("drive C image os2.img partition 1", {"--check", "--json"});
  EXPECT_EQ(check.status, 0) << check.err;
  Json doc;
  std::string error;
  ASSERT_TRUE(ParseJson(check.out, doc, error)) << error << check.out;
  EXPECT_TRUE(doc["check"].b);
  EXPECT_TRUE(doc["changed"].b);
  EXPECT_NE(doc["diff"].str.find("+ encoded_name"), std::string::npos) << doc["diff"].str;
  EXPECT_EQ(doc["diff"].str.find(kCode), std::string::npos);
  EXPECT_EQ(FatFiles(image), fat_before);

  RunResult r = Install("drive C image os2.img partition 1");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("is FAT, which keeps no permissions"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Group and other permissions were removed"), std::string::npos) << r.out;
  Files fat_after = FatFiles(image);
  EXPECT_NE(NoCr(fat_after["NETWARE/NET.CFG"]).find(Section(kCode, "encr")), std::string::npos);
  // NET.KVR keeps the NET.CFG before kvsecu: kvsoft's, with the placeholder code.
  EXPECT_NE(fat_after["NETWARE/NET.KVR"].find("encoded_name    000000000000000000"), std::string::npos);
  EXPECT_FALSE(fat_after.count("INSTTEMP.KVR/KVRDEL.LST"));
  std::string longnames;
  Tool({"mdir", "-i", image + "@@1M", "-/", "::"}, &longnames);
  EXPECT_EQ(longnames.find(".tmp-"), std::string::npos) << longnames;
  const std::string fat_log = log;
  EXPECT_NE(ReadHostFile(fat_log + "/manifest").find("source\tC\timage " + image + " partition 1"), std::string::npos);

  RunResult undo = m.Run({"kvhost", "undo", fat_log}, "", 280);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  Files back = FatFiles(image);
  EXPECT_EQ(back, fat_before);

  // JFS made for OS/2: case-blind and case-keeping; the same installation.
  RunResult jfs = Install("drive C image os2.img partition 2");
  ASSERT_EQ(jfs.status, 0) << jfs.out << jfs.err;
  EXPECT_EQ(jfs.out.find("keeps no permissions"), std::string::npos);
  Files jfs_after = JfsFiles(image);
  EXPECT_NE(NoCr(jfs_after["NETWARE/NET.CFG"]).find(Section(kCode, "encr")), std::string::npos);
  EXPECT_EQ(jfs_after["NETWARE/NET.KVR"], fat_after["NETWARE/NET.KVR"]);
  EXPECT_EQ(FatFiles(image), fat_before);  // the other partition as it was
  EXPECT_TRUE(fs::is_empty(m.root() + "/state/kvhost/applying"));
}

// What is refused before anything is mounted, and the image left as it was: a streamOptimized
// VMDK (with the line that makes it usable), an image another program has open for writing,
// two partitions of one image, an image that is not there.
TEST_F(ImageDrive, RefusedBeforeAnythingIsMounted) {
  MakeImage(image, tree);
  std::string out;
  ASSERT_EQ(Tool({"qemu-img", "convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=streamOptimized", image,
                  m.root() + "/os2.vmdk"}, &out), 0) << out;
  const std::string bytes = ReadHostFile(image);

  RunResult stream = Install("drive C image os2.vmdk partition 1");
  EXPECT_EQ(stream.status, 3);
  EXPECT_NE(stream.err.find("streamOptimized VMDK"), std::string::npos) << stream.err;
  EXPECT_NE(stream.err.find("qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse '" + m.root() + "/os2.vmdk' '" +
                            m.root() + "/os2-sparse.vmdk'"), std::string::npos) << stream.err;

  {
    // A running virtual machine: a program with the image open for writing.
    Background vm(m, {"/bin/sh", "-c", "exec 3<>\"$0\"; echo up > \"$0.up\"; exec sleep 300", image});
    ASSERT_FALSE(WaitForLine(image + ".up").empty());
    RunResult busy = Install("drive C image os2.img partition 1");
    EXPECT_EQ(busy.status, 3);
    EXPECT_NE(busy.err.find("the image is open for writing by sleep (pid " + std::to_string(vm.pid()) + ")"), std::string::npos)
        << busy.err;
  }

  RunResult two = Install("drive C image os2.img partition 1\ndrive D image os2.img partition 2");
  EXPECT_EQ(two.status, 3);
  EXPECT_NE(two.err.find("are partitions of one image"), std::string::npos) << two.err;

  RunResult none = Install("drive C image missing.img partition 1");
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("cannot open the image"), std::string::npos) << none.err;
  EXPECT_EQ(ReadHostFile(image), bytes);
  EXPECT_FALSE(fs::exists(m.root() + "/state/kvhost/applying"));
}

// qcow2 and VDI images, made with qemu-img convert, take the installation like a raw one.
TEST_F(ImageDrive, Qcow2AndVdi) {
  MakeImage(image, tree);
  for (const char* format : {"qcow2", "vdi"}) {
    SCOPED_TRACE(format);
    std::string file = m.root() + "/os2." + format, out;
    ASSERT_EQ(Tool({"qemu-img", "convert", "-f", "raw", "-O", format, image, file}, &out), 0) << out;
    RunResult r = Install(std::string("drive C image os2.") + format + " partition 1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string raw = m.root() + "/back.img";
    ASSERT_EQ(Tool({"qemu-img", "convert", "-f", format, "-O", "raw", file, raw}, &out), 0) << out;
    EXPECT_NE(NoCr(FatFiles(raw)["NETWARE/NET.CFG"]).find(Section(kCode, "encr")), std::string::npos);
  }
}

// kvhost killed at a point of its apply on an image: the image, read without a mount once the
// left mount ended, holds every file old or new and whole; the next installation completes.
TEST_F(ImageDrive, KilledDuringTheApply) {
  const Files before = FolderFiles(tree), after = InstalledOnAFolder();
  struct Kind {
    int partition;
    std::vector<int> points;
  } kinds[] = {{1, Points({3, 9}, 40)}, {2, Points({6}, 40)}};
  for (const Kind& k : kinds) {
    for (int n : k.points) {
      SCOPED_TRACE("partition " + std::to_string(k.partition) + ", killed at point " + std::to_string(n));
      fs::remove(image);
      MakeImage(image, tree, k.partition == 2 ? tree : "");
      const std::string line = "drive C image os2.img partition " + std::to_string(k.partition);
      m.Env("KVHOST_TEST_KILL_AT", std::to_string(n));
      RunResult killed = Install(line);
      m.Env("KVHOST_TEST_KILL_AT", "");
      if (killed.status == 0) break;  // past the apply's last point
      ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
      EndLeftMount(m);
      Files now = k.partition == 1 ? FatFiles(image) : JfsFiles(image);
      EXPECT_EQ(OldOrNew(before, after, now), "");
      RunResult next = Install(line);
      EXPECT_EQ(next.status, 0) << next.out << next.err;
      if (k.partition == 1) {
        EXPECT_EQ(FatFiles(image), after);
      }
    }
  }
}

class SshDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingSshTools();
    if (!missing.empty()) GTEST_SKIP() << "skipped: drives over SSH need " << missing << " (scripts/deps.sh installs them)";
    server = std::make_unique<SshServer>(m.root() + "/sshd");
    if (!server->ok()) GTEST_SKIP() << "skipped: the test's sshd does not start here: " << server->why();
    UseSshServer(m, *server);
    remote = m.root() + "/remote-c";
    LayDriveC(remote);
  }
  RunResult Install(std::vector<std::string> args = {}) {
    std::string profile = MountedProfile(m, "drive C ssh kvtest:" + remote);
    log = m.root() + "/log-" + std::to_string(++runs);
    args.insert(args.begin(), {"kvhost", "install", profile, "--log", log});
    return m.Run(args, "", 120);
  }

  Machine m;
  std::unique_ptr<SshServer> server;
  std::string remote, log;
  int runs = 0;
};

TEST_F(SshDrive, InstallAndUndo) {
  const Files before = FolderFiles(remote);
  RunResult r = Install();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(NoCr(ReadHostFile(remote + "/NETWARE/NET.CFG")).find(Section(kCode, "encr")), std::string::npos);
  // Modes are the server's: the code's file is private there.
  EXPECT_EQ(fs::status(remote + "/NETWARE/NET.CFG").permissions() & fs::perms::group_read, fs::perms::none);
  EXPECT_NE(r.out.find("ssh kvtest:" + remote + ": /NETWARE/NET.CFG"), std::string::npos) << r.out;
  RunResult again = Install();
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("already installed, nothing changed"), std::string::npos) << again.out;
  RunResult undo = m.Run({"kvhost", "undo", m.root() + "/log-1"});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(FolderFiles(remote), before);
}

// A server whose SFTP offers neither posix-rename nor fsync could lose an installation half-way
// (a replacement in two steps, a file never on its disk): it is refused before sshfs mounts.
TEST_F(SshDrive, RefusesAServerWithoutItsExtensions) {
  server->Stop();
  std::string fake = m.root() + "/plain-sftp";
  WriteHostFile(fake, "#!/bin/sh\nhead -c 9 >/dev/null\nprintf '\\000\\000\\000\\005\\002\\000\\000\\000\\003'\n", 0755);
  server = std::make_unique<SshServer>(m.root() + "/sshd2", fake);
  ASSERT_TRUE(server->ok()) << server->why();
  UseSshServer(m, *server);
  const Files before = FolderFiles(remote);
  RunResult r = Install();
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("does not offer posix-rename@openssh.com"), std::string::npos) << r.err;
  EXPECT_EQ(FolderFiles(remote), before);
}

TEST_F(SshDrive, KilledDuringTheApply) {
  const Files before = FolderFiles(remote), after = InstalledOnAFolder();
  for (int n : Points({1, 3, 5, 8, 11, 14}, 60)) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    fs::remove_all(remote);
    LayDriveC(remote);
    m.Env("KVHOST_TEST_KILL_AT", std::to_string(n));
    RunResult killed = Install();
    m.Env("KVHOST_TEST_KILL_AT", "");
    if (killed.status == 0) break;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(OldOrNew(before, after, FolderFiles(remote)), "");
    // The next installation ends the mount the killed one left, then completes the apply.
    RunResult next = Install();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(FolderFiles(remote), after);
  }
}

// The connection lost in the middle of the apply: the remote drive holds every file old or new,
// and once the server is back the next installation completes the apply.
TEST_F(SshDrive, LostConnectionDuringTheApply) {
  const Files before = FolderFiles(remote), after = InstalledOnAFolder();
  for (int n : {4, 9}) {
    SCOPED_TRACE("connection lost at point " + std::to_string(n));
    fs::remove_all(remote);
    LayDriveC(remote);
    m.Env("KVHOST_TEST_STOP_AT", std::to_string(n));
    std::string profile = MountedProfile(m, "drive C ssh kvtest:" + remote);
    Background run(m, {"kvhost", "install", profile, "--log", m.root() + "/lost-" + std::to_string(n)});
    m.Env("KVHOST_TEST_STOP_AT", "");
    // Stopped at the point: its state in /proc is 'T'.
    bool stopped = false;
    for (int i = 0; i < 2400 && !stopped; ++i) {
      std::string stat = ReadHostFile("/proc/" + std::to_string(run.pid()) + "/stat");
      std::size_t close = stat.rfind(')');
      stopped = close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T';
      if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(stopped) << run.Out() << run.Err();
    server->Stop();
    run.Signal(SIGCONT);
    int status = -1;
    ASSERT_TRUE(run.Wait(120000, status));
    EXPECT_EQ(status, 2) << run.Out() << run.Err();
    EXPECT_EQ(OldOrNew(before, after, FolderFiles(remote)), "");
    ASSERT_TRUE(server->Start());
    RunResult next = Install();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(FolderFiles(remote), after);
  }
}

}  // namespace
}  // namespace kvtest

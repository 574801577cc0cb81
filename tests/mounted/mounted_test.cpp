// Installations on drives OS/2 keeps where a folder of this machine is not: partitions of disk
// images (FAT16, JFS made for OS/2 standing in for HPFS, which no tool here makes) and a folder
// over SSH. A mount of an image boots libguestfs's appliance under software emulation: the image
// tests mount as few times as they can (four boots for FAT, four for JFS), read FAT without any
// (mtools) and every JFS image of a test with one. The kill tests run a fixed sample of the
// apply's points; KV_SWEEP_ALL=1 (scripts/sweep-mounted.sh) runs every one.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// How long one kvhost command on a mounted drive may take: a mount and an unmount of the
// emulated appliance, some 10 s each on an idle machine, several times that on two loaded cores
// under the sanitizers.
constexpr int kCommandSeconds = 600;

std::string NoCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// The points of a sweep: the CI sample, every one up to all with KV_SWEEP_ALL=1, or the one
// KV_SWEEP_POINT=N names (to look at one again).
std::vector<int> Points(std::vector<int> sample, int all) {
  if (const char* one = std::getenv("KV_SWEEP_POINT")) return {std::atoi(one)};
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
// would end it: the tool unmounts and ends once everything it holds is on the image (asked to,
// when a process of this machine keeps a copy of the mount in a mount namespace of its own).
void EndLeftMount(Machine& m) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m.root() + "/state/kvhost/mounts", ec)) {
    if (e.path().extension() == ".lock") continue;
    std::string note = ReadHostFile(e.path());
    pid_t pid = static_cast<pid_t>(std::atoi(note.c_str()));
    std::string folder = note.substr(note.find('\n') + 1);
    folder.pop_back();
    const std::string device = MountDevice(folder);
    std::string out;
    const bool image = e.path().filename().string().rfind("image", 0) == 0;
    EXPECT_EQ(Tool(image ? std::vector<std::string>{"guestunmount", folder} : std::vector<std::string>{"fusermount3", "-u", folder},
                   &out), 0) << out;
    if (!Gone(pid, 5000) && !device.empty() && MountedElsewhere(device)) ::kill(pid, SIGTERM);
    EXPECT_TRUE(Gone(pid, kCommandSeconds * 1000)) << "the tool of " << folder << " did not end";
  }
}

// A test of mounted drives: whatever it mounted, and whatever a test killed before it at its
// time limit left mounted, goes.
class MountedDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearGoneTests(m.root());
    ClaimRoot(m.root());
    reaper = std::make_unique<Reaper>(m.root());
  }
  void TearDown() override {
    reaper->LetGo();
    EndMountsUnder(m.root());
  }

  // kvhost install of PROFILE (its drive C line given) with args; with kill_at, the test build
  // kvhost-cuttable, killed at that point of its apply.
  RunResult Install(const std::string& line, std::vector<std::string> args = {}, int kill_at = 0) {
    std::string profile = MountedProfile(m, line);
    log = m.root() + "/log-" + std::to_string(++runs);
    args.insert(args.begin(), {kill_at ? "kvhost-cuttable" : "kvhost", "install", profile, "--log", log});
    if (kill_at) m.Env("KVHOST_TEST_KILL_AT", std::to_string(kill_at));
    RunResult r = m.Run(args, "", kCommandSeconds);
    m.Env("KVHOST_TEST_KILL_AT", "");
    return r;
  }

  Machine m;
  std::unique_ptr<Reaper> reaper;
  std::string log;
  int runs = 0;
};

class ImageDrive : public MountedDrive {
 protected:
  void SetUp() override {
    std::string missing = MissingImageTools();
    if (!missing.empty()) GTEST_SKIP() << "skipped: disk images need " << missing << " (scripts/deps.sh installs them)";
    MountedDrive::SetUp();
    ImageEnvironment(m);
    tree = m.root() + "/tree";
    LayDriveC(tree);
    image = m.root() + "/os2.img";
  }

  std::string tree, image;
};

// FAT16 (four boots): a dry run on a VDI of the image changes nothing; kvhost killed at a point
// of its apply leaves every file old or new and whole, read from the image without a mount once
// the left mount ended; the next installation completes it, with only 8.3 names, the summary
// saying FAT keeps no permissions; undo mounts the image again and puts everything back, with
// the times the originals had.
TEST_F(ImageDrive, FatDrive) {
  MakeImage(image, tree);
  const std::string pristine = m.root() + "/pristine.img";
  fs::copy_file(image, pristine);
  const Files before = FatFiles(image), after = InstalledOnAFolder();
  ASSERT_EQ(before, FolderFiles(tree));
  ASSERT_EQ(FatTime(image, "NETWARE/NET.CFG"), kLaidTime);

  std::string out;
  ASSERT_EQ(Tool({"qemu-img", "convert", "-f", "raw", "-O", "vdi", image, m.root() + "/os2.vdi"}, &out), 0) << out;
  const std::string vdi = ReadHostFile(m.root() + "/os2.vdi");
  RunResult check = Install("drive C image os2.vdi partition 1", {"--check", "--json"});
  EXPECT_EQ(check.status, 0) << check.err;
  Json doc;
  std::string error;
  ASSERT_TRUE(ParseJson(check.out, doc, error)) << error << check.out;
  EXPECT_TRUE(doc["check"].b);
  EXPECT_TRUE(doc["changed"].b);
  EXPECT_NE(doc["diff"].str.find("+ encoded_name"), std::string::npos) << doc["diff"].str;
  EXPECT_EQ(doc["diff"].str.find(kCode), std::string::npos);
  EXPECT_EQ(ReadHostFile(m.root() + "/os2.vdi"), vdi);

  const std::string line = "drive C image os2.img partition 1";
  int killed_runs = 0;
  std::string applied;  // the log folder whose record holds the apply the drive has
  for (int n : Points({16}, 40)) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    fs::copy_file(pristine, image, fs::copy_options::overwrite_existing);
    RunResult killed = Install(line, {}, n);
    if (killed.status == 0) break;  // past the apply's last point
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    ++killed_runs;
    const std::string cut_short = log;
    EndLeftMount(m);
    EXPECT_EQ(OldOrNew(before, after, FatFiles(image)), "");
    // The next installation completes the apply; its temporary names on FAT were 8.3 names.
    RunResult next = Install(line);
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("is FAT, which keeps no permissions"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("Group and other permissions were removed"), std::string::npos) << next.out;
    EXPECT_EQ(FatFiles(image), after);
    std::string longnames;
    Tool({"mdir", "-i", image + "@@1M", "-/", "::"}, &longnames);
    EXPECT_EQ(longnames.find(".tmp-"), std::string::npos) << longnames;
    // Completed, the apply cut short is the drive's; killed before it was under way, the next
    // installation's own.
    applied = ReadHostFile(cut_short + "/manifest").find("state\tapplied") != std::string::npos ? cut_short : log;
  }
  std::printf("FAT: killed at %d points, each drive old or new and whole, each apply completed\n", killed_runs);
  ASSERT_GT(killed_runs, 0);

  // The record of the apply says what drive C was; undo mounts it again.
  EXPECT_NE(ReadHostFile(applied + "/manifest").find("source\tC\timage " + image + " partition 1"), std::string::npos);
  RunResult undo = m.Run({"kvhost", "undo", applied}, "", kCommandSeconds);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(FatFiles(image), before);
  // FAT keeps times in 2-second steps: the originals' even seconds come back as they were.
  for (const char* rel : {"NETWARE/NET.CFG", "CONFIG.SYS", "INSTTEMP.KVR/KVRDEL.LST"})
    EXPECT_EQ(FatTime(image, rel), kLaidTime) << rel;
  EXPECT_TRUE(fs::is_empty(m.root() + "/state/kvhost/applying"));
}

// JFS made for OS/2 on a qcow2 image (four boots: the image made, kvhost killed, the next
// installation, every image read): every file old or new and whole after the kill, the next
// installation completes the apply, the FAT partition beside it as it was.
TEST_F(ImageDrive, JfsDrive) {
  MakeImage(image, tree, tree);
  const Files fat_before = FatFiles(image), before = FolderFiles(tree), after = InstalledOnAFolder();
  const std::string pristine = m.root() + "/pristine.qcow2", qcow2 = m.root() + "/os2.qcow2";
  std::string out;
  ASSERT_EQ(Tool({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", image, pristine}, &out), 0) << out;
  fs::remove(image);

  const std::string line = "drive C image os2.qcow2 partition 2";
  std::vector<std::string> killed_images, completed_images;
  for (int n : Points({14}, 40)) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    fs::copy_file(pristine, qcow2, fs::copy_options::overwrite_existing);
    RunResult killed = Install(line, {}, n);
    if (killed.status == 0) break;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EndLeftMount(m);
    killed_images.push_back(m.root() + "/killed-" + std::to_string(n) + ".qcow2");
    fs::copy_file(qcow2, killed_images.back());
    RunResult next = Install(line, {"--json"});
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    Json doc;
    std::string error;
    ASSERT_TRUE(ParseJson(next.out, doc, error)) << error << next.out;
    EXPECT_EQ(next.err.find("keeps no permissions"), std::string::npos) << next.err;
    completed_images.push_back(m.root() + "/completed-" + std::to_string(n) + ".qcow2");
    fs::copy_file(qcow2, completed_images.back());
  }
  ASSERT_FALSE(killed_images.empty());
  std::vector<std::string> all = killed_images;
  all.insert(all.end(), completed_images.begin(), completed_images.end());
  std::vector<Files> read = JfsFiles(all, "qcow2");
  ASSERT_EQ(read.size(), all.size());
  for (std::size_t k = 0; k < killed_images.size(); ++k) {
    EXPECT_EQ(OldOrNew(before, after, read[k]), "") << killed_images[k];
    Files completed = read[killed_images.size() + k];
    EXPECT_NE(NoCr(completed["NETWARE/NET.CFG"]).find(Section(kCode, "encr")), std::string::npos) << completed_images[k];
    EXPECT_EQ(completed, after) << completed_images[k];
  }
  std::printf("JFS: killed at %zu points, each drive old or new and whole, each apply completed\n", killed_images.size());
  ASSERT_EQ(Tool({"qemu-img", "convert", "-f", "qcow2", "-O", "raw", qcow2, image}, &out), 0) << out;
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

// Whether run stopped itself at its point (its state in /proc is 'T'); false with status set
// when it ended instead, or -1 when it did neither in time.
bool Stopped(Background& run, int& status) {
  status = -1;
  for (int i = 0; i < kCommandSeconds * 20; ++i) {
    std::string stat = ReadHostFile("/proc/" + std::to_string(run.pid()) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T') return true;
    if (run.Wait(50, status)) return false;
  }
  return false;
}

class SshDrive : public MountedDrive {
 protected:
  void SetUp() override {
    std::string missing = MissingSshTools();
    if (!missing.empty()) GTEST_SKIP() << "skipped: drives over SSH need " << missing << " (scripts/deps.sh installs them)";
    MountedDrive::SetUp();
    server = std::make_unique<SshServer>(m.root() + "/sshd");
    if (!server->ok()) GTEST_SKIP() << "skipped: the test's sshd does not start here: " << server->why();
    UseSshServer(m, *server);
    remote = m.root() + "/remote-c";
    LayDriveC(remote);
    line = "drive C ssh kvtest:" + remote;
  }
  void TearDown() override {
    MountedDrive::TearDown();
    server.reset();
  }

  std::unique_ptr<SshServer> server;
  std::string remote, line;
};

TEST_F(SshDrive, InstallAndUndo) {
  const Files before = FolderFiles(remote);
  RunResult r = Install(line);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(NoCr(ReadHostFile(remote + "/NETWARE/NET.CFG")).find(Section(kCode, "encr")), std::string::npos);
  // Modes are the server's: the code's file is private there.
  EXPECT_EQ(fs::status(remote + "/NETWARE/NET.CFG").permissions() & fs::perms::group_read, fs::perms::none);
  EXPECT_NE(r.out.find("ssh kvtest:" + remote + ": /NETWARE/NET.CFG"), std::string::npos) << r.out;
  const std::string first = log;
  RunResult again = Install(line);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("already installed, nothing changed"), std::string::npos) << again.out;
  RunResult undo = m.Run({"kvhost", "undo", first});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(FolderFiles(remote), before);
}

// --direct on a drive whose identities do not last (inode numbers sshfs hands out by name, times
// in whole seconds): what changed is told from what the files held, the same list as on a
// folder.
TEST_F(SshDrive, DirectListsWhatChanged) {
  auto listed = [](const RunResult& r) {
    Json doc;
    std::string error, list;
    EXPECT_TRUE(ParseJson(r.out, doc, error)) << error << r.out;
    for (const Json& f : doc["files"].arr) list += f["change"].str + " " + f["name"].str + "\n";
    return list;
  };
  Machine folder;
  LayDriveC(folder.root() + "/c");
  folder.Env("XDG_STATE_HOME", folder.root() + "/state");
  RunResult on_folder = folder.Run({"kvhost", "install", MountedProfile(folder, "drive C c"), "--direct", "--json"});
  ASSERT_EQ(on_folder.status, 0) << on_folder.err;
  RunResult r = Install(line, {"--direct", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(listed(r).find("changed C:\\NETWARE\\NET.CFG"), std::string::npos) << listed(r);
  EXPECT_EQ(listed(r), listed(on_folder));
  EXPECT_EQ(FolderFiles(remote), FolderFiles(folder.root() + "/c"));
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
  RunResult r = Install(line);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("does not offer posix-rename@openssh.com"), std::string::npos) << r.err;
  EXPECT_EQ(FolderFiles(remote), before);
}

TEST_F(SshDrive, KilledDuringTheApply) {
  const Files before = FolderFiles(remote), after = InstalledOnAFolder();
  int killed_runs = 0;
  for (int n : Points({2, 12, 13, 15, 18, 21}, 60)) {
    SCOPED_TRACE("killed at point " + std::to_string(n));
    fs::remove_all(remote);
    LayDriveC(remote);
    RunResult killed = Install(line, {}, n);
    if (killed.status == 0) break;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    ++killed_runs;
    EXPECT_EQ(OldOrNew(before, after, FolderFiles(remote)), "");
    // The next installation ends the mount the killed one left, then completes the apply.
    RunResult next = Install(line);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(FolderFiles(remote), after);
  }
  std::printf("SSH: killed at %d points, each drive old or new and whole, each apply completed\n", killed_runs);
}

// A process that took a copy of the mounts while the drive was mounted (ip netns exec, unshare
// -m) keeps the drive mounted in a mount namespace of its own: once it is unmounted here, the
// installation ends its tool all the same (which then ends as after an unmount), and tells of
// the whole installation on the drive, instead of waiting for the tool for ever.
TEST_F(SshDrive, AMountKeptInAnotherNamespaceEndsAllTheSame) {
  if (Tool({"unshare", "-m", "--propagation", "private", "true"}) != 0) GTEST_SKIP() << "skipped: unshare -m is not allowed here";
  const Files after = InstalledOnAFolder();
  m.Env("KVHOST_TEST_STOP_AT", "3");
  Background run(m, {"kvhost-cuttable", "install", MountedProfile(m, line), "--log", m.root() + "/kept"});
  m.Env("KVHOST_TEST_STOP_AT", "");
  int status = -1;
  ASSERT_TRUE(Stopped(run, status)) << status << run.Out() << run.Err();
  Background copy(m, {"/usr/bin/unshare", "-m", "--propagation", "private", "sleep", "600"});
  const std::string table = "/proc/" + std::to_string(copy.pid()) + "/mountinfo";
  for (int i = 0; i < 200 && ReadHostFile(table).find(m.root() + "/kvdrive-c-") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(ReadHostFile(table).find(m.root() + "/kvdrive-c-"), std::string::npos) << ReadHostFile(table);
  run.Signal(SIGCONT);
  ASSERT_TRUE(run.Wait(kCommandSeconds * 1000, status));
  EXPECT_EQ(status, 0) << run.Out() << run.Err();
  EXPECT_NE(run.Err().find("mounted still in another mount namespace"), std::string::npos) << run.Err();
  EXPECT_EQ(FolderFiles(remote), after);
}

// The connection lost in the middle of the apply: the remote drive holds every file old or new,
// and once the server is back the next installation completes the apply.
TEST_F(SshDrive, LostConnectionDuringTheApply) {
  const Files before = FolderFiles(remote), after = InstalledOnAFolder();
  int lost_runs = 0;
  for (int n : Points({4, 14, 19}, 60)) {
    SCOPED_TRACE("connection lost at point " + std::to_string(n));
    fs::remove_all(remote);
    LayDriveC(remote);
    m.Env("KVHOST_TEST_STOP_AT", std::to_string(n));
    std::string profile = MountedProfile(m, line);
    Background run(m, {"kvhost-cuttable", "install", profile, "--log", m.root() + "/lost-" + std::to_string(n)});
    m.Env("KVHOST_TEST_STOP_AT", "");
    int status = -1;
    const bool stopped = Stopped(run, status);
    if (!stopped && status == 0) break;  // past the apply's last point
    ASSERT_TRUE(stopped) << run.Out() << run.Err();
    server->Stop();
    run.Signal(SIGCONT);
    ASSERT_TRUE(run.Wait(kCommandSeconds * 1000, status));
    EXPECT_EQ(status, 2) << run.Out() << run.Err();
    ++lost_runs;
    EXPECT_EQ(OldOrNew(before, after, FolderFiles(remote)), "");
    ASSERT_TRUE(server->Start());
    RunResult next = Install(line);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(FolderFiles(remote), after);
  }
  std::printf("SSH: connection lost at %d points, each drive old or new and whole, each apply completed\n", lost_runs);
}

}  // namespace
}  // namespace kvtest

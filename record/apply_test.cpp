// The apply and undo on views laid by hand: what reaches the real drive, what is refused, what
// a run cut short at each of its points leaves, and how the tree comes back.
#include "record/apply.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "host/undo_command.h"
#include "record/apply_steps.h"
#include "record/drive_source.h"
#include "record/undo.h"
#include "record/view_fixture.h"

namespace kvhost {
namespace {

using Tree = std::map<std::string, std::string>;

// The demo's changes in small: kvsoft keeps NET.CFG as NET.KVR and writes a new one, kvdel
// deletes the temporary files.
struct Demo {
  ViewFixture f;
  Tree before, after;

  Demo() {
    f.Real("CONFIG.SYS", "SET PATH=C:\\NETWARE;\r\n");
    f.Real("NETWARE/LSL.SYS", "driver");
    f.Real("NETWARE/NET.CFG", "Link support\r\n");
    f.Real("INSTTEMP.KVR/KVRDEL.LST", "KVRDEL.LST\r\nKVRUNPK.TMP\r\n");
    f.Real("INSTTEMP.KVR/KVRUNPK.TMP", "unpacked");
    Look();
    f.Upper("NETWARE/NET.KVR", "Link support\r\n");
    f.Upper("NETWARE/NET.CFG", "Link Driver KVRAD\r\nLink support\r\n", 0600);
    f.Deleted("INSTTEMP.KVR/KVRDEL.LST");
    f.Deleted("INSTTEMP.KVR/KVRUNPK.TMP");
    before = f.Tree();
    after = before;
    after["NETWARE/NET.KVR"] = "Link support\r\n";
    after["NETWARE/NET.CFG"] = "Link Driver KVRAD\r\nLink support\r\n";
    after.erase("INSTTEMP.KVR/KVRDEL.LST");
    after.erase("INSTTEMP.KVR/KVRUNPK.TMP");
  }

  ApplyOutcome Apply() { return ApplyView(f.view, f.Drives(), f.log); }

  // A second installation into the same log folder, once the first one applied: its view
  // changes NET.CFG again.
  void ChangeAgain() {
    ::mkdir(f.view.c_str(), 0700);
    f.Seen("NETWARE/NET.CFG");
    f.Upper("NETWARE/NET.CFG", "third\r\n");
  }

  // The journal of an installation that looks at the tree as it is now.
  void Look() {
    std::filesystem::remove(f.view + "/journal");
    for (const char* seen : {"CONFIG.SYS", "NETWARE/NET.CFG", "NETWARE/NET.KVR", "INSTTEMP.KVR/KVRDEL.LST",
                             "INSTTEMP.KVR/KVRUNPK.TMP"})
      f.Seen(seen);
  }
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Registry(const ViewFixture& f) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(f.dir + "/state/kvhost/applying", ec))
    names.push_back(e.path().filename().string());
  return names;
}

// Where the view shares the drive's mount a large file of the view takes its name on the drive
// as it is (no second copy of what an exit wrote), with the mode the installation left; one
// with a second name is copied, and that name keeps its bytes; a small one is copied.
TEST(Apply, ALargeFileOfTheViewTakesItsNameAndOthersAreCopied) {
  const std::string large = std::string(1 << 20, 'x') + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    bool second_name, taken;
  } cases[] = {
      {"large", large, false, true},
      {"large, with a second name", large, true, false},
      {"small", "Link Driver KVRAD\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Demo d;
    const std::string upper = d.f.view + "/c/NETWARE/NET.CFG", second = d.f.dir + "/second-name";
    d.f.Upper("NETWARE/NET.CFG", c.bytes, 0600);
    d.after["NETWARE/NET.CFG"] = c.bytes;
    if (c.second_name) {
      ASSERT_EQ(::link(upper.c_str(), second.c_str()), 0);
    }
    struct stat view, now;
    ASSERT_EQ(::stat(upper.c_str(), &view), 0);
    ApplyOutcome out = d.Apply();
    ASSERT_EQ(out.status, 0) << out.message;
    EXPECT_EQ(d.f.Tree(), d.after);
    ASSERT_EQ(::stat((d.f.drive + "/NETWARE/NET.CFG").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino == view.st_ino, c.taken);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    if (c.second_name) {
      EXPECT_EQ(ViewFixture::Read(second), c.bytes);
      EXPECT_EQ(ModeOf(second), 0600u);
    }
  }
}

TEST(Apply, EveryChangeReachesTheDriveAndTheOriginalsAreKept) {
  Demo d;
  struct stat old;
  ASSERT_EQ(::stat((d.f.drive + "/NETWARE/NET.CFG").c_str(), &old), 0);
  ApplyOutcome out = d.Apply();
  ASSERT_EQ(out.status, 0) << out.message;
  EXPECT_TRUE(out.applied);
  EXPECT_EQ(out.message, "1 created, 1 changed, 2 deleted");
  EXPECT_EQ(d.f.Tree(), d.after);
  EXPECT_EQ(ModeOf(d.f.drive + "/NETWARE/NET.CFG"), 0600u);  // as the installation left it

  // The originals by OS/2 name, with their times; the file list in the order of the apply.
  EXPECT_EQ(out.before_dir, d.f.log + "/before");
  EXPECT_EQ(ViewFixture::Read(d.f.log + "/before/C/NETWARE/NET.CFG"), "Link support\r\n");
  EXPECT_EQ(ViewFixture::Read(d.f.log + "/before/C/INSTTEMP.KVR/KVRUNPK.TMP"), "unpacked");
  struct stat kept;
  ASSERT_EQ(::stat((d.f.log + "/before/C/NETWARE/NET.CFG").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mtim.tv_sec, old.st_mtim.tv_sec);
  std::vector<std::string> files;
  for (const ListedFile& f : out.files)
    files.push_back(std::string(ChangeName(f.change)) + " " + Os2Name(f) + " " + f.host_path);
  EXPECT_EQ(files, (std::vector<std::string>{
                       "created C:\\NETWARE\\NET.KVR " + d.f.drive + "/NETWARE/NET.KVR",
                       "changed C:\\NETWARE\\NET.CFG " + d.f.drive + "/NETWARE/NET.CFG",
                       "deleted C:\\INSTTEMP.KVR\\KVRDEL.LST " + d.f.drive + "/INSTTEMP.KVR/KVRDEL.LST",
                       "deleted C:\\INSTTEMP.KVR\\KVRUNPK.TMP " + d.f.drive + "/INSTTEMP.KVR/KVRUNPK.TMP",
                   }));
  // Each listed with where its bytes before and after can be read: the original kept, the
  // file on the drive.
  ASSERT_EQ(out.files.size(), 4u);
  EXPECT_EQ(out.files[1].before_at, d.f.log + "/before/C/NETWARE/NET.CFG");
  EXPECT_EQ(out.files[1].after_at, d.f.drive + "/NETWARE/NET.CFG");
  EXPECT_EQ(out.files[1].after_mode, 0600u);
  EXPECT_EQ(out.files[0].before_at, "");
  EXPECT_EQ(out.files[3].after_at, "");

  Manifest m;
  std::string error;
  ASSERT_TRUE(ReadManifest(d.f.log + "/manifest", m, error)) << error;
  ASSERT_EQ(m.entries.size(), 4u);
  EXPECT_EQ(m.entries[1].after_id, IdentityOfPath(d.f.drive + "/NETWARE/NET.CFG", error));
  EXPECT_EQ(m.entries[2].after_id, "absent");
  // The apply ended: the view is gone and nothing is left under way.
  EXPECT_FALSE(Exists(d.f.view));
  EXPECT_TRUE(Registry(d.f).empty());
  EXPECT_NE(ViewFixture::Read(d.f.log + "/apply.journal").find("\ncomplete\n"), std::string::npos);
}

// The originals may hold a security code and outlive the installation: their folders and
// the files are the user's alone, under their OS/2 names; undo gives them their own modes back.
TEST(Apply, TheOriginalsKeptAreTheUsersAlone) {
  Demo d;
  // Modes of their own: one open to others, one private already.
  ::chmod((d.f.drive + "/NETWARE/NET.CFG").c_str(), 0664);
  ::chmod((d.f.drive + "/INSTTEMP.KVR/KVRUNPK.TMP").c_str(), 0400);
  d.Look();
  ApplyOutcome out = d.Apply();
  ASSERT_EQ(out.status, 0) << out.message;
  for (const char* folder : {"/before", "/before/C", "/before/C/NETWARE", "/before/C/INSTTEMP.KVR"})
    EXPECT_EQ(ModeOf(d.f.log + folder), 0700u) << folder;
  EXPECT_EQ(ModeOf(d.f.log + "/before/C/NETWARE/NET.CFG"), 0600u);
  EXPECT_EQ(ModeOf(d.f.log + "/before/C/INSTTEMP.KVR/KVRDEL.LST"), 0600u);
  EXPECT_EQ(ModeOf(d.f.log + "/before/C/INSTTEMP.KVR/KVRUNPK.TMP"), 0400u);
  Manifest m;
  std::string error;
  ASSERT_TRUE(ReadManifest(d.f.log + "/manifest", m, error)) << error;
  std::vector<std::string> refused;
  ASSERT_TRUE(PutBack(m, d.f.log, m.entries.size(), false, refused, error)) << error;
  EXPECT_EQ(ModeOf(d.f.drive + "/NETWARE/NET.CFG"), 0664u);
  EXPECT_EQ(ModeOf(d.f.drive + "/INSTTEMP.KVR/KVRUNPK.TMP"), 0400u);
  EXPECT_EQ(d.f.Tree(), d.before);
}

TEST(Apply, UndoPutsTheTreeBackAndRefusesAFileChangedSince) {
  Demo d;
  ASSERT_EQ(d.Apply().status, 0);
  ViewFixture::Write(d.f.drive + "/NETWARE/NET.CFG", "edited by hand\r\n", 0600);

  testing::internal::CaptureStderr();
  EXPECT_EQ(UndoCommand({d.f.log}), 2);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("C:\\NETWARE\\NET.CFG"), std::string::npos) << said;
  EXPECT_NE(said.find("nothing was put back"), std::string::npos) << said;
  EXPECT_TRUE(Exists(d.f.drive + "/NETWARE/NET.KVR"));

  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({d.f.log, "--force"}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.f.Tree(), d.before);
  EXPECT_EQ(ModeOf(d.f.drive + "/NETWARE/NET.CFG"), 0644u);
  // Undone already: a second undo finds everything as it was.
  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({d.f.log}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.f.Tree(), d.before);
}

TEST(Apply, UndoCommandLine) {
  ViewFixture f;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error
    bool usage_error;  // and then a pointer to --help
  };
  const Case cases[] = {
      {{}, 3, "no log folder given", true},
      {{f.log, "--frobnicate"}, 3, "unknown option '--frobnicate'", true},
      {{f.log, f.log}, 3, "one log folder at most", true},
      {{f.log}, 3, f.log + " holds no record of a change to the drives (no manifest)", false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(UndoCommand(c.args), c.status);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("kvhost undo: " + c.said, 0), 0u) << said;
    EXPECT_EQ(said.find("Try 'kvhost undo --help' for more information.\n") != std::string::npos, c.usage_error)
        << said;
    EXPECT_EQ(said.find("usage:"), std::string::npos) << said;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({"--help"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--force"), std::string::npos);
}

TEST(Apply, ChangedUnderOurFeetAppliesNothing) {
  struct Case {
    const char* what;
    void (*meanwhile)(ViewFixture&);
    const char* named;
  };
  const Case cases[] = {
      {"NET.CFG rewritten", [](ViewFixture& f) { f.Real("NETWARE/NET.CFG", "someone else's\r\n"); },
       "C:\\NETWARE\\NET.CFG changed on the drive while the installation ran"},
      {"a file the installation deletes rewritten",
       [](ViewFixture& f) { f.Real("INSTTEMP.KVR/KVRUNPK.TMP", "other"); },
       "C:\\INSTTEMP.KVR\\KVRUNPK.TMP changed on the drive"},
      {"a file first seen absent made meanwhile", [](ViewFixture& f) { f.Real("NETWARE/NET.KVR", "made"); },
       "C:\\NETWARE\\NET.KVR was made on the drive while the installation ran"},
      // Another installation's cleanup took the view: not an installation that wrote nothing.
      {"the view removed", [](ViewFixture& f) { RemoveOwnTree(f.view); }, "is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Demo d;
    c.meanwhile(d.f);
    Tree now = d.f.Tree();
    ApplyOutcome out = d.Apply();
    EXPECT_EQ(out.status, 2);
    EXPECT_FALSE(out.applied);
    EXPECT_NE(out.message.find(c.named), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("nothing was changed"), std::string::npos) << out.message;
    EXPECT_EQ(d.f.Tree(), now);
    EXPECT_FALSE(Exists(d.f.log + "/manifest"));
  }
}

TEST(Apply, AFileTheViewNeverRecordedIsNotReplaced) {
  ViewFixture f;
  f.Real("NET.CFG", "old");
  f.Upper("NET.CFG", "new");
  ApplyOutcome out = ApplyView(f.view, f.Drives(), f.log);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.message.find("did not record what C:\\NET.CFG was"), std::string::npos) << out.message;
  EXPECT_EQ(ViewFixture::Read(f.drive + "/NET.CFG"), "old");
}

TEST(Apply, ANetCfgLeftAsItWasIsAlreadyInstalled) {
  ViewFixture f;
  f.Real("NETWARE/NET.CFG", "installed\r\n");
  f.Real("NETWARE/NET.KVR", "the intermediate file\r\n");
  f.Seen("NETWARE/NET.CFG");
  f.Seen("NETWARE/NET.KVR");
  f.Upper("NETWARE/NET.KVR", "installed\r\n");  // rotated in the view
  f.Upper("NETWARE/NET.CFG", "installed\r\n");  // written back as it was
  Tree now = f.Tree();
  struct stat st;
  ASSERT_EQ(::stat((f.drive + "/NETWARE/NET.CFG").c_str(), &st), 0);
  ApplyOutcome out = ApplyView(f.view, f.Drives(), f.log);
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.applied);
  EXPECT_EQ(out.message, "already installed, nothing changed");
  EXPECT_TRUE(out.files.empty());
  EXPECT_EQ(f.Tree(), now);
  struct stat after;
  ASSERT_EQ(::stat((f.drive + "/NETWARE/NET.CFG").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
  EXPECT_FALSE(Exists(f.log + "/manifest"));
}

TEST(Apply, ALinkStaysALinkAndItsTargetIsReplaced) {
  ViewFixture f;
  ViewFixture::Write(f.dir + "/shared/net.cfg", "old\r\n", 0644);
  std::filesystem::create_directories(f.drive + "/NETWARE");
  std::filesystem::create_symlink("../../shared/net.cfg", f.drive + "/NETWARE/NET.CFG");
  ViewFixture::Write(f.dir + "/shared/gone.txt", "target of a deleted link", 0644);
  std::filesystem::create_symlink(f.dir + "/shared/gone.txt", f.drive + "/LINK.TXT");
  f.Seen("NETWARE/NET.CFG");
  f.Seen("LINK.TXT");
  f.Upper("NETWARE/NET.CFG", "new\r\n");
  f.Deleted("LINK.TXT");
  Tree before = f.Tree();

  ApplyOutcome out = ApplyView(f.view, f.Drives(), f.log);
  ASSERT_EQ(out.status, 0) << out.message;
  EXPECT_EQ(std::filesystem::read_symlink(f.drive + "/NETWARE/NET.CFG"), "../../shared/net.cfg");
  EXPECT_EQ(ViewFixture::Read(f.dir + "/shared/net.cfg"), "new\r\n");
  EXPECT_FALSE(Exists(f.drive + "/LINK.TXT"));
  EXPECT_EQ(ViewFixture::Read(f.dir + "/shared/gone.txt"), "target of a deleted link");

  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({f.log}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.Tree(), before);
  EXPECT_EQ(ViewFixture::Read(f.dir + "/shared/net.cfg"), "old\r\n");
}

TEST(Apply, AStepThatFailsTakesBackWhatWasApplied) {
  ViewFixture f;
  f.Real("NETWARE/NET.CFG", "old");
  // A link into a folder that does not exist: first seen absent, and nothing can be made there.
  std::filesystem::create_symlink(f.dir + "/missing/x", f.drive + "/NETWARE/DANGLING");
  f.Seen("NETWARE/NET.CFG");
  f.Seen("NETWARE/DANGLING");
  f.Upper("NETWARE/NET.CFG", "new");
  f.Upper("NETWARE/DANGLING", "cannot be written");
  Tree before = f.Tree();
  ApplyOutcome out = ApplyView(f.view, f.Drives(), f.log);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.message.find("could not be applied"), std::string::npos) << out.message;
  EXPECT_NE(out.message.find("nothing was changed"), std::string::npos) << out.message;
  EXPECT_EQ(f.Tree(), before);
  EXPECT_TRUE(Registry(f).empty());
  EXPECT_NE(ViewFixture::Read(f.log + "/apply.journal").find("\nrolled back\n"), std::string::npos);
}

TEST(Apply, AnEarlierInstallationsRecordInTheSameLogFolderIsKept) {
  Demo d;
  ASSERT_EQ(d.Apply().status, 0);
  d.ChangeAgain();
  ApplyOutcome out = d.Apply();
  ASSERT_EQ(out.status, 0) << out.message;
  EXPECT_EQ(ViewFixture::Read(d.f.log + "/earlier-1/before/C/NETWARE/NET.CFG"), "Link support\r\n");
  EXPECT_EQ(ViewFixture::Read(d.f.log + "/before/C/NETWARE/NET.CFG"), "Link Driver KVRAD\r\nLink support\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({d.f.log}), 0);
  EXPECT_EQ(UndoCommand({d.f.log + "/earlier-1"}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.f.Tree(), d.before);
}

// The view goes whole, read-only folders and all; what its links name stays as it was, and a
// link given for the tree is removed itself.
TEST(Apply, RemoveOwnTreeTakesEverythingButWhatLinksName) {
  ViewFixture f;
  const std::string own = f.dir + "/own", outside = f.dir + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0750), 0);
  ViewFixture::Write(outside + "/KEEP", "kept", 0644);
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((own + "/c").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((own + "/c/DEEP").c_str(), 0700), 0);
  ViewFixture::Write(own + "/c/DEEP/FILE", "x", 0644);
  ViewFixture::Write(own + "/c/FILE", "y", 0444);
  std::filesystem::create_symlink(outside, own + "/c/TO-FOLDER");
  std::filesystem::create_symlink(outside + "/KEEP", own + "/TO-FILE");
  ASSERT_EQ(::chmod((own + "/c/DEEP").c_str(), 0), 0);
  ASSERT_EQ(::chmod((own + "/c").c_str(), 0500), 0);
  RemoveOwnTree(own);
  EXPECT_FALSE(Exists(own));
  EXPECT_EQ(ViewFixture::Read(outside + "/KEEP"), "kept");
  EXPECT_EQ(ModeOf(outside), 0750u);

  std::filesystem::create_symlink(outside, f.dir + "/link");
  RemoveOwnTree(f.dir + "/link");
  EXPECT_FALSE(Exists(f.dir + "/link"));
  EXPECT_EQ(ViewFixture::Read(outside + "/KEEP"), "kept");
  EXPECT_EQ(ModeOf(outside), 0750u);
  RemoveOwnTree(f.dir + "/never-there");
}

// Every point at which the apply can be cut short: each file is old or new and whole, and the
// next installation on the tree completes the apply.
// Cuts the demo's apply short at each of its points in turn (NET.CFG as the view holds it given
// as net_cfg when not empty) and checks what it leaves, that the next installation completes
// it, and that it can be undone; points tells how many there are.
void CutShortAtEachPoint(const std::string& net_cfg, int& points) {
  points = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE("cut at point " + std::to_string(n));
    Demo d;
    if (!net_cfg.empty()) {
      d.f.Upper("NETWARE/NET.CFG", net_cfg, 0600);
      d.after["NETWARE/NET.CFG"] = net_cfg;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("KVHOST_TEST_KILL_AT", std::to_string(n).c_str(), 1);
      ApplyOutcome out = d.Apply();
      ::_exit(out.status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(d.f.Tree(), d.after);
      points = n - 1;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    for (const auto& [rel, bytes] : d.f.Tree()) {
      std::string base = rel.substr(rel.rfind('/') + 1);
      if (base.rfind('.', 0) == 0 && base.find(".tmp-") != std::string::npos) continue;  // cleared below
      bool old_file = d.before.count(rel) && d.before.at(rel) == bytes;
      bool new_file = d.after.count(rel) && d.after.at(rel) == bytes;
      EXPECT_TRUE(old_file || new_file) << rel << " holds " << bytes;
    }
    for (const auto& [rel, bytes] : d.before)
      if (d.after.count(rel)) {
        EXPECT_TRUE(Exists(d.f.drive + "/" + rel)) << rel << " is missing";
      }

    std::vector<CutShortEnd> done;
    std::string error;
    ASSERT_TRUE(CompleteCutShort(d.f.Drives(), done, error)) << error;
    if (done.empty() && d.f.Tree() == d.before) {
      // Cut short before the apply was under way: nothing real changed, and the installation
      // run again (keeping the originals made it see them anew) applies all of it.
      d.Look();
      ApplyOutcome again = d.Apply();
      ASSERT_EQ(again.status, 0) << again.message;
    }
    EXPECT_EQ(d.f.Tree(), d.after);
    EXPECT_TRUE(Registry(d.f).empty());
    // And it can be undone whole.
    testing::internal::CaptureStdout();
    EXPECT_EQ(UndoCommand({d.f.log}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.f.Tree(), d.before);
  }
}

TEST(Apply, CutShortAtEachPointTheNextInstallationCompletes) {
  int points = 0;
  CutShortAtEachPoint("", points);
  EXPECT_GT(points, 8);
}

// The same where the view's NET.CFG is large enough to be taken as it is rather than copied:
// cut before, between and after its rename, the next installation completes the apply.
TEST(Apply, CutShortAtEachPointOfATakenFileTheNextInstallationCompletes) {
  int points = 0;
  CutShortAtEachPoint(std::string(1 << 20, 'y') + "\r\n", points);
  EXPECT_GT(points, 8);
}

// A Demo whose apply was killed while under way (its registry entry made, the manifest
// pending), for what the next installation on the tree does with the record left.
std::unique_ptr<Demo> CutShortUnderWay() {
  for (int n = 1; n < 200; ++n) {
    auto d = std::make_unique<Demo>();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("KVHOST_TEST_KILL_AT", std::to_string(n).c_str(), 1);
      ::_exit(d->Apply().status);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) break;
    if (!Registry(d->f).empty()) return d;
  }
  ADD_FAILURE() << "no point of the apply left it under way";
  return nullptr;
}

// A drive mounted for the installation whose mount went away (sshfs unmounts itself when its
// connection is lost) answers every look from the empty folder it leaves: a temporary file the
// apply named there may still be on the workstation, so the registry entry stays for the next
// installation on the drive, mounted again, to clear it away; once the drive answers for
// itself, a temporary file that is not there lets the entry go.
TEST(Apply, ATemporaryFileOnADriveThatWentAwayKeepsTheRegistryEntry) {
  std::unique_ptr<Demo> d = CutShortUnderWay();
  ASSERT_TRUE(d);
  Manifest m;
  std::string error;
  ASSERT_TRUE(ReadManifest(d->f.log + "/manifest", m, error)) << error;
  ViewFixture::Write(d->f.log + "/apply.journal",
                     "begin\ntemp " + d->f.drive + "/NETWARE/.NET.CFG.tmp-0123456789abcdef\n", 0600);
  DriveSource source;
  source.kind = DriveSource::Ssh;
  source.host = "desk42";
  source.path = "/os2/c";
  // The drive as a mounted one is registered, by its source.
  for (const std::string& entry : Registry(d->f))
    std::filesystem::remove(d->f.dir + "/state/kvhost/applying/" + entry);
  m.sources['C'] = source.Describe();
  NoteMountedSource(m.drives.at('C'), source);  // noted as mounted, but no mount point: gone
  ASSERT_TRUE(Register(m, d->f.log, error)) << error;
  ASSERT_EQ(Registry(d->f).size(), 1u);
  ForgetApply(m, d->f.log, "rolled back");
  ForgetMountedSource(m.drives.at('C'));
  EXPECT_EQ(Registry(d->f).size(), 1u);
  ForgetApply(m, d->f.log, "rolled back");
  EXPECT_TRUE(Registry(d->f).empty());
}

// Things planted in the log folder, which is only a folder of files: each ends with a clear
// error or a harmless run, never a wait for ever, and nothing outside the record is touched.
TEST(Apply, WhatIsPlantedInTheLogFolderIsNeitherWaitedForNorFollowed) {
  ::alarm(60);  // a FIFO opened blocking would wait for ever: end the test instead
  {
    SCOPED_TRACE("a FIFO in place of the manifest");
    Demo d;
    ASSERT_EQ(::mkfifo((d.f.log + "/manifest").c_str(), 0600), 0);
    std::string error;
    EXPECT_TRUE(LogDirFree(d.f.log, error)) << error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(UndoCommand({d.f.log}), 3);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot read " + d.f.log + "/manifest: not a regular file"), std::string::npos) << said;
    // The installation keeps what it found as an earlier record and applies.
    ApplyOutcome out = d.Apply();
    EXPECT_EQ(out.status, 0) << out.message;
    EXPECT_EQ(d.f.Tree(), d.after);
  }
  {
    SCOPED_TRACE("a FIFO in place of a kept original");
    Demo d;
    ASSERT_EQ(d.Apply().status, 0);
    std::string kept = d.f.log + "/before/C/NETWARE/NET.CFG";
    ASSERT_EQ(::unlink(kept.c_str()), 0);
    ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(UndoCommand({d.f.log}), 2);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the original of C:\\NETWARE\\NET.CFG is missing or damaged"), std::string::npos) << said;
    EXPECT_NE(said.find(kept + ": not a regular file"), std::string::npos) << said;
    EXPECT_EQ(d.f.Tree(), d.after);
  }
  {
    SCOPED_TRACE("the journal a link to a file outside");
    Demo d;
    const std::string victim = d.f.dir + "/victim.txt";
    ViewFixture::Write(victim, "the user's own\n", 0644);
    std::filesystem::create_symlink(victim, d.f.log + "/apply.journal");
    ASSERT_EQ(d.Apply().status, 0);  // a fresh journal
    EXPECT_EQ(ViewFixture::Read(victim), "the user's own\n");
    struct stat st;
    ASSERT_EQ(::lstat((d.f.log + "/apply.journal").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::unlink((d.f.log + "/apply.journal").c_str()), 0);
    std::filesystem::create_symlink(victim, d.f.log + "/apply.journal");
    testing::internal::CaptureStdout();
    EXPECT_EQ(UndoCommand({d.f.log}), 0);  // appends "undone"
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ViewFixture::Read(victim), "the user's own\n");
    EXPECT_EQ(d.f.Tree(), d.before);
  }
  {
    SCOPED_TRACE("the journal naming files outside as temporary ones");
    std::unique_ptr<Demo> d = CutShortUnderWay();
    ASSERT_TRUE(d);
    const std::string victim = d->f.dir + "/victim.txt", outside = d->f.dir + "/outside";
    const std::string shaped = outside + "/.NET.CFG.tmp-0123456789abcdef";
    const std::string left = d->f.drive + "/NETWARE/.NET.CFG.tmp-fedcba9876543210";
    ViewFixture::Write(victim, "the user's own\n", 0644);
    ViewFixture::Write(shaped, "the user's own too\n", 0644);
    ViewFixture::Write(left, "half a copy", 0600);
    std::ofstream(d->f.log + "/apply.journal", std::ios::app)
        << "temp " << victim << "\ntemp " << shaped << "\ntemp " << left << "\n";
    std::vector<CutShortEnd> done;
    std::string error;
    ASSERT_TRUE(CompleteCutShort(d->f.Drives(), done, error)) << error;
    EXPECT_EQ(ViewFixture::Read(victim), "the user's own\n");
    EXPECT_EQ(ViewFixture::Read(shaped), "the user's own too\n");
    EXPECT_FALSE(Exists(left));  // a temporary file of the apply's own is still cleared away
    EXPECT_EQ(d->f.Tree(), d->after);
  }
  {
    SCOPED_TRACE("the manifest naming another folder as its view");
    std::unique_ptr<Demo> d = CutShortUnderWay();
    ASSERT_TRUE(d);
    // A folder of the user's that holds what the view holds, and more: one an apply completed
    // from that manifest would read and then remove.
    const std::string outside = d->f.dir + "/outside";
    std::filesystem::copy(d->f.view, outside, std::filesystem::copy_options::recursive);
    ViewFixture::Write(outside + "/c/KEEP", "kept", 0644);
    std::string text = ViewFixture::Read(d->f.log + "/manifest");
    std::string line = "view\t" + d->f.log + "/view\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    text.replace(text.find(line), line.size(), "view\t" + outside + "\n");
    ViewFixture::Write(d->f.log + "/manifest", text, 0600);
    std::vector<CutShortEnd> done;
    std::string error;
    CompleteCutShort(d->f.Drives(), done, error);
    EXPECT_EQ(ViewFixture::Read(outside + "/c/KEEP"), "kept");
    EXPECT_TRUE(done.empty());  // no record of an apply: nothing completed from it
  }
  ::alarm(0);
}

// A move of the earlier record that fails half-way moves back what it moved: the record stays
// whole where it was, and can be undone from there.
TEST(Apply, AnEarlierRecordThatCannotBeMovedStaysWhole) {
  Demo d;
  ASSERT_EQ(d.Apply().status, 0);
  d.ChangeAgain();
  // The same log folder by a name so long that the last of its moves, and only that one, names
  // a path the kernel refuses (ENAMETOOLONG): LOGDIR/earlier-1/apply.journal.
  std::string log = d.f.dir;
  while (log.size() + std::strlen("/log") < PATH_MAX - std::strlen("/earlier-1/apply.journal")) log += "/.";
  log += "/log";
  ASSERT_LT(log.size() + std::strlen("/earlier-1/manifest"), static_cast<std::size_t>(PATH_MAX));
  ApplyOutcome out = ApplyView(d.f.view, d.f.Drives(), log);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.message.find("cannot move " + log + "/apply.journal"), std::string::npos) << out.message;
  EXPECT_FALSE(Exists(d.f.log + "/earlier-1"));
  EXPECT_TRUE(Exists(d.f.log + "/manifest"));
  EXPECT_EQ(ViewFixture::Read(d.f.log + "/before/C/NETWARE/NET.CFG"), "Link support\r\n");
  EXPECT_EQ(d.f.Tree(), d.after);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UndoCommand({d.f.log}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.f.Tree(), d.before);
}

}  // namespace
}  // namespace kvhost

// kvhost install from end to end, all or nothing: an installation that does not complete
// leaves every byte and time of the tree as it was; one that completes can be undone; the same
// answers twice change nothing the second time; --check shows and --direct keeps the original
// sequence.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/allornothing/workstation.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Machine;
using kvtest::RunResult;
using kvtest::Workstation;

TEST(AllOrNothing, AnInstallationThatStopsChangesNothing) {
  struct Case {
    const char* what;
    std::string soft, secu;
    int status;
    bool no_reference_files = false;  // A: without the countries file, which kvsecu needs
  };
  std::string wrong_name = kvtest::SoftAnswers();
  wrong_name.replace(wrong_name.find("SALES01"), 7, "NET");
  const Case cases[] = {
      {"kvsoft cancelled", "press 7103\n", kvtest::SecuAnswers(), 1},
      {"kvsoft closed", "type 7106 SALES01\nclose\n", kvtest::SecuAnswers(), 1},
      {"kvsoft failed: answers stop at a warning", wrong_name, kvtest::SecuAnswers(), 2},
      {"kvsecu cancelled", kvtest::SoftAnswers(), "press 8304\n", 1},
      {"kvsecu failed: a code whose check digits are wrong", kvtest::SoftAnswers(),
       kvtest::SecuAnswers("4B1C3E5A7D2F9E0192"), 2},
      {"kvsecu failed: no reference files", kvtest::SoftAnswers(), kvtest::SecuAnswers(), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Workstation w(m);
    w.Answers(c.soft, c.secu);
    if (c.no_reference_files) {
      // kvsoft reads them from the session drive D:, kvsecu always from A:.
      fs::create_directories(m.os2_root() + "/d");
      for (const char* f : {"KVRADCTY.DAT", "KVRADFYL.DAT"})
        fs::rename(m.os2_root() + "/a/" + f, m.os2_root() + "/d/" + f);
      kvtest::WriteHostFile(w.profile(), kvtest::ReadHostFile(w.profile()) + "set QIPISESSION=D\n");
    }
    kvtest::Snapshot before = w.Tree();
    RunResult r = w.Install();
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(kvtest::Differences(before, w.Tree()), "") << r.out;
    EXPECT_NE(r.out.find("Drives: nothing was changed"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(w.last_log() + "/view")) << "the view stays behind";
    EXPECT_FALSE(fs::exists(w.last_log() + "/manifest"));
  }
}

TEST(AllOrNothing, ACompleteInstallationIsUndoneWhole) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  ASSERT_FALSE(before.count("c/NETWARE/NET.KVR"));
  RunResult r = w.Install();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string log = w.last_log();
  EXPECT_NE(r.out.find("Drives: 1 created, 1 changed, 4 deleted; the originals are in " + log + "/before"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(m.Exists("C:\\NETWARE\\NET.KVR"));
  EXPECT_EQ(kvtest::ReadHostFile(log + "/before/C/NETWARE/NET.CFG"), before.at("c/NETWARE/NET.CFG").bytes);
  EXPECT_EQ(kvtest::ReadHostFile(log + "/before/C/INSTTEMP.KVR/KVRDEL.LST"), before.at("c/INSTTEMP.KVR/KVRDEL.LST").bytes);
  std::string manifest = kvtest::ReadHostFile(log + "/manifest");
  for (const char* line : {"created\tfile\tC:\\NETWARE\\NET.KVR\t", "changed\tfile\tC:\\NETWARE\\NET.CFG\t",
                           "deleted\tfile\tC:\\INSTTEMP.KVR\\KVRIHPLB.HLP\t"})
    EXPECT_NE(manifest.find(line), std::string::npos) << line << "\n" << manifest;

  RunResult u = w.Undo(log);
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_EQ(kvtest::Contents(w.Tree()), kvtest::Contents(before));
  EXPECT_FALSE(m.Exists("C:\\NETWARE\\NET.KVR"));
  // The originals come back with their modification times.
  EXPECT_EQ(w.Tree().at("c/NETWARE/NET.CFG"), before.at("c/NETWARE/NET.CFG"));
  // A second undo finds the record undone already, and says so.
  RunResult again = w.Undo(log);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("The installation of " + log + " was undone already: nothing was put back"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("files put back"), std::string::npos) << again.out;
  EXPECT_EQ(kvtest::Contents(w.Tree()), kvtest::Contents(before));
}

// A NET.CFG that is a symbolic link to nothing: the installation makes the file where the link
// leads, as every replacement follows a link; the undo removes that file and leaves the link.
TEST(AllOrNothing, ALinkToNothingStaysALinkThroughInstallAndUndo) {
  Machine m;
  Workstation w(m);
  const std::string net = m.os2_root() + "/c/NETWARE", real = m.os2_root() + "/c/REAL.CFG";
  fs::remove(net + "/NET.CFG");
  ASSERT_EQ(::symlink("../REAL.CFG", (net + "/NET.CFG").c_str()), 0);
  RunResult r = w.Install();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_symlink(net + "/NET.CFG"));
  ASSERT_TRUE(fs::is_regular_file(real));
  RunResult u = w.Undo(w.last_log());
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  ASSERT_TRUE(fs::is_symlink(net + "/NET.CFG")) << "the user's link was removed";
  EXPECT_EQ(fs::read_symlink(net + "/NET.CFG"), "../REAL.CFG");
  EXPECT_FALSE(fs::exists(real)) << "the file the installation made stays";
  EXPECT_EQ(w.Undo(w.last_log()).status, 0) << "a second undo finds it undone";
}

// NET.KVR a symbolic link of the user's to a file outside the drives: the exits rename their
// backup onto the name, which replaces the link; the apply does the same, never writing the
// old NET.CFG through the link. Undo brings the link back.
TEST(AllOrNothing, ALinkTheExitsReplaceIsReplacedNotWrittenThrough) {
  Machine m;
  Workstation w(m);
  const std::string kvr = m.os2_root() + "/c/NETWARE/NET.KVR", outside = m.root() + "/outside.txt";
  kvtest::WriteHostFile(outside, "the user's own file\n", 0644);
  ASSERT_EQ(::symlink(outside.c_str(), kvr.c_str()), 0);
  RunResult r = w.Install();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(kvtest::ReadHostFile(outside), "the user's own file\n") << "the apply wrote through the link";
  EXPECT_FALSE(fs::is_symlink(kvr));
  EXPECT_TRUE(fs::is_regular_file(kvr));
  EXPECT_NE(kvtest::ReadHostFile(kvr).find("Link Driver KVRADETH"), std::string::npos) << "kvsoft's NET.CFG, kept by kvsecu";
  RunResult u = w.Undo(w.last_log());
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  ASSERT_TRUE(fs::is_symlink(kvr)) << "undo did not bring the link back";
  EXPECT_EQ(fs::read_symlink(kvr), outside);
  EXPECT_EQ(kvtest::ReadHostFile(outside), "the user's own file\n");
}

// Undo acts only inside the drives of its record: a file of the installation's that became a
// symbolic link to a file elsewhere is not written through, nor what it names removed, even
// with --force.
TEST(AllOrNothing, UndoNeverWritesThroughALinkOutOfTheDrives) {
  Machine m;
  Workstation w(m);
  ASSERT_EQ(w.Install().status, 0);
  const std::string victim = m.root() + "/victim", net = m.os2_root() + "/c/NETWARE";
  for (const char* name : {"NET.CFG", "NET.KVR"}) {
    SCOPED_TRACE(name);
    kvtest::WriteHostFile(victim, "someone else's\n", 0644);
    fs::remove(net + "/" + name);
    ASSERT_EQ(::symlink(victim.c_str(), (net + "/" + name).c_str()), 0);
    RunResult u = w.Undo(w.last_log(), {"--force"});
    EXPECT_EQ(u.status, 2) << u.out << u.err;
    EXPECT_NE(u.err.find(std::string("C:\\NETWARE\\") + name + " is now a symbolic link to " + victim +
                         ", outside the installation's drives"),
              std::string::npos)
        << u.err;
    EXPECT_EQ(kvtest::ReadHostFile(victim), "someone else's\n");
    EXPECT_TRUE(fs::exists(victim));
    fs::remove(net + "/" + name);
    kvtest::WriteHostFile(net + "/" + name, "back\n");
  }
}

TEST(AllOrNothing, UndoRefusesAFileChangedSinceTheInstallation) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  ASSERT_EQ(w.Install().status, 0);
  std::string log = w.last_log();
  m.Write("C:\\NETWARE\\NET.CFG", m.Read("C:\\NETWARE\\NET.CFG") + "; edited by hand\r\n");
  kvtest::Snapshot edited = w.Tree();
  RunResult u = w.Undo(log);
  EXPECT_EQ(u.status, 2) << u.out << u.err;
  EXPECT_NE(u.err.find("C:\\NETWARE\\NET.CFG"), std::string::npos) << u.err;
  EXPECT_EQ(kvtest::Differences(edited, w.Tree()), "");
  RunResult forced = w.Undo(log, {"--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(kvtest::Contents(w.Tree()), kvtest::Contents(before));
}

TEST(AllOrNothing, TheSameAnswersTwiceChangeNothingTheSecondTime) {
  Machine m;
  Workstation w(m);
  ASSERT_EQ(w.Install().status, 0);
  kvtest::Snapshot installed = w.Tree();
  RunResult again = w.Install();
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Drives: already installed, nothing changed"), std::string::npos) << again.out;
  // NET.CFG keeps its time, and NET.KVR (the first installation's) is not rotated.
  EXPECT_EQ(kvtest::Differences(installed, w.Tree()), "");
  EXPECT_FALSE(fs::exists(w.last_log() + "/manifest"));
}

TEST(AllOrNothing, DryRunShowsTheChangesFromTheViewAndTakesNoLock) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  // Another installation holds drive C: a dry run does not wait for it.
  int held = ::open(kvtest::DriveLockFile(m, m.HostPath("C:\\")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunResult r = w.Install({"--check"}, 30);
  ::close(held);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
  const std::string c = m.os2_root() + "/c";
  EXPECT_NE(r.out.find("--- C:\\NETWARE\\NET.CFG (now: " + c + "/NETWARE/NET.CFG)\n"
                       "+++ C:\\NETWARE\\NET.CFG (after the installation)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("+++ C:\\NETWARE\\NET.KVR (after the installation)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Would be deleted: C:\\INSTTEMP.KVR\\KVRDEL.LST (" + c + "/INSTTEMP.KVR/KVRDEL.LST)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Drives: nothing was changed (a dry run)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("4B1C3E5A7D2F9E0191"), std::string::npos);
  // Its log folder has nothing to undo, and an undo says why.
  RunResult u = w.Undo(w.last_log());
  EXPECT_EQ(u.status, 3);
  EXPECT_NE(u.err.find(w.last_log() + " is the log folder of a dry run (--check): it changed nothing"), std::string::npos)
      << u.err;
  EXPECT_EQ(u.err.find("usage:"), std::string::npos) << u.err;
}

TEST(AllOrNothing, DirectRunsTheExitsOnTheDrivesThemselves) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  // kvsecu fails: with --direct what kvsoft wrote stays, as the original installer left it.
  w.Answers(kvtest::SoftAnswers(), "press 8304\n");
  RunResult r = w.Install({"--direct"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(m.Read("C:\\NETWARE\\NET.CFG"), before.at("c/NETWARE/NET.CFG").bytes);
  EXPECT_NE(m.Read("C:\\NETWARE\\NET.CFG").find("encoded_name    000000000000000000"), std::string::npos);
  EXPECT_EQ(r.out.find("Drives:"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(w.last_log() + "/manifest"));
}

TEST(AllOrNothing, InsideAViewAlreadyTheInstallationStaysInIt) {
  Machine m;
  Workstation w(m);
  kvtest::Snapshot before = w.Tree();
  std::string outer = m.root() + "/outer";
  fs::create_directories(outer);
  fs::permissions(outer, fs::perms::owner_all);
  m.Env("OS2_VIEW", outer);
  RunResult r = w.Install();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("OS2_VIEW is set"), std::string::npos) << r.err;
  EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
  EXPECT_NE(kvtest::ReadHostFile(outer + "/c/NETWARE/NET.CFG").find("Link Driver KVRADETH"), std::string::npos);
  RunResult check = w.Install({"--check"});
  EXPECT_EQ(check.status, 3);
  EXPECT_NE(check.err.find("cannot run inside another one"), std::string::npos) << check.err;
}

TEST(AllOrNothing, CommandLineOfTheViewOptions) {
  Machine m;
  Workstation w(m);
  RunResult both = w.Install({"--check", "--direct"});
  EXPECT_EQ(both.status, 3);
  EXPECT_NE(both.err.find("--check"), std::string::npos) << both.err;
  RunResult help = m.Run({"kvhost", "undo", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kvhost undo LOGDIR [--force]"), std::string::npos) << help.out;
  RunResult none = m.Run({"kvhost", "undo", m.root() + "/no-such-log"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("cannot open the log folder " + m.root() + "/no-such-log"), std::string::npos) << none.err;
}

// The log folder's drives/ and view/ are the host's names there: a folder of either name that
// the host did not make is someone's data, and the installation stops before changing anything.
TEST(AllOrNothing, ALogFolderWhoseDrivesOrViewAreNotTheHostsIsRefused) {
  struct Case {
    const char* what;
    std::string log;                    // "" for the machine's folder, which holds the drives
    std::vector<std::string> options;
    std::string named;                  // the folder the refusal names, below the log folder
    std::vector<std::string> kept;      // what must still be there after, below the log folder
  };
  const Case cases[] = {
      {"the drives' parent, a dry run", "", {"--check"}, "drives", {"drives/c/NETWARE/NET.CFG", "drives/a/KVRADCTY.DAT"}},
      {"the drives' parent", "", {}, "drives", {"drives/c/NETWARE/NET.CFG", "drives/a/KVRADCTY.DAT"}},
      {"the drives' parent, --direct", "", {"--direct"}, "drives", {"drives/c/NETWARE/NET.CFG"}},
      {"a view/ of the user's", "mine", {}, "view", {"view/keep/notes.txt"}},
      {"a view/ of the user's, --json", "mine", {"--json"}, "view", {"view/keep/notes.txt"}},
      {"a drives/ of a link and a file", "links", {}, "drives", {"drives/c", "drives/notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Workstation w(m);
    const std::string log = c.log.empty() ? m.root() : m.root() + "/" + c.log;
    if (c.log == "mine") kvtest::WriteHostFile(log + "/view/keep/notes.txt", "mine\n");
    if (c.log == "links") {
      fs::create_directories(log + "/drives");
      fs::create_directory_symlink(m.os2_root() + "/c", log + "/drives/c");
      kvtest::WriteHostFile(log + "/drives/notes.txt", "mine\n");
    }
    kvtest::Snapshot before = w.Tree(), kept = kvtest::Snap(log + "/" + c.named);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--log", log});
    RunResult r = w.Install(args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const std::string said = "the log folder holds " + log + "/" + c.named;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("choose another log folder"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("started"), std::string::npos) << "an exit ran: " << r.out << r.err;
    if (c.options == std::vector<std::string>{"--json"}) {
      kvtest::Json doc;
      std::string error;
      ASSERT_TRUE(kvtest::ParseJson(r.out, doc, error)) << error << r.out;
      EXPECT_EQ(doc["status"].str, "unusable");
      EXPECT_EQ(doc["exit_status"].num, 3);
      EXPECT_NE(doc["message"].str.find(said), std::string::npos) << doc["message"].str;
    }
    for (const std::string& rel : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(log + "/" + rel))) << rel;
    EXPECT_EQ(kvtest::Differences(kept, kvtest::Snap(log + "/" + c.named)), "");
    EXPECT_EQ(kvtest::Differences(before, w.Tree()), "");
  }
}

// What the host itself left in a log folder is still cleared away: a root of drive links
// (one of them to a drive this installation does not have) and the view of an installation
// that was killed before its apply.
TEST(AllOrNothing, WhatTheHostLeftInTheLogFolderIsClearedAway) {
  Machine m;
  Workstation w(m);
  const std::string log = m.root() + "/log";
  fs::create_directories(log + "/drives");
  fs::create_directory_symlink(m.os2_root() + "/c", log + "/drives/c");
  fs::create_directory_symlink(m.root() + "/gone", log + "/drives/x");
  // The view as the host makes it, with its mark, and what an exit wrote in it.
  kvtest::WriteHostFile(log + "/view/kvhost-view", "");
  kvtest::WriteHostFile(log + "/view/c/LEFT.TXT", "from the run that was killed\n");
  kvtest::WriteHostFile(log + "/view/journal", "");
  fs::permissions(log + "/view", fs::perms::owner_all);
  // A manifest's temporary file, as a run killed while it wrote the manifest leaves it.
  const std::string manifest_temp = log + "/.manifest.tmp-0123456789abcdef";
  kvtest::WriteHostFile(manifest_temp, "kvhost manifest 1\nstate\tpen", 0600);
  RunResult r = w.Install({"--log", log});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(manifest_temp));
  EXPECT_NE(m.Read("C:\\NETWARE\\NET.CFG").find("Link Driver KVRADETH"), std::string::npos);
  EXPECT_FALSE(m.Exists("C:\\LEFT.TXT")) << "the killed run's view was applied";
  EXPECT_FALSE(fs::exists(fs::symlink_status(log + "/drives")));
  EXPECT_FALSE(fs::exists(log + "/view"));
  EXPECT_TRUE(fs::exists(log + "/manifest"));
  // And by an undo there.
  kvtest::WriteHostFile(manifest_temp, "kvhost manifest 1\nstate\tpen", 0600);
  RunResult u = w.Undo(log);
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_FALSE(fs::exists(manifest_temp));
}

}  // namespace

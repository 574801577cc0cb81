// kvsecu's frame and its surroundings: the address file, the reference files, a failed write,
// running without a host window.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kvsecu/secu_fixture.h"

namespace secutest {
namespace {

using kvtest::Crlf;
using kvtest::LastState;
using kvtest::Summary;
using Events = std::vector<std::string>;

TEST_F(SecuTest, AddressFileGivesTheUAA) {
  const std::string kMissing = Box(
      16432, "Installation Information",
      "The installation program can not find the Universally Administered Address (UAA). Restart your "
      "workstation before trying to install Workstation Security for Base.");
  // The information icon under a warning title.
  const std::string kShort = Box(
      16432, "Installation Warning",
      "Incorrect Universally Administered Address (UAA) in C:\\KVRADVPD.DAT. It must be 12 hexadecimal "
      "characters (0 through 9 and A through F)");
  struct Case {
    std::string name;
    std::string bytes;  // "-": no file
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"missing", "-", kMissing, "not available"},
      {"empty", "", kShort, "not available"},
      {"3 bytes", "\xAB\xCD\xEF", kShort, "not available"},
      {"6 bytes", "\xAB\xCD\xEF\x01\x23\x45", "", "ABCDEF012345"},
      {"8 bytes: the first 6 count", std::string("\x00\x11\x22\x33\x44\x55\x66\x77", 8), "", "001122334455"},
  };
  NetCfg(Section(kCodeB, "encr"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove("C:\\KVRADVPD.DAT");
    if (c.bytes != "-") m.Write("C:\\KVRADVPD.DAT", c.bytes);
    auto r = Run("press 8304\n");
    EXPECT_EQ(r.status, 1);
    Events expected = Opened({}, 1);
    if (!c.message.empty()) expected.insert(expected.begin(), c.message);
    EXPECT_EQ(Summary(r.events), expected);
    EXPECT_EQ(LastState(r.events, "dialog", 8300)["8306"].str, c.shown);
  }
}

// kvsecu reads both reference files from drive A, whatever QIPISESSION says. Drive D holds
// files under which the run would fail or write other figures.
TEST_F(SecuTest, ReferenceFilesAlwaysFromDriveA) {
  m.Drive('d');
  m.Write("D:\\KVRADCTY.DAT", Crlf("49 DE,Germany\n"));
  m.Write("D:\\KVRADFYL.DAT", FrequencyFile({{1, 9, 9, 0, 9}}));
  NetCfg(Section(kCodeB, "encr"));
  auto r = Run("press 8303\n", {"QIPISESSION=D"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "encr")));
}

// The frequency file is read on OK; any failure is fatal before anything on disk changes.
TEST_F(SecuTest, UnreadableFrequencyFileIsFatal) {
  const std::string kFatal = Box(16448, "Installation Error",
                                 "Fatal Error: Impossible to read KVRADFYL.DAT in the Kovrad Wireless LAN directory.");
  struct Case {
    std::string name;
    std::string bytes;  // "-": no file
    unsigned mode;
  };
  const Case cases[] = {
      {"missing", "-", 0644},
      {"no record of the country", FrequencyFile({{49, 2, 13, 2, 1}}), 0644},
      {"shorter than its header", std::string(79, '\0'), 0644},
      {"read-only", FrequencyFile({{1, 3, 11, 11, 1}}), 0444},
  };
  NetCfg(Section(kCodeB, "encr"));
  m.Drive('d');
  m.Write("D:\\KVRADFYL.DAT", FrequencyFile({{1, 3, 11, 11, 1}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove("A:\\KVRADFYL.DAT");
    if (c.bytes != "-") m.Write("A:\\KVRADFYL.DAT", c.bytes, c.mode);
    const auto before = Snapshot(m);
    auto r = Run("press 8303\n", {"QIPISESSION=D"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Opened({kFatal}, 1));
    EXPECT_EQ(Snapshot(m), before);
  }
}

// A write that fails (the file-size limit of the process is below NET.CFG's size) puts the
// previous NET.CFG back whole, with its mode, and leaves no other file behind. The old NET.KVR
// was removed before, as the exit always did.
TEST_F(SecuTest, FailedWritePutsNetCfgBack) {
  std::string big = Section(kCodeB, "encr");
  for (int i = 0; i < 3000; ++i) big += "  ; a long comment that makes NET.CFG larger than the limit of the run\n";
  for (unsigned mode : {0640u, 0444u}) {  // a read-only NET.CFG goes the rename way
    SCOPED_TRACE(mode);
    NetCfg(big, mode);
    m.Write(kNetKvr, "an older backup\r\n");
    auto before = Snapshot(m);
    before.erase("c/NETWARE/NET.KVR");

    m.Script("press 8303\n");
    // 100 blocks are 50 or 100 KiB, depending on the shell; NET.CFG is over 200 KiB.
    auto r = m.Run({"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" run -- kvsecu", kvtest::BinDir() + "/kvhost"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate}, 1));
    EXPECT_EQ(Snapshot(m), before);
  }
}

// A panel the library lacks (the code field's): the Help Manager's error reaches the dialog,
// which says so and stays open. With the focus on the Help button (Tab, Tab) the dialog's own
// panel is shown.
TEST_F(SecuTest, HelpErrorIsShownAndTheDialogGoesOn) {
  NetCfg(Section(kCodeB, "encr"));
  m.Write("C:\\INSTTEMP.KVR\\KVRIHPLB.HLP", "KVHLP 1\n:panel 8300 Security\nThe security dialog.\n");
  auto r = Run("key f1\nkey tab\nkey tab\nkey f1\npress 8304\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Summary(r.events), Opened({Box(16448, "Installation Error", "Help error!"), "help 8300"}, 1));
}

// The help library on no drive: the dialog says so and works without help. The library on
// drive D (and none on C) is found there.
TEST_F(SecuTest, HelpLibrarySearchedOverTheDrives) {
  const std::string library = m.Read("C:\\INSTTEMP.KVR\\KVRIHPLB.HLP");
  Remove("C:\\INSTTEMP.KVR\\KVRIHPLB.HLP");
  NetCfg(Section(kCodeB, "encr"));
  auto r = Run("key f1\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Summary(r.events),
            Opened({Box(16448, "Installation Error", "Help facility creation failed!"), kInfoUpdate}, 0));

  m.Drive('d');
  m.Write("D:\\INSTTEMP.KVR\\KVRIHPLB.HLP", library);
  r = Run("key f1\npress 8304\n");
  EXPECT_EQ(Summary(r.events), Opened({"help 8301"}, 1));
}

// Started without a host: no owner window, so nothing is posted; the result is still 1.
TEST_F(SecuTest, WithoutOwnerWindowNothingIsPosted) {
  NetCfg(Section(kCodeB, "encr"));
  m.Script("press 8304\n");
  auto r = m.Run({"kvsecu"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Summary(r.events), Events({"focus 8301", "dialog 8300", "dismiss 8300 1"}));
}

// Presentation Manager that cannot be brought up, or a boot drive that cannot be queried:
// nothing shown, nothing posted, nothing written, result 1.
TEST_F(SecuTest, FrameSetUpFailures) {
  NetCfg(Section(kCodeB, "encr"));
  const auto before = Snapshot(m);
  for (const auto& [name, value] : {std::pair{"OS2_PM", "none"}, std::pair{"OS2_BOOTDRIVE", "CD"}}) {
    SCOPED_TRACE(name);
    m.Env(name, value);
    auto r = Run("press 8303\n");
    m.Unenv(name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Events{});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(m), before);
  }
}

}  // namespace
}  // namespace secutest

// kvsecu end to end: kvhost starts it on a private machine, the headless back end plays the
// user's actions, and the transcript and the files on disk are compared byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"

namespace kvsecu_test {
namespace {

const std::string kWarnForm =
    Box(16416, "Installation Warning",
        "Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F).");
const std::string kWarnWrong =
    Box(16416, "Installation Warning", "Workstation Security Code is incorrect. Please check and try again.");

unsigned Mode(const std::string& host) {
  struct stat st{};
  ::stat(host.c_str(), &st);
  return st.st_mode & 07777;
}

// kvsoft's new section: the placeholder code and "none". The field is empty, the box checked;
// OK on the empty field warns, a typed code is written with "encr".
TEST_F(SecuTest, PlaceholderSectionAsksForTheCode) {
  const std::string before = Section(kPlaceholder, "none");
  NetCfg(before, 0640);
  auto r = Run("press 8303\ntype 8301 " + kCodeA + "\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Summary(r.events), Opened({kWarnForm, "focus 8301", kInfoUpdate}, 0));
  EXPECT_EQ(r.out, "");  // nothing posted to the host

  const auto& shown = LastState(r.events, "dialog", 8300);
  EXPECT_EQ(shown["8301"].str, "");
  EXPECT_EQ(shown["8302"].num, 1);
  EXPECT_EQ(shown["8306"].str, "10005AABCDEF");
  EXPECT_EQ(shown["8309"].str, "DESK0042");

  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));
  EXPECT_EQ(m.Read(kNetKvr), Crlf(before));
  // The new file and the backup hold the code: they lose the group's permission of the
  // NET.CFG they replace.
  EXPECT_EQ(Mode(m.HostPath(kNetCfg)), 0600u);
  EXPECT_EQ(Mode(m.HostPath(kNetKvr)), 0600u);
}

// A stored code that passes the checksum is offered (masked); OK without typing keeps it. The
// box is checked only for "encr" exactly; what OK writes follows the box.
TEST_F(SecuTest, StoredCodeKeptWithoutTyping) {
  struct Case {
    std::string masking;
    int box;
    std::string written;
  };
  const Case cases[] = {{"encr", 1, "encr"}, {"auth", 0, "auth"}, {"Encr", 0, "auth"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masking);
    NetCfg(Section(kCodeB, c.masking));
    auto r = Run("press 8303\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate}, 0));
    const auto& shown = LastState(r.events, "dialog", 8300);
    EXPECT_EQ(shown["8301"].str, std::string(18, '*'));
    EXPECT_EQ(shown["8302"].num, c.box);
    EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, c.written)));
  }
}

// Codes that OK refuses: the dialog stays open with the focus on the field; Cancel then changes
// nothing.
TEST_F(SecuTest, RefusedCodesWarnAndKeepTheDialogOpen) {
  struct Case {
    std::string typed;
    std::string warning;
  };
  const Case cases[] = {
      {"0123456789ABCDEFB", kWarnForm},     // 17 digits
      {"0123456789ABCDEFG1", kWarnForm},    // a G
      {"0123456789ABCDEF 1", kWarnForm},    // a blank
      {"0123456789ABCDEFB2", kWarnWrong},   // wrong check digits
      {"1123456789ABCDEFB1", kWarnWrong},   // a digit of the code changed
  };
  NetCfg(Section(kPlaceholder, "none"));
  const auto before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto r = Run("type 8301 " + c.typed + "\npress 8303\npress 8304\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Opened({c.warning, "focus 8301"}, 1));
    EXPECT_EQ(Snapshot(), before);
  }
}

// Codes that OK accepts are written as typed (never upper-cased), with the box's masking.
TEST_F(SecuTest, AcceptedCodesWrittenAsTyped) {
  struct Case {
    std::string typed;
    std::string box;
    std::string masking;
  };
  const Case cases[] = {
      {"0123456789abcdefb1", "on", "encr"},   // lower case stays lower case
      {"0123456789ABCDEFb1", "on", "encr"},   // check digits compared without regard to case
      {kCodeB, "off", "auth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NetCfg(Section(kPlaceholder, "none"));
    auto r = Run("type 8301 " + c.typed + "\ncheck 8302 " + c.box + "\npress 8303\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate}, 0));
    EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(c.typed, c.masking)));
  }
}

// A typed code replaces a stored one; the field takes 18 characters at most.
TEST_F(SecuTest, TypedCodeReplacesTheStoredOne) {
  NetCfg(Section(kCodeB, "encr"));
  auto r = Run("type 8301 " + kCodeA + "FFFF\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));
}

TEST_F(SecuTest, OldNetKvrIsReplaced) {
  const std::string before = Section(kCodeB, "encr");
  NetCfg(before);
  m.Write(kNetKvr, "an older backup\r\n");
  auto r = Run("press 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetKvr), Crlf(before));
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "encr")));
}

// NET.KVR in the way: a read-only file cannot be removed; a folder is no file that can be
// opened, so it is not removed and the backup cannot take its name. NET.CFG stays untouched.
TEST_F(SecuTest, NetKvrInTheWayStopsBeforeAnythingChanges) {
  struct Case {
    std::string name;
    bool folder;
    std::string message;
  };
  const Case cases[] = {
      {"read-only NET.KVR", false, "Fatal Error: NET.KVR cannot be removed."},
      {"NET.KVR is a folder", true, "Fatal Error: NET.CFG cannot be renamed to NET.KVR."},
  };
  NetCfg(Section(kCodeB, "encr"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove(kNetKvr);
    if (c.folder) {
      std::filesystem::create_directories(m.HostPath(kNetKvr));
    } else {
      m.Write(kNetKvr, "an older backup\r\n", 0444);
    }
    const auto before = Snapshot();
    auto r = Run("press 8303\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate, Box(16448, "Installation Error", c.message)}, 1));
    EXPECT_EQ(Snapshot(), before);
  }
}

// A read-only NET.CFG is updated as the exit always did when it renamed it away; the new file
// keeps the read-only attribute of the one it replaces, for its owner alone.
TEST_F(SecuTest, ReadOnlyNetCfgIsUpdated) {
  const std::string before = Section(kCodeB, "encr");
  NetCfg(before, 0444);
  auto r = Run("check 8302 off\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "auth")));
  EXPECT_EQ(m.Read(kNetKvr), Crlf(before));
  EXPECT_EQ(Mode(m.HostPath(kNetCfg)), 0400u);
}

TEST_F(SecuTest, CancelEscAndCloseChangeNothing) {
  NetCfg(Section(kCodeB, "encr"));
  m.Write(kNetKvr, "an older backup\r\n");
  const auto before = Snapshot();
  for (const char* script : {"type 8301 0123\npress 8304\n", "check 8302 off\nkey esc\n", "close\n", ""}) {
    SCOPED_TRACE(script);
    auto r = Run(script);
    EXPECT_EQ(r.status, 1);
    Events expected = Opened({}, 1);
    if (*script == '\0') expected.insert(expected.begin() + 2, "script-end");
    EXPECT_EQ(Summary(r.events), expected);
    EXPECT_EQ(r.out, "posted: msg=32 mp1=602 mp2=0\n");  // what the host received
    EXPECT_EQ(Snapshot(), before);
  }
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
      {"no record of the country", kvtest::FrequencyFile({{49, 2, 1, 13, 2}}), 0644},
      {"shorter than its header", std::string(79, '\0'), 0644},
      {"read-only", kvtest::FrequencyFile({{1, 3, 1, 11, 11}}), 0444},
  };
  NetCfg(Section(kCodeB, "encr"));
  m.Drive('d');
  m.Write("D:\\KVRADFYL.DAT", kvtest::FrequencyFile({{1, 3, 1, 11, 11}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove("A:\\KVRADFYL.DAT");
    if (c.bytes != "-") m.Write("A:\\KVRADFYL.DAT", c.bytes, c.mode);
    const auto before = Snapshot();
    auto r = Run("press 8303\n", {"QIPISESSION=D"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Opened({kFatal}, 1));
    EXPECT_EQ(Snapshot(), before);
  }
}

// A write that fails (the file-size limit of the process is below NET.CFG's size) leaves the
// previous NET.CFG whole, with its mode, the old NET.KVR as it was (the exit used to remove it
// first), and no other file behind.
TEST_F(SecuTest, FailedWritePutsNetCfgBack) {
  std::string big = Section(kCodeB, "encr");
  for (int i = 0; i < 3000; ++i) big += "  ; a long comment that makes NET.CFG larger than the limit of the run\n";
  for (unsigned mode : {0640u, 0444u}) {  // a read-only NET.CFG goes the rename way
    SCOPED_TRACE(mode);
    NetCfg(big, mode);
    m.Write(kNetKvr, "an older backup\r\n");
    const auto before = Snapshot();

    m.Script("press 8303\n");
    // 100 blocks are 50 or 100 KiB, depending on the shell; NET.CFG is over 200 KiB.
    auto r = m.Run({"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" run -- kvsecu", kvtest::BinDir() + "/kvhost"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Summary(r.events), Opened({kInfoUpdate}, 1));
    EXPECT_EQ(Snapshot(), before);
  }
}

// A NET.KVR that is a symbolic link is replaced by the backup, a regular file; the file it
// pointed to is never written.
TEST_F(SecuTest, NetKvrSymbolicLinkIsReplacedNotFollowed) {
  const std::string before = Section(kCodeB, "encr");
  NetCfg(before);
  m.Write("C:\\VICTIM.TXT", "not yours\r\n", 0640);
  ASSERT_EQ(::symlink(m.HostPath("C:\\VICTIM.TXT").c_str(), m.HostPath(kNetKvr).c_str()), 0);
  auto r = Run("press 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read("C:\\VICTIM.TXT"), "not yours\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink(m.HostPath(kNetKvr)));
  EXPECT_EQ(m.Read(kNetKvr), Crlf(before));
}

}  // namespace
}  // namespace kvsecu_test

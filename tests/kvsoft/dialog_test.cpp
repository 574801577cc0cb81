// kvsoft's dialog 7100 played through the host and the script back end: what the user sees
// (the transcript's events) and what ends up on disk, byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsoft_machine.h"

namespace kvsoft_test {
namespace {

using kvtest::Crlf;
using kvtest::LastState;
using Lines = std::vector<std::string>;

const char kLinkSupport[] = "Link support\n  buffers 15 4210\n\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The section of a new NET.CFG as kvsoft writes it for the typical entries.
std::string NewSection(const std::string& header, const std::string& country,
                       const std::string& mobility, const std::string& laa) {
  std::string s = header + "\n"
                  " network_id      SALES01\n"
                  " country_code    " + country + "\n"
                  " station_name    DESK0042\n"
                  " encoded_name    000000000000000000\n"
                  " compression     yes\n"
                  " data_masking    none\n"
                  " mobility        " + mobility + "\n";
  if (!laa.empty()) s += " node address    " + laa + "\n";
  return s;
}

const char kTypeNames[] = "type 7106 SALES01\ntype 7107 DESK0042\n";

TEST(KvsoftDialog, ExistingSectionIsShownAndRewrittenInPlace) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  const std::string before = m.NetCfg();

  auto r = m.Soft("type 7106 MKTG0001\n"
                  "check 7101 off\n"
                  "select 7108 Germany\n"
                  "select 7116 OS/2 Ethernet bridged\n"
                  "press 7102\n");

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 0"}));
  // TokenRing and Low_Sensitivity reach the dialog as the names it offers, as the texts of
  // the lists (no item is selected by setting a text).
  EXPECT_EQ(DialogLine(LastState(r.events, "dialog", 7100)),
            "7106=SALES01|7107=DESK0042|7108=France(0)|7101=1|7116=Others(-1)"
            "|7119=Low sensitivity(-1)|7117=40000000AB01");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.KVR"), before);
  // NET.CFG holds the security code that the security exit wrote: the new file and the backup
  // lose their group and other permissions (the file was 0644).
  struct stat st;
  ASSERT_EQ(::stat(m.HostPath("C:\\NETWARE\\NET.KVR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(m.HostPath("C:\\NETWARE\\NET.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Every line stays where it was; the security code and data masking are those read.
  EXPECT_EQ(m.NetCfg(), Crlf("Link Support\n"
                             "  Buffers 8 1500\n"
                             "\n"
                             "Link Driver KVRADETH\n"
                             " network_id      MKTG0001\n"
                             " country_code    49 3 1 13 3\n"
                             " station_name    DESK0042\n"
                             " encoded_name    " + std::string(kCode) + "\n"
                             " compression     no\n"
                             " data_masking    encr\n"
                             " mobility        Low_Sensitivity\n"
                             " node address    40000000AB01\n"
                             "\n"
                             "Protocol IPX\n"
                             "  Bind KVRAD\n"));
}

TEST(KvsoftDialog, CreatedNetCfgStartsFromCountryOneAndPlaceholders) {
  SoftMachine m;  // LSL.SYS in C:\NETWARE, no NET.CFG beside it
  auto r = m.Soft(std::string(kTypeNames) + "select 7116 OS/2 Ethernet bridged\npress 7102\n", {},
                  /*pool_dump=*/true);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Events(r), (Lines{InfoBox(kWillCreate), "dialog 7100", "dismiss 7100 0"}));
  EXPECT_EQ(DialogLine(LastState(r.events, "dialog", 7100)),
            "7106=|7107=|7108=United States(1)|7101=1|7116=(-1)|7119=(-1)|7117=");
  EXPECT_NE(r.out.find("NETCFGDIR=C:\\NETWARE\n"), std::string::npos) << r.out;
  EXPECT_FALSE(m.HasNetKvr());
  EXPECT_EQ(m.NetCfg(), Crlf(kLinkSupport + NewSection("Link Driver KVRADETH", "1 1 1 11 0",
                                                       "Low_Sensitivity", "")));
  // The file may come to hold the security code: only its owner may read it.
  struct stat st;
  ASSERT_EQ(::stat(m.HostPath("C:\\NETWARE\\NET.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KvsoftDialog, NewSectionGoesOnTopAndLinkSupportOnlyWhereMissing) {
  struct Case {
    const char* name;
    std::string before;  // NET.CFG without an adapter section
    std::string after;
  } cases[] = {
      {"no Link support line", "Protocol IPX\n  Bind KVRAD\n",
       kLinkSupport + NewSection("Link Driver KVRAD", "1 1 1 11 0", "Off", "40000000AB01") +
           "Protocol IPX\n  Bind KVRAD\n"},
      {"Link support in another case", "Protocol IPX\nlINK sUPPORT\n  Buffers 8 1500\n",
       NewSection("Link Driver KVRAD", "1 1 1 11 0", "Off", "40000000AB01") +
           "Protocol IPX\nlINK sUPPORT\n  Buffers 8 1500\n"},
      {"indented Link support", "  Link Support\n",
       kLinkSupport + NewSection("Link Driver KVRAD", "1 1 1 11 0", "Off", "40000000AB01") +
           "  Link Support\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;
    m.NetCfg(c.before);
    // A first OK with the empty names of a NET.CFG without section warns and keeps the dialog
    // open; the LAA typed in lower case is stored in upper case.
    auto r = m.Soft("press 7102\n" + std::string(kTypeNames) +
                    "select 7108 United States\nselect 7116 Others\ntype 7117 40000000ab01\n"
                    "press 7102\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Events(r),
              (Lines{"dialog 7100",
                     WarningBox("Network Name must be 5 to 8 alphanumeric characters without space."),
                     "focus 7106", InfoBox(kWillUpdate), "dismiss 7100 0"}));
    EXPECT_EQ(DialogLine(LastState(r.events, "dialog", 7100)),
              "7106=|7107=|7108=(-1)|7101=1|7116=(-1)|7119=(-1)|7117=");
    EXPECT_EQ(m.Read("C:\\NETWARE\\NET.KVR"), Crlf(c.before));
    EXPECT_EQ(m.NetCfg(), Crlf(c.after));
  }
}

TEST(KvsoftDialog, MobilityFollowsTheBaseType) {
  // Each row starts from the other base type, so that the pick changes the text.
  struct Case {
    const char* base;
    const char* before;
    const char* after;
    const char* mobility;
  } cases[] = {
      {"Others", "Link Driver KVRADETH", "Link Driver KVRAD", "Off"},
      {"OS/2 Ethernet bridged", "Link Driver KVRAD", "Link Driver KVRADETH", "Low_Sensitivity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    SoftMachine m;
    std::string installed = Replaced(InstalledNetCfg(), "Low_Sensitivity", "High_Sensitivity");
    installed = Replaced(installed, "Link Driver KVRAD\n", std::string(c.before) + "\n");
    m.NetCfg(installed);
    auto r = m.Soft(std::string("select 7116 ") + c.base + "\npress 7102\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = Replaced(installed, std::string(c.before) + "\n", std::string(c.after) + "\n");
    EXPECT_EQ(m.NetCfg(), Crlf(Replaced(expected, "High_Sensitivity", c.mobility)));
  }
}

// Each check of OK, in order: the warning, the focus back on the field at fault, the dialog
// still open (the script then ends and the dialog is closed); nothing on disk changes.
TEST(KvsoftDialog, EachCheckWarnsAndFocusesTheFieldAtFault) {
  const std::string kNetwork = "Network Name must be 5 to 8 alphanumeric characters without space.";
  const std::string kStation =
      "Workstation Name must be 5 to 8 alphanumeric characters without space.";
  const std::string kLaa = "LAA parameter is not valid";
  struct Case {
    const char* name;
    std::string netcfg;
    std::string script;
    std::string text;
    unsigned style;
    unsigned focus;
  } cases[] = {
      {"network name of 4", InstalledNetCfg(), "type 7106 ABCD\n", kNetwork, 16416, 7106},
      {"network name with a blank", InstalledNetCfg(), "type 7106 AB CDE\n", kNetwork, 16416, 7106},
      {"network name with a dot", InstalledNetCfg(), "type 7106 ABC.DE\n", kNetwork, 16416, 7106},
      {"workstation name of 4", InstalledNetCfg(), "type 7107 WS12\n", kStation, 16416, 7107},
      {"workstation name with _", InstalledNetCfg(), "type 7107 WS_123\n", kStation, 16416, 7107},
      // A stored code with a leading zero matches no country: none is selected.
      {"country code 01", Replaced(InstalledNetCfg(), "country_code    33", "country_code    01"), "",
       "Country Type is mandatory.", 16416, 7108},
      {"no base type", "Protocol IPX\n", std::string(kTypeNames) + "select 7108 France\n",
       "Base type is a mandatory parameter", 16448, 7116},
      {"LAA of 11", InstalledNetCfg(), "type 7117 40000000AB0\n", kLaa, 16448, 7117},
      {"LAA with G", InstalledNetCfg(), "type 7117 40000000AB0G\n", kLaa, 16448, 7117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;
    m.NetCfg(c.netcfg);
    const std::string before = m.NetCfg();
    auto r = m.Soft(c.script + "press 7102\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Events(r), (Lines{"dialog 7100", WarningBox(c.text, c.style),
                                "focus " + std::to_string(c.focus), "script-end", "dismiss 7100 1",
                                "post 602 delivered"}));
    EXPECT_EQ(r.out, kPosted602);
    EXPECT_EQ(m.NetCfg(), before);
    EXPECT_FALSE(m.HasNetKvr());
  }
}

// Cancel, Esc and Close end with 1: a NET.CFG this run created is gone again, one that existed
// is untouched.
TEST(KvsoftDialog, CancelEscAndCloseLeaveTheDiskAsItWas) {
  for (const char* ending : {"press 7103", "key esc", "close"}) {
    for (bool existed : {true, false}) {
      SCOPED_TRACE(std::string(ending) + (existed ? ", NET.CFG existed" : ", NET.CFG created"));
      SoftMachine m;
      if (existed) m.NetCfg(InstalledNetCfg());
      const std::string before = m.NetCfg();
      auto r = m.Soft(std::string(kTypeNames) + ending + "\n");
      EXPECT_EQ(r.status, 1);
      Lines expected = {"dialog 7100", "dismiss 7100 1", "post 602 delivered"};
      if (!existed) expected.insert(expected.begin(), InfoBox(kWillCreate));
      EXPECT_EQ(Events(r), expected);
      EXPECT_EQ(r.out, kPosted602);
      EXPECT_EQ(m.HasNetCfg(), existed);
      EXPECT_EQ(m.NetCfg(), before);
      EXPECT_FALSE(m.HasNetKvr());
    }
  }
}

TEST(KvsoftDialog, UnreadableFrequencyFileIsFatalAndWritesNothing) {
  struct Case {
    const char* name;
    bool existed;
    void (*prepare)(SoftMachine&);
  } cases[] = {
      {"missing file, NET.CFG created", false, [](SoftMachine& m) {
         std::remove(m.HostPath("A:\\KVRADFYL.DAT").c_str());
       }},
      {"read-only file", true, [](SoftMachine& m) {
         m.Write("A:\\KVRADFYL.DAT", kvtest::FrequencyFile(FixtureFrequencies()), 0444);
       }},
      {"file shorter than its header", true, [](SoftMachine& m) {
         m.Write("A:\\KVRADFYL.DAT", std::string(40, 'x'));
       }},
      {"country not in the file", true, [](SoftMachine&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;
    if (c.existed) m.NetCfg(InstalledNetCfg());
    c.prepare(m);
    const std::string before = m.NetCfg();
    auto r = m.Soft(std::string(kTypeNames) + "select 7108 Switzerland\nselect 7116 Others\n"
                    "press 7102\n");
    EXPECT_EQ(r.status, 1);
    Lines expected = {"dialog 7100", ErrorBox(kNoFrequencies), "dismiss 7100 1",
                      "post 602 delivered"};
    if (!c.existed) expected.insert(expected.begin(), InfoBox(kWillCreate));
    EXPECT_EQ(Events(r), expected);
    EXPECT_EQ(m.HasNetCfg(), c.existed);
    EXPECT_EQ(m.NetCfg(), before);
    EXPECT_FALSE(m.HasNetKvr());
  }
}

// A section that cannot be read whole (here a network name of 4) leaves the record at its
// defaults; its lines are rewritten in place with the placeholder code, never with an empty
// code that the security exit would refuse.
TEST(KvsoftDialog, IncompleteSectionGetsThePlaceholderCode) {
  SoftMachine m;
  m.NetCfg(Replaced(InstalledNetCfg(), "SALES01", "SALE"));
  auto r = m.Soft(std::string(kTypeNames) +
                  "select 7108 France\nselect 7116 OS/2 Ethernet bridged\npress 7102\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the base type comes from the section's header.
  EXPECT_EQ(DialogLine(LastState(r.events, "dialog", 7100)),
            "7106=|7107=|7108=(-1)|7101=1|7116=Others(-1)|7119=(-1)|7117=");
  std::string expected = Replaced(InstalledNetCfg(), kCode, "000000000000000000");
  expected = Replaced(expected, "Link Driver KVRAD\n", "Link Driver KVRADETH\n");
  expected = Replaced(expected, "data_masking    encr", "data_masking    none");
  expected = Replaced(expected, " node address    40000000AB01\n", "");
  EXPECT_EQ(m.NetCfg(), Crlf(expected));
}

// A write that fails leaves the previous NET.CFG whole and ends with 1, without a message; the
// backup made for it goes again (there was no NET.KVR before).
// A header spelled with a tab or more blanks is the section's all the same: OK keeps the
// security code and data masking that the security exit wrote there.
TEST(KvsoftDialog, AHeaderSpelledWithOtherBlanksKeepsTheStoredCode) {
  for (const char* header : {"Link Driver\tKVRAD", "Link  Driver   KVRAD", "link driver\tkvrad"}) {
    SCOPED_TRACE(header);
    SoftMachine m;
    std::string text = InstalledNetCfg();
    text.replace(text.find("Link Driver KVRAD\n"), std::strlen("Link Driver KVRAD"), header);
    m.NetCfg(text);
    auto r = m.Soft("press 7102\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(m.NetCfg().find(" encoded_name    " + std::string(kCode) + "\r\n"), std::string::npos) << m.NetCfg();
    EXPECT_NE(m.NetCfg().find(" data_masking    encr\r\n"), std::string::npos) << m.NetCfg();
  }
}

// A NET.CFG whose lines end in a CR alone is one line to the text mode: its adapter header is
// none then (replacing it would replace every line after it too), and a new section goes on
// top of the file, which stays whole below it.
TEST(KvsoftDialog, ANetCfgOfCrLineEndsStaysWholeBelowTheNewSection) {
  SoftMachine m;
  // The adapter section first, as kvsoft writes it, the Link support block after it.
  std::string text = InstalledNetCfg();
  const std::string support = "Link Support\n  Buffers 8 1500\n\n";
  ASSERT_EQ(text.find(support), 0u);
  text = text.substr(support.size()) + support;
  for (char& c : text)
    if (c == '\n') c = '\r';
  m.Write("C:\\NETWARE\\NET.CFG", text);
  auto r = m.Soft(std::string(kTypeNames) + "select 7108 France\nselect 7116 Others\npress 7102\n");
  EXPECT_EQ(r.status, 0) << r.err << ::testing::PrintToString(Events(r));
  EXPECT_NE(m.NetCfg().find(text), std::string::npos) << m.NetCfg();
}

TEST(KvsoftDialog, FailedWriteKeepsThePreviousNetCfg) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg(), 0444);
  const std::string before = m.NetCfg();
  auto r = m.Soft("press 7102\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 1",
                              "post 602 delivered"}));
  EXPECT_EQ(m.NetCfg(), before);
  EXPECT_FALSE(m.HasNetKvr());
}

// kvsoft started by the host under a file-size limit (512-byte blocks), as on a full disk.
// The shell ignores SIGXFSZ so that a write over the limit fails instead of ending kvsoft.
kvtest::RunResult SoftWithFileSizeLimit(SoftMachine& m, int blocks, const std::string& script) {
  m.Script(script);
  return m.Host({}, {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\"",
                     kvtest::BinDir() + "/kvsoft"});
}

TEST(KvsoftDialog, FullDiskKeepsThePreviousNetCfg) {
  SoftMachine m;
  // 64 blocks hold the old file, and so its backup NET.KVR, but not the new one, which gains
  // the Link support block and the adapter section (more than 300 bytes). The older NET.KVR
  // stays.
  std::string old = "Protocol IPX\n";
  const std::string line = "; comment line of padding\n";
  while (Crlf(old + line).size() < 64 * 512 - 100) old += line;
  m.NetCfg(old);
  m.Write("C:\\NETWARE\\NET.KVR", "older backup\r\n");
  const std::string before = m.NetCfg();

  auto r = SoftWithFileSizeLimit(m, 64, std::string(kTypeNames) +
                                            "select 7108 France\nselect 7116 Others\npress 7102\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 1",
                              "post 602 delivered"}));
  EXPECT_EQ(m.NetCfg(), before);
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.KVR"), "older backup\r\n");
}

TEST(KvsoftDialog, FullDiskDeletesTheNetCfgItCreated) {
  SoftMachine m;
  // Nothing can grow: the empty NET.CFG is created, its content cannot be written. The
  // transcript cannot be written either; the files and the host's output tell the outcome.
  auto r = SoftWithFileSizeLimit(m, 0, std::string(kTypeNames) + "select 7116 Others\npress 7102\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, kPosted602);
  EXPECT_FALSE(m.HasNetCfg());
  EXPECT_FALSE(m.HasNetKvr());
}

// Without its backup the previous NET.CFG would be lost if the write then failed: the update
// stops with a message.
TEST(KvsoftDialog, BackupThatCannotBeWrittenStopsTheUpdate) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  m.Write("C:\\NETWARE\\NET.KVR", "older backup\r\n", 0444);
  const std::string before = m.NetCfg();
  auto r = m.Soft("type 7106 MKTG0001\npress 7102\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Events(r), (Lines{"dialog 7100", InfoBox(kWillUpdate),
                              ErrorBox("Fatal Error: NET.CFG cannot be copied to NET.KVR."),
                              "dismiss 7100 1", "post 602 delivered"}));
  EXPECT_EQ(m.NetCfg(), before);
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.KVR"), "older backup\r\n");
}

// A NET.KVR that is a symbolic link (planted by another user, say) is replaced by the backup, a
// regular file; the file it pointed to is never written.
TEST(KvsoftDialog, NetKvrSymbolicLinkIsReplacedNotFollowed) {
  SoftMachine m;
  m.NetCfg(InstalledNetCfg());
  const std::string before = m.NetCfg();
  m.Write("C:\\VICTIM.TXT", "not yours\r\n", 0640);
  ASSERT_EQ(::symlink(m.HostPath("C:\\VICTIM.TXT").c_str(), m.HostPath("C:\\NETWARE\\NET.KVR").c_str()), 0);
  auto r = m.Soft("press 7102\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read("C:\\VICTIM.TXT"), "not yours\r\n");
  struct stat st;
  ASSERT_EQ(::lstat(m.HostPath("C:\\NETWARE\\NET.KVR").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(m.Read("C:\\NETWARE\\NET.KVR"), before);
}

}  // namespace
}  // namespace kvsoft_test

// kvsecu's prerequisites: where NET.CFG is found, the reference files, the adapter section it
// requires, and the address file; the fatal cases end the dialog before it is shown.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"

namespace kvsecu_test {
namespace {

// The prerequisites stop the dialog before it is shown; 602 goes to the host.
TEST_F(SecuTest, PrerequisiteFailuresEndBeforeTheDialogShows) {
  const std::string kNoNetCfg =
      "The installation program can not find the NET.CFG file. Install Workstation Software for NetWare "
      "Base before installing Workstation Security for NetWare Base.";
  const std::string kNoSection =
      "The installation program can not find a full Wireless section in the NET.CFG. Install Workstation "
      "Software for NetWare Base before installing Workstation Security For NetWare Base.";
  struct Case {
    std::string name;
    std::string netcfg;              // NET.CFG in C:\NETWARE ("-" none)
    bool lsl;                        // LSL.SYS in C:\NETWARE
    std::vector<std::string> sets;   // host variables
    std::string countries;           // "-": no countries file
    std::string message;             // "" none
  };
  const std::string good = Crlf(Section(kCodeB, "encr"));
  std::string noStation = Section(kCodeB, "encr");
  noStation.erase(noStation.find(" station_name"), std::string(" station_name    DESK0042\n").size());
  const std::string tooLong = "QIPIFILEDIR=C:\\" + std::string(1024, 'D');
  const Case cases[] = {
      {"section without a workstation name", Crlf(noStation), true, {}, "", kNoSection},
      {"no adapter section", Crlf("Link support\n  buffers 15 4210\n"), true, {}, "", kNoSection},
      {"placeholder code with encr", Crlf(Section(kPlaceholder, "encr")), true, {}, "", kNoSection},
      {"unknown country", Crlf(Section(kCodeB, "encr", "44 1 1 1 1")), true, {}, "", kNoSection},
      {"NUL byte in NET.CFG", std::string("Link support\r\n\0\r\n", 18), true, {}, "",
       "Fatal Error: Syntax error found in NET.CFG."},
      {"LSL.SYS without NET.CFG", "-", true, {}, "", "Fatal Error: NET.CFG cannot be opened."},
      {"no LSL.SYS, no QIPIFILEDIR", good, false, {}, "", ""},
      {"no LSL.SYS, QIPIFILEDIR too long", good, false, {tooLong}, "", ""},
      {"no LSL.SYS, no NET.CFG in QIPIFILEDIR", good, false, {"QIPIFILEDIR=C:\\INSTTEMP.KVR\\"}, "", kNoNetCfg},
      {"countries file missing", good, true, {}, "-",
       "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory."},
      {"countries file malformed", good, true, {}, "1 US,United States\n2\n",
       "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory."},
      // A file without a country would make the country of a good section look unknown.
      {"countries file without a country", good, true, {}, "; countries of the test\n",
       "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove(kNetCfg);
    if (c.netcfg != "-") m.Write(kNetCfg, c.netcfg);
    Remove("C:\\NETWARE\\LSL.SYS");
    if (c.lsl) m.Write("C:\\NETWARE\\LSL.SYS", "LSL");
    Remove("A:\\KVRADCTY.DAT");
    if (c.countries != "-") m.Write("A:\\KVRADCTY.DAT", Crlf(c.countries.empty() ? kCountries : c.countries));
    const auto before = Snapshot();

    auto r = Run("", c.sets);
    EXPECT_EQ(r.status, 1);
    Events expected;
    if (!c.message.empty()) expected.push_back(Box(16448, "Installation Error", c.message));
    expected.push_back("dismiss 8300 1");
    expected.push_back("post 602 delivered");
    EXPECT_EQ(Summary(r.events), expected);
    EXPECT_EQ(Snapshot(), before);
  }
}

// The country on a countries file's last line is known whether or not the line has its line
// end: a section of that country opens the dialog in both cases.
TEST_F(SecuTest, LastCountryWithoutLineEndIsKnown) {
  NetCfg(Section(kCodeB, "encr", "49 3 1 13 3"));
  std::vector<std::string> seen[2];
  for (int ended = 0; ended < 2; ++ended) {
    SCOPED_TRACE(ended ? "with the line end" : "without the line end");
    m.Write("A:\\KVRADCTY.DAT", std::string("1 US,United States\r\n49 DE,Germany") + (ended ? "\r\n" : ""));
    auto r = Run("");
    EXPECT_EQ(r.status, 1);
    seen[ended] = Summary(r.events);
  }
  EXPECT_EQ(seen[0], (std::vector<std::string>{"focus 8301", "dialog 8300", "script-end", "dismiss 8300 1", "post 602 delivered"}));
  EXPECT_EQ(seen[0], seen[1]);
}

// Without LSL.SYS in the PATH, NET.CFG is taken from the host's file directory (one trailing
// backslash removed).
TEST_F(SecuTest, NetCfgFromTheHostsFileDirectory) {
  Remove("C:\\NETWARE\\LSL.SYS");
  NetCfg(Section(kPlaceholder, "none"));
  auto r = Run("type 8301 " + kCodeA + "\npress 8303\n", {"QIPIFILEDIR=c:\\netware\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));
}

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
  m.Write("D:\\KVRADFYL.DAT", kvtest::FrequencyFile({{1, 9, 9, 9, 0}}));
  NetCfg(Section(kCodeB, "encr"));
  auto r = Run("press 8303\n", {"QIPISESSION=D"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeB, "encr")));
}

}  // namespace
}  // namespace kvsecu_test

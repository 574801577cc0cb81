// kvsoft's prerequisites: where NET.CFG is found or created, the reference files of the session
// drive, and the fatal cases that end the dialog before it is shown.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsoft_machine.h"

namespace kvsoft_test {
namespace {

using kvtest::Crlf;
using kvtest::LastState;
using Lines = std::vector<std::string>;

const char kCompleteOk[] =
    "type 7106 SALES01\ntype 7107 DESK0042\nselect 7108 Germany\nselect 7116 Others\npress 7102\n";

void NoNetwareOnPath(SoftMachine& m) { m.Write("C:\\CONFIG.SYS", Crlf("SET PATH=C:\\OS2\n")); }

TEST(KvsoftPrereq, FatalCasesEndTheDialogBeforeItIsShown) {
  struct Case {
    const char* name;
    void (*prepare)(SoftMachine&);
    std::vector<std::string> sets;
    Lines boxes;
    bool netcfg_after;  // NET.CFG on disk after the run
    bool published;     // NETCFGDIR=C:\NETWARE in the pool
  } cases[] = {
      {"no LSL.SYS and no QIPIFILEDIR", NoNetwareOnPath, {}, {ErrorBox(kCannotCreate)}, false, false},
      {"QIPIFILEDIR too long", NoNetwareOnPath, {"QIPIFILEDIR=C:\\" + std::string(1100, 'A')},
       {ErrorBox(kCannotCreate)}, false, false},
      {"NET.CFG is a folder",
       [](SoftMachine& m) { ::mkdir(m.HostPath("C:\\NETWARE\\NET.CFG").c_str(), 0755); }, {},
       {ErrorBox("Fatal Error: NET.CFG cannot be opened.")}, true, true},
      {"NET.CFG holding a NUL byte",
       [](SoftMachine& m) { m.Write("C:\\NETWARE\\NET.CFG", std::string("Link Support\r\n\0\r\n", 17)); },
       {}, {ErrorBox("Fatal Error: Syntax error found in NET.CFG.")}, true, true},
      {"malformed countries file",
       [](SoftMachine& m) {
         m.NetCfg(InstalledNetCfg());
         m.Write("A:\\KVRADCTY.DAT", "33 FR,France\r\n1A US,United States\r\n");
       },
       {}, {ErrorBox(kNoCountries)}, true, true},
      // Holding no country: the dialog would offer an empty list.
      {"countries file without a country",
       [](SoftMachine& m) {
         m.NetCfg(InstalledNetCfg());
         m.Write("A:\\KVRADCTY.DAT", "; Countries of the test machine: code, two-letter name, display name\r\n");
       },
       {}, {ErrorBox(kNoCountries)}, true, true},
      // The NET.CFG just created stays.
      {"no countries file after NET.CFG was created",
       [](SoftMachine& m) { std::remove(m.HostPath("A:\\KVRADCTY.DAT").c_str()); }, {},
       {InfoBox(kWillCreate), ErrorBox(kNoCountries)}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;
    c.prepare(m);
    auto r = m.Host(c.sets, {"kvsoft"}, /*pool_dump=*/true);
    EXPECT_EQ(r.status, 1);
    Lines expected = c.boxes;
    expected.push_back("dismiss 7100 1");
    expected.push_back("post 602 delivered");
    EXPECT_EQ(Events(r), expected);
    EXPECT_NE(r.out.find(kPosted602), std::string::npos) << r.out;
    EXPECT_EQ(m.HasNetCfg(), c.netcfg_after);
    EXPECT_EQ(r.out.find("NETCFGDIR=C:\\NETWARE\n") != std::string::npos, c.published) << r.out;
  }
}

// A countries file whose last line has no line end, as many editors write it, lists the same
// countries as with it.
TEST(KvsoftPrereq, LastCountryWithoutLineEndIsListed) {
  std::string items[2];
  for (int ended = 0; ended < 2; ++ended) {
    SCOPED_TRACE(ended ? "with the line end" : "without the line end");
    SoftMachine m;
    m.NetCfg(InstalledNetCfg());
    m.Write("A:\\KVRADCTY.DAT", std::string("; Countries\r\n33 FR,France\r\n1 US,United States") +
                                     (ended ? "\r\n" : ""));
    auto r = m.Soft("");
    EXPECT_EQ(Events(r), (Lines{"dialog 7100", "script-end", "dismiss 7100 1", "post 602 delivered"}));
    items[ended] = LastState(r.events, "dialog", 7100)["7108"]["items"].Dump();
  }
  EXPECT_EQ(items[0], "[\"France\",\"United States\"]");
  EXPECT_EQ(items[0], items[1]);
}

// Without LSL.SYS on the PATH, NET.CFG belongs in the host's file directory, taken without
// its trailing backslash.
TEST(KvsoftPrereq, HostFileDirectoryWhenConfigSysLeadsNowhere) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "NET.CFG there" : "NET.CFG created");
    SoftMachine m;
    NoNetwareOnPath(m);
    if (existed) m.Write("C:\\KVR\\NET.CFG", Crlf(InstalledNetCfg()));
    else m.Write("C:\\KVR\\README", "");
    m.Script(kCompleteOk);
    auto r = m.Host({"QIPIFILEDIR=C:\\KVR\\"}, {"kvsoft"}, /*pool_dump=*/true);
    EXPECT_EQ(r.status, 0) << r.err;
    Lines expected = existed ? Lines{"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 0"}
                             : Lines{InfoBox(kWillCreate), "dialog 7100", "dismiss 7100 0"};
    EXPECT_EQ(Events(r), expected);
    EXPECT_NE(r.out.find("NETCFGDIR=C:\\KVR\n"), std::string::npos) << r.out;
    EXPECT_EQ(m.Exists("C:\\KVR\\NET.KVR"), existed);
    EXPECT_NE(m.Read("C:\\KVR\\NET.CFG").find("\r\n network_id      SALES01\r\n"), std::string::npos);
  }
}

// The countries file is read from the session drive in the prerequisites, the frequency file
// from the same drive on OK; without QIPISESSION both come from drive A.
TEST(KvsoftPrereq, ReferenceFilesComeFromTheSessionDrive) {
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    const char* countries_on;    // drives that hold KVRADCTY.DAT
    const char* frequencies_on;  // drives that hold KVRADFYL.DAT
    Lines events;
  } cases[] = {
      {"no session: drive A", {}, "A", "A", {"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 0"}},
      {"session D", {"QIPISESSION=D"}, "D", "D", {"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 0"}},
      {"session DE: its first letter", {"QIPISESSION=DE"}, "D", "D",
       {"dialog 7100", InfoBox(kWillUpdate), "dismiss 7100 0"}},
      {"session D, files on A", {"QIPISESSION=D"}, "A", "A",
       {ErrorBox(kNoCountries), "dismiss 7100 1", "post 602 delivered"}},
      {"session D, frequencies on A", {"QIPISESSION=D"}, "D", "A",
       {"dialog 7100", ErrorBox(kNoFrequencies), "dismiss 7100 1", "post 602 delivered"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoftMachine m;
    std::remove(m.HostPath("A:\\KVRADCTY.DAT").c_str());
    std::remove(m.HostPath("A:\\KVRADFYL.DAT").c_str());
    for (const char* d = c.countries_on; *d; ++d) m.Write(std::string(1, *d) + ":\\KVRADCTY.DAT", Crlf(kCountries));
    for (const char* d = c.frequencies_on; *d; ++d) {
      m.Write(std::string(1, *d) + ":\\KVRADFYL.DAT", kvtest::FrequencyFile(FixtureFrequencies()));
    }
    m.NetCfg(InstalledNetCfg());
    auto r = m.Soft(kCompleteOk, c.sets);
    EXPECT_EQ(Events(r), c.events);
  }
}

}  // namespace
}  // namespace kvsoft_test

#include "record/view_changes.h"

#include <gtest/gtest.h>

#include "record/view_fixture.h"

namespace kvhost {
namespace {

std::vector<std::string> Lines(const std::vector<ViewChange>& changes) {
  std::vector<std::string> out;
  for (const ViewChange& c : changes)
    out.push_back(std::string(KindName(c.kind)) + (c.folder ? " folder " : " ") + c.Os2Name());
  return out;
}

TEST(ViewChanges, WhatTheUpperFoldersHoldInTheOrderOfTheApply) {
  ViewFixture f;
  f.Real("CONFIG.SYS", "SET PATH=C:\\NETWARE\r\n");
  f.Real("NETWARE/NET.CFG", "old\r\n");
  f.Real("NETWARE/SAME.TXT", "same\r\n");
  f.Real("NETWARE/MODE.TXT", "mode\r\n", 0644);
  f.Real("INSTTEMP.KVR/KVRDEL.LST", "list");
  f.Real("OLD/Y", "y");
  f.Real("OLD/Z/W", "w");

  // Written in this order: NET.KVR, then NET.CFG; a new folder with a file.
  f.Upper("NETWARE/NET.KVR", "old\r\n");
  f.Upper("NETWARE/NET.CFG", "new\r\n");
  f.Upper("NETWARE/SAME.TXT", "same\r\n");  // copied up, left as it was
  f.Upper("NETWARE/MODE.TXT", "mode\r\n", 0600);
  f.Upper("KOVRAD/SUB/NEW.DAT", "n");
  f.Upper("NETWARE/.NET.CFG.tmp-0123456789abcdef", "a replacement under way");
  // The dialog exits' backup under its own name, left when its removal failed: a step of
  // theirs, never a file of the installation; one that a killed run left on the drive, which
  // the view removed, goes.
  f.Upper("NETWARE/.NET.KVR.new", "the backup before it became NET.KVR");
  f.Upper("KOVRAD/.net.kvr.NEW", "spelt otherwise");
  f.Real("INSTTEMP.KVR/.NET.KVR.new", "left by a killed run");
  f.Deleted("INSTTEMP.KVR/.NET.KVR.new");
  f.Deleted("INSTTEMP.KVR/KVRDEL.LST");
  f.Deleted("INSTTEMP.KVR/NEVER.THERE");  // a marker for a name the drive lacks: nothing
  f.Deleted("OLD");  // a folder, deleted once it was empty: what it held went first
  f.Deleted("NETWARE/NET.CFG");  // made again afterwards: the upper file governs

  std::vector<ViewChange> changes;
  std::string error;
  ASSERT_TRUE(ReadViewChanges(f.view, f.Drives(), changes, error)) << error;
  EXPECT_EQ(Lines(changes), (std::vector<std::string>{
                                "created folder C:\\KOVRAD",
                                "created folder C:\\KOVRAD\\SUB",
                                "created C:\\NETWARE\\NET.KVR",
                                "changed C:\\NETWARE\\NET.CFG",
                                "changed C:\\NETWARE\\MODE.TXT",
                                "created C:\\KOVRAD\\SUB\\NEW.DAT",
                                "deleted C:\\INSTTEMP.KVR\\.NET.KVR.new",
                                "deleted C:\\INSTTEMP.KVR\\KVRDEL.LST",
                                "deleted C:\\OLD\\Y",
                                "deleted C:\\OLD\\Z\\W",
                                "deleted folder C:\\OLD\\Z",
                                "deleted folder C:\\OLD",
                            }));
  EXPECT_EQ(changes[3].real, f.drive + "/NETWARE/NET.CFG");
  EXPECT_EQ(changes[3].upper, f.view + "/c/NETWARE/NET.CFG");
}

TEST(ViewChanges, AViewThatWroteNothingChangesNothing) {
  ViewFixture f;
  f.Real("NET.CFG", "x");
  std::vector<ViewChange> changes;
  std::string error;
  ASSERT_TRUE(ReadViewChanges(f.view, f.Drives(), changes, error)) << error;
  EXPECT_TRUE(changes.empty());
}

TEST(ViewChanges, AFileWhereTheDriveHasAFolderIsRefused) {
  ViewFixture f;
  f.Real("NETWARE/LSL.SYS", "driver");
  f.Upper("NETWARE", "a file");
  std::vector<ViewChange> changes;
  std::string error;
  EXPECT_FALSE(ReadViewChanges(f.view, f.Drives(), changes, error));
  EXPECT_NE(error.find("C:\\NETWARE"), std::string::npos) << error;
}

TEST(ViewJournal, FirstLineOfEachFileCounts) {
  ViewFixture f;
  const char* id = "64769 1234 10 1700000000000000000 1700000000000000001";
  f.Write(f.view + "/journal",
          std::string("c\tNETWARE/NET.CFG\t") + id + "\n"
          "c\tNETWARE/NET.CFG\tabsent\n"
          "C\tNETWARE/NET.KVR\tabsent\n"
          "c\tODD%25NAME%09X\t1 2 3 4 5\n"
          "c\tCUT\t1 2",  // the last write cut short
          0600);
  ViewJournal j;
  std::string error;
  ASSERT_TRUE(j.Read(f.view + "/journal", error)) << error;
  EXPECT_EQ(j.FirstSeen('C', "NETWARE/NET.CFG"), id);
  EXPECT_EQ(j.FirstSeen('c', "netware/net.cfg"), id);  // without regard to case when no exact match
  EXPECT_EQ(j.FirstSeen('C', "NETWARE/NET.KVR"), "absent");
  EXPECT_EQ(j.FirstSeen('C', "ODD%NAME\tX"), "1 2 3 4 5");
  EXPECT_EQ(j.FirstSeen('C', "CUT"), "");
  EXPECT_EQ(j.FirstSeen('D', "NETWARE/NET.CFG"), "");
}

TEST(ViewJournal, DamagedLinesAreNamed) {
  struct Case {
    const char* line;
  };
  const Case cases[] = {
      {"c NET.CFG absent\n"},              // no tabs
      {"cc\tNET.CFG\tabsent\n"},           // no drive letter
      {"c\tNET.CFG\t1 2 3 4\n"},           // four numbers
      {"c\tNET.CFG\t1 2 3 4 x\n"},         // not a number
      {"c\tNET%2.CFG\tabsent\n"},          // a broken escape
      {"c\tNET.CFG\tabsent \n"},           // a trailing blank
  };
  for (const Case& c : cases) {
    ViewFixture f;
    f.Write(f.view + "/journal", std::string("c\tCONFIG.SYS\tabsent\n") + c.line, 0600);
    ViewJournal j;
    std::string error;
    EXPECT_FALSE(j.Read(f.view + "/journal", error)) << c.line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << c.line << error;
  }
}

TEST(ViewJournal, NamesRoundTrip) {
  std::string name = "A\x01%B\x7f\tC";
  std::string back;
  ASSERT_TRUE(UnescapeName(EscapeName(name), back));
  EXPECT_EQ(back, name);
  EXPECT_EQ(EscapeName("100%\n"), "100%25%0A");
}

}  // namespace
}  // namespace kvhost

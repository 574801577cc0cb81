/*
 * Feeds small profile texts to ParseProfile and checks the Profile it fills or the error it gives.
 * The second argument is the folder that relative host paths are joined to, and "" is passed where
 * the resulting paths are not checked. Errors are compared in full, so rewording a message in the
 * parser means changing the table of faults here too. The last test reads the shipped example from
 * disk, found through KV_SOURCE_DIR, while the others take their text from literals.
 */
#include "host/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvhost {
namespace {

TEST(Profile, FullExample) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile(
      "# office rollout\n"
      "root drives\n"
      "drive a: /media/floppy   # the installation source\n"
      "bootdrive c\n"
      "set QIPIFILEDIR=C:\\KOVRAD\\\n"
      "set \"GREETING=two words\"\n"
      "exit search\n"
      "exit kvsoft\n"
      "exit kvdel C:\\INSTTEMP.KVR \"C:\\INSTTEMP.KVR\\DEL LIST.LST\"\r\n"
      "answers kvsoft answers/kvsoft.txt\n",
      "/etc/kv", p, err))
      << err;
  // The relative "drives" is joined to the profile's folder, the second argument.
  EXPECT_EQ(p.root, "/etc/kv/drives");
  // The letter was written "a:", but the key is the bare capital 'A'. The blanks and the # comment
  // after the folder are not part of the value.
  EXPECT_EQ(p.drives.at('A'), "/media/floppy");
  EXPECT_EQ(p.bootdrive, 'C');
  // ASSERT and not EXPECT: with fewer entries the indexing below would read past the end, so the
  // test has to stop here.
  ASSERT_EQ(p.vars.size(), 2u);
  // The backslash before the line end belongs to the value: it neither escapes anything nor joins
  // the next line.
  EXPECT_EQ(p.vars[0].second, "C:\\KOVRAD\\");
  EXPECT_EQ(p.vars[1].second, "two words");
  ASSERT_EQ(p.exits.size(), 3u);
  // The quotes keep the blank inside one argument. This line of the profile ends in CR LF, and the
  // CR must not stick to the name.
  EXPECT_EQ(p.exits[2].args[1], "C:\\INSTTEMP.KVR\\DEL LIST.LST");
  // Lines count from 1 and comment lines count too: the # line is 1, so "exit kvdel" is 9.
  EXPECT_EQ(p.exits[2].line, 9);
  EXPECT_EQ(p.answers.at("kvsoft"), "/etc/kv/answers/kvsoft.txt");
}

TEST(Profile, LayTakesOs2NamesAndHostPaths) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile("lay A:\\KVRIHPLB.HLP C:\\INSTTEMP.KVR\\KVRIHPLB.HLP\n"
                           "# from the profile's folder into a host path\n"
                           "lay source/KVRDEL.LST /srv/os2/c/INSTTEMP.KVR/KVRDEL.LST\n"
                           "lay \"c:/with blank.lst\" d:x\n",
                           "/etc/kv", p, err))
      << err;
  ASSERT_EQ(p.lays.size(), 3u);
  // A name with a drive letter is an OS/2 name and is kept as written, not joined to /etc/kv.
  EXPECT_EQ(p.lays[0].source, "A:\\KVRIHPLB.HLP");
  EXPECT_EQ(p.lays[0].target, "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP");
  EXPECT_EQ(p.lays[0].line, 1);
  // Without a drive letter the source is a host path, and a relative one starts at the profile's
  // folder.
  EXPECT_EQ(p.lays[1].source, "/etc/kv/source/KVRDEL.LST");
  EXPECT_EQ(p.lays[1].target, "/srv/os2/c/INSTTEMP.KVR/KVRDEL.LST");
  // A small drive letter and a forward slash still make an OS/2 name, and neither is rewritten
  // here.
  EXPECT_EQ(p.lays[2].source, "c:/with blank.lst");
  // No slash is needed after the colon for the name to count as one on a drive.
  EXPECT_EQ(p.lays[2].target, "d:x");
  // Without lay lines nothing is laid.
  ASSERT_TRUE(ParseProfile("exit search\n", "", p, err));
  // p still held three lays from the first parse, so this also shows that ParseProfile clears what
  // an earlier call left.
  EXPECT_TRUE(p.lays.empty());
}

TEST(Profile, DefaultExitsWhenNoneGiven) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile("set QIPISESSION=A\n", "", p, err));
  // With no exit line all four exits are planned. A single exit line replaces this default, as
  // FullExample shows with its three.
  ASSERT_EQ(p.exits.size(), 4u);
  EXPECT_EQ(p.exits[0].name, "search");
  EXPECT_EQ(p.exits[3].name, "kvdel");
}

TEST(Profile, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"exit search\nexit kvsofft\n", "2: unknown exit 'kvsofft' (search, kvsoft, kvsecu or kvdel)"},
      {"frobnicate\n", "1: unknown directive 'frobnicate'"},
      {"\n\nexit kvdel C:\\X\n", "3: kvdel takes two arguments: the target directory and the list file"},
      {"exit kvsoft now\n", "1: kvsoft takes no arguments"},
      {"answers search s.txt\n", "1: only the dialog exits kvsoft and kvsecu take answers"},
      {"drive 7 /x\n", "1: '7' is not a drive letter"},
      {"set NOVALUE\n", "1: 'set' takes NAME=VALUE"},
      {"set =x\n", "1: '' is not a variable name"},
      {"root \"/x\n", "1: a double quote is not closed"},
      // An empty folder is no folder: it must not fall back on OS2_ROOT unnoticed.
      {"root \"\"\n", "1: 'root' takes one folder"},
      {"drive C \"\"\n", "1: 'drive' takes a drive letter and a folder, 'image FILE partition N' or 'ssh [USER@]HOST:PATH'"},
      // The mounted forms, and what a host, user, path or partition of them may not be.
      {"drive C image os2.img part 1\n", "1: 'drive L image FILE partition N' names the partition with the word 'partition'"},
      {"drive C image os2.img partition 0\n", "1: '0' is not a partition number (1, 2, ... as sfdisk counts them)"},
      {"drive C image os2.img partition x\n", "1: 'x' is not a partition number (1, 2, ... as sfdisk counts them)"},
      {"drive C ssh -oProxyCommand=x:/c\n", "1: '-oProxyCommand=x' is not a host name (letters, digits, '.', '-', '_', "
                                              "beginning with a letter or a digit) nor an address"},
      {"drive C ssh -l@desk:/c\n", "1: '-l' is not a user name (letters, digits, '.', '-', '_', not beginning with '-')"},
      {"drive C ssh desk;reboot:/c\n", "1: 'desk;reboot' is not a host name (letters, digits, '.', '-', '_', "
                                          "beginning with a letter or a digit) nor an address"},
      {"drive C ssh desk42\n", "1: 'desk42' is not [USER@]HOST:PATH"},
      {"drive C ssh desk42:\n", "1: 'desk42:' names no folder after the ':' (or one with a control character)"},
      {"bootdrive\n", "1: 'bootdrive' takes one drive letter"},
      {"lay A:\\X\n", "1: 'lay' takes a source file and a target file"},
      {"lay A:\\X C:\\X C:\\Y\n", "1: 'lay' takes a source file and a target file"},
  };
  // Profile and error are made anew for each row, so a message left by one row cannot satisfy the
  // next. The EXPECT checks let the remaining rows run after a mismatch, and the streamed text
  // tells which row it was.
  for (const Case& c : cases) {
    Profile p;
    std::string err;
    EXPECT_FALSE(ParseProfile(c.text, "", p, err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
}

}  // namespace
}  // namespace kvhost

namespace kvhost {
namespace {

// A drive may be a partition of a disk image (FILE taken from the profile's folder) or a folder
// over SSH; a later line for the same letter wins, whatever its form.
TEST(Profile, MountedDrives) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile("drive C image vm/os2.qcow2 partition 2\n"
                           "drive D: ssh me@desk-42.lan:/os2/d\n"
                           "drive E ssh [::1]:e\n"
                           "drive F image /x.img partition 1\n"
                           "drive F /srv/f\n"
                           "drive G image\n",  // three words: a folder named image
                           "/p", p, err))
      << err;
  // Six lines leave three mounted drives: the later folder line for F removes its image, and G is
  // a plain folder.
  ASSERT_EQ(p.mounted.size(), 3u);
  EXPECT_EQ(p.mounted['C'].Describe(), "image /p/vm/os2.qcow2 partition 2");
  EXPECT_EQ(p.mounted['D'].user, "me");
  EXPECT_EQ(p.mounted['D'].host, "desk-42.lan");
  EXPECT_EQ(p.mounted['D'].path, "/os2/d");
  // The brackets stay part of the host. They keep the colons of the address apart from the one
  // that begins the path.
  EXPECT_EQ(p.mounted['E'].host, "[::1]");
  // The relative path "e" is not joined to /p, since it lies on the other machine.
  EXPECT_EQ(p.mounted['E'].Describe(), "ssh [::1]:e");
  EXPECT_EQ(p.drives.at('F'), "/srv/f");
  EXPECT_EQ(p.drives.at('G'), "/p/image");
  // What the record keeps is read back as the same drive.
  for (char d : {'C', 'D', 'E'}) {
    // Describe and SourceFromText must stay inverse to each other, so a new field of DriveSource
    // has to appear in both.
    DriveSource back;
    EXPECT_TRUE(SourceFromText(p.mounted[d].Describe(), back)) << d;
    EXPECT_TRUE(back == p.mounted[d]) << d;
  }
}

// The example the README shows is a profile the host takes.
TEST(Profile, ShippedExampleParses) {
  // Without the variable the test looks below the current folder, so it then has to be started
  // from the top of the source tree.
  const char* src = std::getenv("KV_SOURCE_DIR");
  std::string dir = std::string(src ? src : ".") + "/examples";
  std::ifstream in(dir + "/workstation.profile");
  ASSERT_TRUE(in) << dir;
  std::stringstream text;
  text << in.rdbuf();
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile(text.str(), dir, p, err)) << err;
  // The example's own folder is passed as the base, so its relative paths must come out below it.
  EXPECT_EQ(p.drives.at('C'), dir + "/workstation/c");
  EXPECT_EQ(p.exits.size(), 4u);
  EXPECT_EQ(p.answers.at("kvsecu"), dir + "/answers/kvsecu.answers");
  ASSERT_EQ(p.lays.size(), 2u);
  EXPECT_EQ(p.lays[0].source, "A:\\KVRIHPLB.HLP");
}

}  // namespace
}  // namespace kvhost

/*
 * Feeds profile text to ParseProfile, mostly as literal strings, and checks either the Profile it
 * fills or the error it reports. Successful parses are asserted before any field is read, so a
 * broken parser prints err instead of a trail of wrong values. The second argument plays the
 * profile's own folder: relative host paths are expected below it, while absolute paths and OS/2
 * names come back as written. The last test takes its text from a file on disk.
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
  EXPECT_EQ(p.root, "/etc/kv/drives");
  EXPECT_EQ(p.drives.at('A'), "/media/floppy");
  EXPECT_EQ(p.bootdrive, 'C');
  ASSERT_EQ(p.vars.size(), 2u);
  EXPECT_EQ(p.vars[0].second, "C:\\KOVRAD\\");
  EXPECT_EQ(p.vars[1].second, "two words");
  ASSERT_EQ(p.exits.size(), 3u);
  EXPECT_EQ(p.exits[2].args[1], "C:\\INSTTEMP.KVR\\DEL LIST.LST");
  // Lines count from 1 and the comment line counts too, which makes exit kvdel the ninth. Its CR
  // LF ending must not leave a CR on the last argument.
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
  EXPECT_EQ(p.lays[0].source, "A:\\KVRIHPLB.HLP");
  EXPECT_EQ(p.lays[0].target, "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP");
  EXPECT_EQ(p.lays[0].line, 1);
  EXPECT_EQ(p.lays[1].source, "/etc/kv/source/KVRDEL.LST");
  EXPECT_EQ(p.lays[1].target, "/srv/os2/c/INSTTEMP.KVR/KVRDEL.LST");
  // A letter and a colon make an OS/2 name whatever the slash or case, so this one and d:x are not
  // joined to /etc/kv.
  EXPECT_EQ(p.lays[2].source, "c:/with blank.lst");
  EXPECT_EQ(p.lays[2].target, "d:x");
  // Without lay lines nothing is laid.
  ASSERT_TRUE(ParseProfile("exit search\n", "", p, err));
  // p still held three lays from the parse above, so this also requires ParseProfile to clear what
  // an earlier call left.
  EXPECT_TRUE(p.lays.empty());
}

TEST(Profile, DefaultExitsWhenNoneGiven) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile("set QIPISESSION=A\n", "", p, err));
  // The four exits stand in only when the text names none: FullExample names three and gets
  // exactly three.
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
      {"drive C \"\"\n", "1: 'drive' takes a drive letter and a folder"},
      {"bootdrive\n", "1: 'bootdrive' takes one drive letter"},
      {"lay A:\\X\n", "1: 'lay' takes a source file and a target file"},
      {"lay A:\\X C:\\X C:\\Y\n", "1: 'lay' takes a source file and a target file"},
  };
  for (const Case& c : cases) {
    Profile p;
    std::string err;
    EXPECT_FALSE(ParseProfile(c.text, "", p, err)) << c.text;
    // The whole message is compared, with its line number in front. Blank lines count, so the
    // kvdel case after two of them reports 3.
    EXPECT_EQ(err, c.error) << c.text;
  }
}

}  // namespace
}  // namespace kvhost

namespace kvhost {
namespace {

// The example the README shows is a profile the host takes.
TEST(Profile, ShippedExampleParses) {
  // Without KV_SOURCE_DIR the path becomes ./examples, and the test then depends on the folder it
  // is started in.
  const char* src = std::getenv("KV_SOURCE_DIR");
  std::string dir = std::string(src ? src : ".") + "/examples";
  std::ifstream in(dir + "/workstation.profile");
  ASSERT_TRUE(in) << dir;
  std::stringstream text;
  text << in.rdbuf();
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile(text.str(), dir, p, err)) << err;
  EXPECT_EQ(p.drives.at('C'), dir + "/workstation/c");
  EXPECT_EQ(p.exits.size(), 4u);
  EXPECT_EQ(p.answers.at("kvsecu"), dir + "/answers/kvsecu.answers");
  ASSERT_EQ(p.lays.size(), 2u);
  EXPECT_EQ(p.lays[0].source, "A:\\KVRIHPLB.HLP");
}

}  // namespace
}  // namespace kvhost

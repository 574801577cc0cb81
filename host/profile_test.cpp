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
  EXPECT_EQ(p.exits[2].line, 9);
  EXPECT_EQ(p.answers.at("kvsoft"), "/etc/kv/answers/kvsoft.txt");
}

TEST(Profile, DefaultExitsWhenNoneGiven) {
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile("set QIPISESSION=A\n", "", p, err));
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
      {"bootdrive\n", "1: 'bootdrive' takes one drive letter"},
  };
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

// The example the README shows is a profile the host takes.
TEST(Profile, ShippedExampleParses) {
  const char* src = std::getenv("KV_SOURCE_DIR");
  std::string dir = std::string(src ? src : ".") + "/examples";
  std::ifstream in(dir + "/workstation.profile");
  ASSERT_TRUE(in) << dir;
  std::stringstream text;
  text << in.rdbuf();
  Profile p;
  std::string err;
  ASSERT_TRUE(ParseProfile(text.str(), dir, p, err)) << err;
  EXPECT_EQ(p.drives.at('C'), "/srv/os2/desk0042/c");
  EXPECT_EQ(p.exits.size(), 4u);
  EXPECT_EQ(p.answers.at("kvsecu"), dir + "/answers/kvsecu.answers");
}

}  // namespace
}  // namespace kvhost

// The record of an installation on the drives themselves (OS2_RECORD): what a lookup notes, how
// often, the bytes it keeps, and a folder the record may not use.
#include "os2/dos/record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os2/dos/crt.h"
#include "os2/dos/names.h"
#include "tests/support/dos_machine.h"

namespace {

namespace fs = std::filesystem;
using os2test::ReadHostFile;
using os2test::WriteHostFile;

class RecordTest : public os2test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fs::create_directories(C("NETWARE"));
    WriteHostFile(C("NETWARE/NET.CFG"), "Link Support\r\n", 0640);
    WriteHostFile(C("CONFIG.SYS"), "SET PATH=C:\\NETWARE\r\n");
    WriteHostFile(root_ + "/elsewhere.txt", "not on a drive");
    record_ = root_ + "/record";
    ASSERT_EQ(::mkdir(record_.c_str(), 0700), 0);
    ::setenv(os2::record::kVariable, record_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(os2::record::kVariable);
    MachineTest::TearDown();
  }

  std::string Resolve(const std::string& name) {
    std::string host;
    EXPECT_EQ(os2::ResolveName(name.c_str(), host), NO_ERROR) << name;
    return host;
  }

  // The journal's lines without the identities of regular files (their numbers vary).
  std::string Kinds() {
    std::string out;
    std::vector<os2::record::Noted> names;
    std::string error;
    EXPECT_TRUE(os2::record::Read(record_, names, error)) << error;
    for (const auto& n : names) {
      const char* kind = n.kind == os2::record::Noted::kFile ? "file" : n.kind == os2::record::Noted::kAbsent ? "absent" : "other";
      out += std::string(1, n.drive) + " " + n.rel + " " + kind + "\n";
    }
    return out;
  }

  std::string record_;
};

TEST_F(RecordTest, EveryNameOfADriveIsNotedOnceAsItWasFirstSeen) {
  const std::string netcfg = Resolve("C:\\netware\\net.cfg");  // spelled as the drive spells it
  Resolve("C:\\NETWARE\\NET.KVR");
  Resolve("C:\\NETWARE");
  Resolve(C("CONFIG.SYS"));            // a host path into the drive is the drive's name
  Resolve(root_ + "/elsewhere.txt");  // on no drive: not noted
  Resolve("C:\\100%.TXT");
  // Changed since: the record keeps what it was when first looked at.
  std::FILE* f = os2_fopen("C:\\NETWARE\\NET.CFG", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("Link Driver KVRADETH\n", f);
  ASSERT_EQ(std::fclose(f), 0);
  Resolve("C:\\NETWARE\\NET.CFG");

  EXPECT_EQ(Kinds(),
            "c NETWARE/NET.CFG file\n"
            "c NETWARE/NET.KVR absent\n"
            "c NETWARE other\n"
            "c CONFIG.SYS file\n"
            "c 100%.TXT absent\n");
  EXPECT_NE(ReadHostFile(record_ + "/journal").find("c\t100%25.TXT\tabsent\n"), std::string::npos);
  std::vector<os2::record::Noted> names;
  std::string error;
  ASSERT_TRUE(os2::record::Read(record_, names, error)) << error;
  const os2::record::Noted& first = names[0];
  EXPECT_EQ(first.mode, 0640u);
  EXPECT_EQ(first.size, 14);
  ASSERT_FALSE(first.kept.empty());
  EXPECT_EQ(ReadHostFile(first.kept), "Link Support\r\n");
  EXPECT_EQ(ReadHostFile(netcfg), "Link Driver KVRADETH\r\n");
}

TEST_F(RecordTest, AFolderTheRecordMayNotUseRefusesTheNames) {
  const std::string open = root_ + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ::chmod(open.c_str(), 0755);
  for (const std::string& value : {std::string("relative/record"), open, root_ + "/missing"}) {
    ::setenv(os2::record::kVariable, value.c_str(), 1);
    std::string host;
    EXPECT_NE(os2::ResolveName("C:\\CONFIG.SYS", host), NO_ERROR) << value;
  }
}

TEST_F(RecordTest, ALineOfAnotherShapeIsNoRecord) {
  WriteHostFile(record_ + "/journal", "c\tNET.CFG\tabsent\nc\tNET.KVR\t12 x\n");
  std::vector<os2::record::Noted> names;
  std::string error;
  EXPECT_FALSE(os2::record::Read(record_, names, error));
  EXPECT_NE(error.find("journal:2: not a line of the record"), std::string::npos) << error;
}

TEST_F(RecordTest, ANameWithAMalformedEscapeIsNoRecord) {
  // Two hex digits make an escape; "%+1" and "% 1" are none, though strtol would read them.
  for (const char* name : {"NET%+1.KVR", "NET% 1.KVR", "NET.KV%4"}) {
    WriteHostFile(record_ + "/journal", std::string("c\t") + name + "\tabsent\n");
    std::vector<os2::record::Noted> names;
    std::string error;
    EXPECT_FALSE(os2::record::Read(record_, names, error) && names.size() == 1) << name;
  }
}

}  // namespace

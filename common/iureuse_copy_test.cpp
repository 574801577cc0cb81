/*
 * Runs IUCPY_CopyFile on real files in a test folder. The tests prepare a source and often a
 * previous destination, copy, then compare the result and the bytes left under the destination's
 * name. Some also compare the folder listing, where a leftover temporary file would appear; its
 * entry "c" is the subfolder that C: names resolve to.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/iureuse.h"
#include "tests/support/iureuse_test_support.h"

namespace {

using iutest::ReadBytes;
using iutest::WriteBytes;

class CopyFile : public iutest::FolderTest {
 protected:
  // Bytes of every value, so that a text-mode copy would show.
  static std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    // As 7 is odd, each full run of 256 bytes holds every value once, and i / 256 shifts each run
    // by one. Byte 1024 is 4 where byte 0 is 0, so a repeated or swapped 1024-byte piece would
    // show.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
  }
};

TEST_F(CopyFile, CopiesEverySizeByteForByte) {
  // Sizes around the copy's 1024-byte piece: 2500 ends with a short piece of 452, while 3072 is
  // three full pieces, so that only a fourth read, returning 0, ends the loop.
  for (std::size_t size : {0, 1, 1023, 1024, 1025, 2500, 3072}) {
    SCOPED_TRACE("size " + std::to_string(size));
    WriteBytes(Path("NET.CFG"), Bytes(size));
    WriteBytes(Path("NET.KVR"), "an older backup, to be replaced\r\n");
    EXPECT_EQ(0, IUCPY_CopyFile(Path("NET.CFG").c_str(), Path("NET.KVR").c_str()));
    EXPECT_EQ(Bytes(size), ReadBytes(Path("NET.KVR")));
  }
  EXPECT_EQ((std::vector<std::string>{"NET.CFG", "NET.KVR", "c"}), Listing());
}

TEST_F(CopyFile, CreatesTheDestinationThroughOs2Names) {
  WriteBytes(dir_ + "/c/NET.CFG", "Link support\r\n");
  EXPECT_EQ(0, IUCPY_CopyFile("C:\\net.cfg", "C:\\NET.KVR"));
  EXPECT_EQ("Link support\r\n", ReadBytes(dir_ + "/c/NET.KVR"));
}

TEST_F(CopyFile, MissingSourceCreatesNothing) {
  EXPECT_EQ(-1, IUCPY_CopyFile(Path("NET.CFG").c_str(), Path("NET.KVR").c_str()));
  EXPECT_EQ(std::vector<std::string>{"c"}, Listing());
  WriteBytes(Path("NET.KVR"), "old");
  EXPECT_EQ(-1, IUCPY_CopyFile(Path("NET.CFG").c_str(), Path("NET.KVR").c_str()));
  EXPECT_EQ("old", ReadBytes(Path("NET.KVR")));
}

TEST_F(CopyFile, ReadOnlyDestinationStaysAsItWas) {
  WriteBytes(Path("NET.CFG"), Bytes(3000));
  WriteBytes(Path("NET.KVR"), "old");
  // Renaming over a file needs write permission on the folder, not on the file, so mode 0444 alone
  // would not stop a replacement.
  ASSERT_EQ(0, ::chmod(Path("NET.KVR").c_str(), 0444));
  EXPECT_EQ(-1, IUCPY_CopyFile(Path("NET.CFG").c_str(), Path("NET.KVR").c_str()));
  EXPECT_EQ("old", ReadBytes(Path("NET.KVR")));
}

TEST_F(CopyFile, FailedWriteKeepsThePreviousDestinationWhole) {
  WriteBytes(Path("NET.CFG"), Bytes(5000));
  WriteBytes(Path("NET.KVR"), "old backup");
  const std::string from = Path("NET.CFG"), to = Path("NET.KVR");
  // The callback turns the expected -1 into status 0. Buffering decides whether the limit shows at
  // fwrite or at fclose; both must end in -1.
  const int status = iutest::WithFileSizeLimit(
      2048, [&] { return IUCPY_CopyFile(from.c_str(), to.c_str()) == -1 ? 0 : 1; });
  EXPECT_EQ(0, status) << "the copy over the file-size limit did not report -1";
  EXPECT_EQ("old backup", ReadBytes(Path("NET.KVR")));
  EXPECT_EQ((std::vector<std::string>{"NET.CFG", "NET.KVR", "c"}), Listing());
}

// A destination that is a symbolic link (planted by someone else, say) is replaced by the new
// file; the file it pointed to is never written.
TEST_F(CopyFile, SymbolicLinkDestinationIsReplacedNotFollowed) {
  WriteBytes(Path("NET.CFG"), "the configuration\r\n");
  WriteBytes(Path("VICTIM"), "not yours\r\n");
  ASSERT_EQ(0, ::chmod(Path("VICTIM").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("VICTIM", Path("NET.KVR").c_str()));
  EXPECT_EQ(0, IUCPY_CopyFile(Path("NET.CFG").c_str(), Path("NET.KVR").c_str()));
  struct stat st;
  // lstat does not follow links, so a regular file here proves that the link itself was replaced.
  ASSERT_EQ(0, ::lstat(Path("NET.KVR").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("the configuration\r\n", ReadBytes(Path("NET.KVR")));
  EXPECT_EQ("not yours\r\n", ReadBytes(Path("VICTIM")));
  ASSERT_EQ(0, ::stat(Path("VICTIM").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

}  // namespace

/*
 * Exercises the frequency table code at two levels. The first tests call the parser, builder and
 * dumper in process, and check the built bytes both directly and through the lookup in
 * common/iureuse.h. The later ones run the kvfyl program through the shell in a fresh temporary
 * folder and judge it by exit status, captured output and the files left there. The in-process
 * functions then serve as the reference: the program's file and its dump must equal what BuildFile
 * and DumpFile give for the same input.
 */
#include "tools/fyltable.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/iureuse.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
// that the file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a lookup or a child process opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FylTable, RefusesAMalformedTableWithTheLineAtFault) {
  struct Case {
    std::string text;
    int line;
    std::string error;  // the beginning of the message
  };
  const Case cases[] = {
      {"1 1 1 11\n", 1, "expected 5 numbers (code value first count deduct), found 4"},
      {"# comment\n\n1 1 1 11 11 0\n", 3, "expected 5 numbers"},
      {"1 1 1 11 x\n", 1, "deduct 'x' is not a whole number from 0 to 255"},
      {"1 256 1 11 11\n", 1, "value '256'"},
      {"1 -1 1 11 11\n", 1, "value '-1'"},
      {"1 1 1.5 11 11\n", 1, "first '1.5'"},
      {"2147483648 1 1 11 11\n", 1, "code '2147483648' is not a whole number from -2147483648"},
      {"1 1 1 11 11\n2 1 1 1 1\n1 2 2 2 2\n", 3, "code 1 already has a record on line 1"},
      {"1 1 1 11 11 # a 1 2 3\n7 1 # 1 1 1\n", 2, "expected 5 numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<fyl::Record> records;
    int line = 0;
    std::string error;
    EXPECT_FALSE(fyl::ParseTable(c.text, &records, &line, &error));
    EXPECT_EQ(c.line, line);
    EXPECT_EQ(c.error, error.substr(0, c.error.size())) << error;
  }
}

TEST(FylTable, BuildsWhatTheLookupReads) {
  std::vector<fyl::Record> records;
  int line = 0;
  std::string error;
  // This table must parse despite CR LF line ends, leading blanks, a tab as separator, a trailing
  // comment and an empty line.
  ASSERT_TRUE(fyl::ParseTable("# code value first count deduct\r\n"
                              "  1\t1 1 11 11   # channels 1-11\r\n"
                              "\r\n"
                              "81 3 1 14 13\r\n"
                              "-4 255 255 0 1\r\n",
                              &records, &line, &error))
      << line << ": " << error;
  ASSERT_EQ(3u, records.size());
  const std::string bytes = fyl::BuildFile(records);
  ASSERT_EQ(80u + 3 * 22, bytes.size());
  EXPECT_EQ(std::string(fyl::kSignature), bytes.substr(0, std::strlen(fyl::kSignature)));
  EXPECT_EQ(std::string(74 - std::strlen(fyl::kSignature), '\0'),
            bytes.substr(std::strlen(fyl::kSignature), 74 - std::strlen(fyl::kSignature)));
  // The record count, 3, is stored low byte first at offset 74. The explicit length 6 keeps the
  // zero bytes, at which a plain literal would end.
  EXPECT_EQ(std::string("\x03\x00\0\0\0\0", 6), bytes.substr(74, 6));
  // The second record, code 81 (0x51, low byte first), starts at 80 + 22. The file order differs
  // from the text order: value 3, count 14, deduct 13, then first 1.
  EXPECT_EQ(std::string("\0\0\0\0\x51\0\0\0\x03\x0e\x0d\x01", 12), bytes.substr(80 + 22, 12));

  char tmpl[] = "/tmp/kvfyl-test-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/KVRADFYL.DAT";
  WriteBytes(path, bytes);
  struct Lookup {
    int code;
    FqcyInfo fq;
  };
  // The lookup gives last as first + count - 1 and rest as count - deduct, not below 0. Code 81
  // has first 1, count 14, deduct 13: last 14, rest 1. Code -4 has first 255, count 0, deduct 1:
  // last 254, and rest 0 rather than -1.
  for (const Lookup& l : {Lookup{1, {1, 1, 11, 0}}, Lookup{81, {3, 1, 14, 1}},
                          Lookup{-4, {255, 255, 254, 0}}}) {
    SCOPED_TRACE(l.code);
    FqcyInfo got{};
    ASSERT_EQ(0, IUCFG_GetFqcyInfo(path.c_str(), l.code, &got));
    EXPECT_EQ(l.fq.fq_value, got.fq_value);
    EXPECT_EQ(l.fq.fq_first, got.fq_first);
    EXPECT_EQ(l.fq.fq_last, got.fq_last);
    EXPECT_EQ(l.fq.fq_rest, got.fq_rest);
  }
  std::filesystem::remove_all(tmpl);
}

TEST(FylTable, DumpReadsBackAsTheSameTable) {
  std::vector<fyl::Record> records;
  int line = 0;
  std::string error;
  ASSERT_TRUE(fyl::ParseTable("1 1 1 11 11\n33 4 10 4 4\n-7 0 0 0 0\n", &records, &line, &error));
  const std::string bytes = fyl::BuildFile(records);
  std::string text;
  ASSERT_TRUE(fyl::DumpFile(bytes, &text, &error));
  EXPECT_NE(std::string::npos, text.find("\"Kovrad Wireless LAN frequency table\""));
  // The trailing comment holds value, first, last and rest: for code 33, last is 10 + 4 - 1 = 13
  // and rest is 4 - 4 = 0.
  EXPECT_NE(std::string::npos, text.find("\n    33      4     10      4       4    # 33 4 10 13 0\n"));
  std::vector<fyl::Record> again;
  ASSERT_TRUE(fyl::ParseTable(text, &again, &line, &error)) << line << ": " << error;
  EXPECT_EQ(bytes, fyl::BuildFile(again));
}

TEST(FylTable, DumpShowsWhatALookupSees) {
  std::vector<fyl::Record> records(3);
  records[0].code = 1;
  records[1].code = 2;
  records[2].code = 1;  // a file not made by kvfyl may repeat a code
  std::string bytes = fyl::BuildFile(records);
  std::string text, error;

  ASSERT_TRUE(fyl::DumpFile(bytes, &text, &error));
  // The repeated code must come out commented, since ParseTable refuses a code met twice; the text
  // then reads back as two records.
  EXPECT_NE(std::string::npos, text.find("#     1 ")) << text;
  std::vector<fyl::Record> again;
  int line = 0;
  EXPECT_TRUE(fyl::ParseTable(text, &again, &line, &error)) << text;
  EXPECT_EQ(2u, again.size());

  // Cuts the file 5 bytes into the second record while the header still counts 3, so just one
  // record is complete.
  bytes.resize(80 + 22 + 5);
  ASSERT_TRUE(fyl::DumpFile(bytes, &text, &error));
  EXPECT_NE(std::string::npos, text.find("counts 3 records; the file holds 1 complete ones")) << text;

  EXPECT_FALSE(fyl::DumpFile(std::string(79, '\0'), &text, &error));
  EXPECT_EQ("shorter than the 80-byte header (79 bytes)", error);
}

// The program itself, as the build runs it.
class KvfylProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvfyl-run-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
    const char* bin = std::getenv("KV_BIN_DIR");
    ASSERT_NE(nullptr, bin);
    kvfyl_ = std::string(bin) + "/kvfyl";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs kvfyl with args in the test's folder; standard output and error go to files.
  int Run(const std::string& args) {
    // The cd lets args use bare file names, which also keeps the folder out of the expected
    // messages. args stands unquoted so that the shell splits it into words. Each run overwrites
    // out.txt and err.txt, so read them before the next one.
    const std::string cmd = "cd '" + dir_ + "' && '" + kvfyl_ + "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    // -1 equals no status the tests expect, so a shell that did not exit normally fails the
    // comparison.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const std::string& name) { return ReadBytes(dir_ + "/" + name); }

  std::string dir_;
  std::string kvfyl_;
};

TEST_F(KvfylProgram, BuildsDumpsAndRefuses) {
  WriteBytes(dir_ + "/kvradfyl.txt", "# plans\n1 1 1 11 11\n\n49 2 1 13 nine\n");
  EXPECT_EQ(1, Run("build kvradfyl.txt KVRADFYL.DAT"));
  EXPECT_EQ("kvradfyl.txt:4: deduct 'nine' is not a whole number from 0 to 255\n", File("err.txt"));
  // The table is parsed before the output is touched, so a refused table creates no file.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/KVRADFYL.DAT"));

  WriteBytes(dir_ + "/kvradfyl.txt", "1 1 1 11 11\n49 2 1 13 13\n");
  ASSERT_EQ(0, Run("build kvradfyl.txt KVRADFYL.DAT"));
  std::vector<fyl::Record> records;
  int line = 0;
  std::string error, text;
  ASSERT_TRUE(fyl::ParseTable(File("kvradfyl.txt"), &records, &line, &error));
  EXPECT_EQ(fyl::BuildFile(records), File("KVRADFYL.DAT"));
  // kvfyl writes to a temporary name beside the target and renames it; a leftover would show up
  // here as a fifth name. out.txt and err.txt come from Run's redirections.
  EXPECT_EQ((std::vector<std::string>{"KVRADFYL.DAT", "err.txt", "kvradfyl.txt", "out.txt"}),
            [&] {
              std::vector<std::string> names;
              for (const auto& e : std::filesystem::directory_iterator(dir_)) {
                names.push_back(e.path().filename());
              }
              // Directory iteration has no fixed order; sorting by byte value puts the upper-case
              // name first.
              std::sort(names.begin(), names.end());
              return names;
            }())
      << "no temporary file stays behind";

  ASSERT_EQ(0, Run("dump KVRADFYL.DAT"));
  ASSERT_TRUE(fyl::DumpFile(File("KVRADFYL.DAT"), &text, &error));
  EXPECT_EQ(text, File("out.txt"));

  // An unusable file gives 1, whereas a command line kvfyl cannot use gives 2.
  EXPECT_EQ(1, Run("dump missing.dat"));
}

// --help and --version answer on standard output; a command line kvfyl cannot use is named on
// standard error in one line, with a pointer to --help, and nothing else.
TEST_F(KvfylProgram, CommandLine) {
  const std::string pointer = "Try 'kvfyl --help' for more information.\n";
  struct Case {
    std::string args;
    int status;
    std::string out, err;  // out: its first line
  } cases[] = {
      {"--help", 0, "usage: kvfyl build TABLE OUT   build a frequency file from its text table", ""},
      {"-h", 0, "usage: kvfyl build TABLE OUT   build a frequency file from its text table", ""},
      {"--version", 0, std::string("kvfyl ") + KV_VERSION, ""},
      {"", 2, "", "kvfyl: no command given\n" + pointer},
      {"dump", 2, "", "kvfyl: dump takes one FILE\n" + pointer},
      {"build kvradfyl.txt", 2, "", "kvfyl: build takes TABLE and OUT\n" + pointer},
      {"--bogus", 2, "", "kvfyl: unknown option '--bogus'\n" + pointer},
      {"frobnicate x", 2, "", "kvfyl: unknown command 'frobnicate'\n" + pointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(c.status, Run(c.args));
    // With empty output find returns npos and substr yields "", which matches the refused cases.
    // Standard error is compared whole, so an extra line there fails.
    EXPECT_EQ(c.out, File("out.txt").substr(0, File("out.txt").find('\n')));
    EXPECT_EQ(c.err, File("err.txt"));
  }
}

}  // namespace

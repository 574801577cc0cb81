/*
 * Fills Report, Row and Plan values by hand and checks the text that PrintSummary and JsonDocument
 * make of them, without running an exit. The before and after contents are real files in a
 * temporary folder, because the report reads them from disk. JsonString is tested on its own, down
 * to single bytes.
 */
#include "host/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "host/json.h"

namespace kvhost {
namespace {

const char kCode[] = "4B1C3E5A7D2F9E0191";

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal. GoogleTest builds a new fixture for each test, which gives each its
    // own folder.
    char templ[] = "/tmp/kvreport-XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  ~ReportTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // Binary mode keeps CR LF as given, and the temporary stream closes at the end of the
    // statement, so the bytes are written before the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // NET.CFG changed: before without a code and readable by all, after with the code.
  ListedFile NetCfg(unsigned before_mode, unsigned after_mode) {
    ListedFile f;
    f.drive = 'C';
    f.rel = "NETWARE/NET.CFG";
    // This path is only shown; the contents come from before_at and after_at, so it need not
    // exist.
    f.host_path = "/srv/c/NETWARE/NET.CFG";
    f.before_at = File("before", "Link Support\r\n");
    f.after_at = File("after", std::string("Link Driver KVRADETH\r\n encoded_name    ") + kCode + "\r\nLink Support\r\n");
    f.before_mode = before_mode;
    f.after_mode = after_mode;
    return f;
  }

  static std::string Summary(const Report& r, const Plan& plan) {
    ::testing::internal::CaptureStdout();
    PrintSummary(r, plan);
    return ::testing::internal::GetCapturedStdout();
  }

  std::string dir_;
};

TEST_F(ReportTest, RemovedPermissionsOfACodeFileAreSaidOnce) {
  Report r;
  r.listed = true;
  r.files = {NetCfg(0644, 0600)};
  ListedFile kvr = NetCfg(0640, 0600);
  kvr.rel = "NETWARE/NET.KVR";
  r.files.push_back(kvr);
  Plan plan;
  std::string s = Summary(r, plan);
  const std::string line = "Group and other permissions were removed from C:\\NETWARE\\NET.CFG, C:\\NETWARE\\NET.KVR: "
                           "they hold the security code.\n";
  EXPECT_NE(s.find(line), std::string::npos) << s;
  // The search starts behind the expected line, so any second mention of permissions fails the
  // test.
  EXPECT_EQ(s.find("permissions", s.find(line) + line.size()), std::string::npos) << s;

  // Nothing to say when the file was closed before, or stays open, or holds no code.
  for (ListedFile f : {NetCfg(0600, 0600), NetCfg(0644, 0644)}) {
    // The first file drops out by its old mode, as 0600 & 077 is 0, the second by its new one, as
    // 0644 & 077 is 044.
    r.files = {f};
    EXPECT_EQ(Summary(r, plan).find("permissions were removed"), std::string::npos);
  }
  ListedFile plain = NetCfg(0644, 0600);
  // The modes are those that were reported above; only the missing code keeps this file out.
  plain.after_at = File("plain", "Link Support\r\n  buffers 15\r\n");
  r.files = {plain};
  EXPECT_EQ(Summary(r, plan).find("permissions were removed"), std::string::npos);
}

TEST_F(ReportTest, DocumentNeverHoldsTheCode) {
  Report r;
  r.check = true;
  r.listed = true;
  r.files = {NetCfg(0644, 0600)};
  Row row;
  row.name = "kvsecu";
  row.ran = true;
  row.answers = "/answers/kvsecu.answers";
  // The final 1 is the answers line at which the exit stopped; it selects the first entry of
  // answer_lines below.
  row.outcome = {Outcome::Failed, "the answers did not complete the dialog", 1};
  r.rows = {row};
  // JsonDocument does not derive the status from the rows, so it is set here; 2 reads "failed".
  r.status = 2;
  Plan plan;
  // JsonDocument quotes this line as stored, so the plan has to hold it already masked.
  plan.answer_lines["kvsecu"] = {"type 8301 ******************"};
  std::string doc = JsonDocument(r, plan);
  EXPECT_EQ(doc.find(kCode), std::string::npos) << doc;
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson(doc, j, error)) << error << doc;
  EXPECT_EQ(j["status"].str, "failed");
  // The blank after the plus sign belongs to the file's own line, which begins with one.
  EXPECT_NE(j["diff"].str.find("+ encoded_name    ******************\n"), std::string::npos) << j["diff"].str;
  EXPECT_NE(j["diff"].str.find("C:\\NETWARE\\NET.CFG: permissions become 0600 (now 0644)\n"), std::string::npos);
  EXPECT_EQ(j["exits"].arr[0]["answers_line"]["text"].str, "type 8301 ******************");
  EXPECT_EQ(j["exits"].arr[0]["answers_line"]["line"].num, 1);
}

TEST(JsonString, Utf8StaysCodePage437BecomesUtf8ControlsAreEscaped) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
  EXPECT_EQ(JsonString("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\"");
  // 0x82 is e with acute in code page 437, 0xC4 a box-drawing line; neither begins valid UTF-8 here.
  EXPECT_EQ(JsonString("caf\x82 \xc4"), "\"caf\xc3\xa9 \xe2\x94\x80\"");
  // An overlong or cut-off sequence is no UTF-8 either.
  EXPECT_EQ(JsonString("\xc0\xaf"), "\"\xe2\x94\x94\xc2\xbb\"");
  // These are the first two of the euro sign's three bytes. Cut off, each is read by itself in
  // code page 437: 0xE2 is a capital gamma and 0x82 e with acute.
  EXPECT_EQ(JsonString("\xe2\x82"), "\"\xce\x93\xc3\xa9\"");
}

}  // namespace
}  // namespace kvhost

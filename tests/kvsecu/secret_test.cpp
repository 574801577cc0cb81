// The workstation security code is a secret: it reaches NET.CFG and nothing else. No transcript,
// trace, output or message holds it, and the terminal never shows it.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"

namespace kvsecu_test {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Fails naming where a code was found; looks for each code in either case.
void ExpectNoCode(const std::string& where, const std::string& text, const std::vector<std::string>& codes) {
  const std::string hay = Lower(text);
  for (const auto& code : codes) {
    EXPECT_EQ(hay.find(Lower(code)), std::string::npos) << where << " holds " << code;
  }
}

TEST_F(SecuTest, CodeAppearsInNoTranscriptTraceOrOutput) {
  const std::string wrong = "0123456789ABCDEFB2";  // refused: its warning must not repeat it
  NetCfg(Section(kCodeB, "encr"));
  m.Env("OS2_TRACE", "1");
  auto r = Run("type 8301 " + wrong + "\npress 8303\ntype 8301 " + kCodeA + "\npress 8303\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(m.Read(kNetCfg), Crlf(Written(kCodeA, "encr")));

  EXPECT_NE(r.err.find("os2: "), std::string::npos) << "the trace was not on";
  const std::vector<std::string> codes = {kCodeA, kCodeB, wrong};
  ExpectNoCode("the transcript", r.transcript, codes);
  ExpectNoCode("standard error", r.err, codes);
  ExpectNoCode("standard output", r.out, codes);
  // The field's text is given as one '*' a character, from the first state on.
  EXPECT_EQ(kvtest::LastState(r.events, "dialog", 8300)["8301"].str, std::string(18, '*'));
  EXPECT_EQ(kvtest::LastState(r.events, "dismiss", 8300)["8301"].str, std::string(18, '*'));
}

}  // namespace
}  // namespace kvsecu_test

/*
 * Supplies the NET.CFG texts, the prepared machine and the expected event lists for tests of
 * kvsecu. Section and Written differ only in the country_code values, so a test can write the
 * first and expect the second after a run. Run plays a script on the fixture's machine, and Opened
 * builds the list to compare with the run's summarized events.
 */
#include "tests/support/kvsecu_machine.h"

namespace kvsecu_test {

std::string Section(const std::string& code, const std::string& masking, const std::string& country) {
  return "Link support\n"
         "  buffers 15 4210\n"
         "\n"
         "Link Driver KVRADETH\n"
         " network_id      SALES01\n"
         " country_code    " + country + "\n"
         " station_name    DESK0042\n"
         " encoded_name    " + code + "\n"
         " compression     yes\n"
         " data_masking    " + masking + "\n"
         " mobility        Off\n"
         "\n"
         "NetWare Requester\n"
         "  first network drive = L\n";
}

// The record {1, 3, 1, 11, 11} in Setup gives value 3, first 1, last 1 + 11 - 1 = 11 and rest 11 -
// 11 = 0.
std::string Written(const std::string& code, const std::string& masking) {
  return Section(code, masking, "1 3 1 11 0");
}

namespace {

kvtest::ExitSetup Setup() {
  // Country 1: fq_value 3, range 1..11, rest 0. Country 49: 2, 1..13, 11.
  return {"REM the test machine\nSET PATH=C:\\OS2;c:\\netware\nLIBPATH=.;C:\\OS2\\DLL\n", kCountries,
          {{1, 3, 1, 11, 11}, {49, 2, 1, 13, 2}},
          kvtest::ReadHostFile(kvtest::SourceDir() + "/data/KVRIHPLB.HLP")};
}

}  // namespace

SecuMachine::SecuMachine() : ExitMachine(Setup()) {
  // The length is explicit because the second byte is zero: without it the string would end after
  // 0x10.
  Write("C:\\KVRADVPD.DAT", std::string("\x10\x00\x5A\xAB\xCD\xEF", 6));
}

void SecuTest::SetUp() {
  ASSERT_FALSE(m.Read(kvtest::kHelpLibrary).empty()) << "no help library in " << kvtest::SourceDir() << "/data";
}

kvtest::RunResult SecuTest::Run(const std::string& script, const std::vector<std::string>& sets) {
  kvtest::RunResult r = m.RunExit("kvsecu", script, sets);
  // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller gets the
  // result even after a failure.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.transcript_error, "");
  return r;
}

// With an empty body and result 1: "focus 8301", "dialog 8300", "dismiss 8300 1", "post 602
// delivered".
std::vector<std::string> Opened(const std::vector<std::string>& body, int result) {
  std::vector<std::string> events = {"focus 8301", "dialog 8300"};
  events.insert(events.end(), body.begin(), body.end());
  events.push_back("dismiss 8300 " + std::to_string(result));
  if (result == 1) events.push_back("post 602 delivered");
  return events;
}

}  // namespace kvsecu_test

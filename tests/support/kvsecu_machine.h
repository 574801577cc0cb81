// A machine on which kvsoft has run, prepared for kvsecu (see exit_machine.h): CONFIG.SYS leads
// to C:\NETWARE (LSL.SYS; NET.CFG as each test writes it), the reference files are on drive
// A, the address file C:\KVRADVPD.DAT holds 10 00 5A AB CD EF, the installation's help library
// is installed.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exit_machine.h"

namespace kvsecu_test {

using kvtest::Crlf;
using kvtest::kNetCfg;
using kvtest::kNetKvr;
using kvtest::LastState;
using kvtest::Summary;
using Events = std::vector<std::string>;

// Codes whose check digits were worked out by hand from the checksum table; the second one
// passes through the table's one irregular entry (0x2F).
inline const std::string kCodeA = "0123456789ABCDEFB1";
inline const std::string kCodeB = "2F0000000000002F81";
inline const std::string kPlaceholder = "000000000000000000";

// The countries file of the test (LF line ends).
inline constexpr char kCountries[] = "; countries of the test\n1 US,United States\n49 DE,Germany\n";

// A NET.CFG as kvsoft writes it (LF line ends; Crlf() gives the file's bytes), with the given
// security code, data-masking value and country_code line.
std::string Section(const std::string& code, const std::string& masking,
                    const std::string& country = "1 7 7 7 7");

// The same section as kvsecu rewrites it for the test's frequency file (country 1: 3 1 11 0).
std::string Written(const std::string& code, const std::string& masking);

// The Summary line of a message box owned by dialog 8300.
inline std::string Box(unsigned style, const std::string& title, const std::string& text) {
  return kvtest::BoxLine(style, title, text, "8300");
}

// The information message OK shows before NET.CFG is rewritten.
inline const std::string kInfoUpdate =
    Box(16432, "Installation Information",
        "The installation program will update your NET.CFG file. Your current NET.CFG will be copied to NET.KVR.");

class SecuMachine : public kvtest::ExitMachine {
 public:
  SecuMachine();
};

class SecuTest : public ::testing::Test {
 protected:
  void SetUp() override;

  void NetCfg(const std::string& lf_text, unsigned mode = 0644) { m.NetCfg(lf_text, mode); }
  void Remove(const std::string& os2name) { m.Remove(os2name); }
  std::map<std::string, std::string> Snapshot() const { return m.Snapshot(); }

  // kvhost run -- kvsecu, playing script.
  kvtest::RunResult Run(const std::string& script, const std::vector<std::string>& sets = {});

  SecuMachine m;
};

// The events of a dialog that opened and ended with result: the opening, then body, then the
// ending (with the 602 post for result 1).
std::vector<std::string> Opened(const std::vector<std::string>& body, int result);

}  // namespace kvsecu_test

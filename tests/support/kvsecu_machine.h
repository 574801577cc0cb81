// A machine on which kvsoft has run: CONFIG.SYS leads to C:\NETWARE (LSL.SYS, NET.CFG), the
// reference files are on drive A, the address file on drive C, the help library installed.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scenario.h"

namespace secutest {

// Codes whose check digits were worked out by hand from the checksum table; the second one
// passes through the table's one irregular entry (0x2F).
inline const std::string kCodeA = "0123456789ABCDEFB1";
inline const std::string kCodeB = "2F0000000000002F81";
inline const std::string kPlaceholder = "000000000000000000";

inline constexpr char kNetCfg[] = "C:\\NETWARE\\NET.CFG";
inline constexpr char kNetKvr[] = "C:\\NETWARE\\NET.KVR";

// The countries file of the test (LF line ends).
inline constexpr char kCountries[] = "; countries of the test\n1 US,United States\n49 DE,Germany\n";

// A NET.CFG as kvsoft writes it (LF line ends; Crlf() gives the file's bytes), with the given
// security code, data-masking value and country_code line.
std::string Section(const std::string& code, const std::string& masking,
                    const std::string& country = "1 7 7 7 7");

// The same section as kvsecu rewrites it for the test's frequency file (country 1: 3 1 11 0).
std::string Written(const std::string& code, const std::string& masking);

// A frequency file: each record {code, fq_value, fq_count, fq_deduct, fq_first}.
std::string FrequencyFile(const std::vector<std::array<int, 5>>& records);

// One line of kvtest::Summary for a message box owned by dialog 8300.
std::string Box(int style, const std::string& title, const std::string& text);

// The information message OK shows before NET.CFG is rewritten.
inline const std::string kInfoUpdate =
    Box(16432, "Installation Information",
        "The installation program will update your NET.CFG file. Your current NET.CFG will be copied to NET.KVR.");

// Every file under the drives: OS/2-relative path -> mode and bytes.
std::map<std::string, std::string> Snapshot(const kvtest::Machine& m);

class SecuTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes NET.CFG (CR LF line ends) with the given mode.
  void NetCfg(const std::string& lf_text, unsigned mode = 0644) { m.Write(kNetCfg, kvtest::Crlf(lf_text), mode); }

  // Removes a file given by its OS/2 name, if it is there.
  void Remove(const std::string& os2name);

  // kvhost run -- kvsecu, playing script.
  kvtest::RunResult Run(const std::string& script, const std::vector<std::string>& sets = {});

  kvtest::Machine m;
};

// The events of a dialog that opened and ended with result: the opening, then body, then the
// ending (with the 602 post for result 1).
std::vector<std::string> Opened(const std::vector<std::string>& body, int result);

}  // namespace secutest

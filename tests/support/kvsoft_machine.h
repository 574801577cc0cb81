// A machine prepared for kvsoft (see exit_machine.h): CONFIG.SYS leads to C:\NETWARE, which
// holds LSL.SYS and no NET.CFG yet; small reference files on drive A, where kvsoft reads them
// when the host names no session drive; a help library with every panel of help table 7100.
#pragma once

#include <string>
#include <vector>

#include "tests/support/exit_machine.h"

namespace kvsoft_test {

// The countries of the fixture, in file order (LF line ends): France (33), United States (1),
// Germany (49), Switzerland (41, which the frequency file does not know).
extern const char kCountries[];

// A valid workstation security code (its last two digits are the check value of the rest).
extern const char kCode[];

// The NET.CFG of an earlier installation: a Link support block, the adapter section
// (KVRAD, network SALES01, France, workstation DESK0042, kCode, mobility Low_Sensitivity,
// address 40000000AB01) and a protocol section. LF line ends; Crlf() it for the disk.
std::string InstalledNetCfg();

// The frequency records of the fixture {code, value, first, count, deduct}:
// 33 -> "2 10 13 2", 1 -> "1 1 1 11 0", 49 -> "3 1 13 3".
std::vector<fqcyfile::Record> FixtureFrequencies();

// The state of the controls of dialog 7100 in one line, for comparing:
//   "7106=...|7107=...|7108=<text>(<selected>)|7101=0|1|7116=...|7119=...|7117=..."
std::string DialogLine(const kvtest::Json& state);

class SoftMachine : public kvtest::ExitMachine {
 public:
  SoftMachine();
  void RemoveHelpLibrary() { Remove(kvtest::kHelpLibrary); }

  // Plays script in kvsoft started by the host with these --set variables.
  kvtest::RunResult Soft(const std::string& script, const std::vector<std::string>& sets = {},
                         bool pool_dump = false) {
    return RunExit("kvsoft", script, sets, pool_dump);
  }
};

// The Summary line of a message box owned by dialog 7100.
inline std::string ErrorBox(const std::string& text) {
  return kvtest::BoxLine(16448, "Installation Error", text, "7100");
}
inline std::string WarningBox(const std::string& text, unsigned style = 16416) {
  return kvtest::BoxLine(style, "Installation Warning", text, "7100");
}
inline std::string InfoBox(const std::string& text) {
  return kvtest::BoxLine(16432, "Installation Information", text, "7100");
}

// The texts of kvsoft's message boxes that several tests expect.
inline constexpr char kWillCreate[] =
    "The installation program did not find the NET.CFG file. This file will be created.\n";
inline constexpr char kWillUpdate[] =
    "The installation program will update your NET.CFG file. Your current NET.CFG will be "
    "copied to NET.KVR.";
inline constexpr char kCannotCreate[] = "Fatal Error: NET.CFG cannot be created. ";
inline constexpr char kNoFrequencies[] =
    "Fatal Error: Impossible to read KVRADFYL.DAT in the Kovrad Wireless LAN directory.";
inline constexpr char kNoCountries[] =
    "Fatal Error: Impossible to read KVRADCTY.DAT in the Kovrad Wireless LAN directory.";

// Summary lines of a run's events.
inline std::vector<std::string> Events(const kvtest::RunResult& r) { return kvtest::Summary(r.events); }

// The line kvhost prints for the 602 that kvsoft posts when its dialog ends with 1.
inline constexpr char kPosted602[] = "posted: msg=32 mp1=602 mp2=0\n";

}  // namespace kvsoft_test

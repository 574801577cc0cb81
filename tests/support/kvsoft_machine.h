// A machine prepared for kvsoft: the NetWare client on drive C (CONFIG.SYS whose PATH leads to
// C:\NETWARE, which holds LSL.SYS) and small reference files on drive A, where kvsoft reads
// them when the host names no session drive.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace kvsoft_test {

// The countries of the fixture, in file order: France (33), United States (1), Germany (49),
// Switzerland (41, which the frequency file does not know).
extern const char kCountries[];

// A valid workstation security code (its last two digits are the check value of the rest).
extern const char kCode[];

// The NET.CFG of an earlier installation: a Link support block, the adapter section
// (KVRAD, network SALES01, France, workstation DESK0042, kCode, mobility Low_Sensitivity,
// address 40000000AB01) and a protocol section. LF line ends; Crlf() it for the disk.
std::string InstalledNetCfg();

struct Frequency {
  int code, value, first, count, deduct;
};
// The binary frequency file holding these records.
std::string FrequencyFile(const std::vector<Frequency>& records);
// The records of the fixture: 33 -> "2 10 13 2", 1 -> "1 1 1 11 0", 49 -> "3 1 13 3".
std::vector<Frequency> FixtureFrequencies();

// The state of the controls of dialog 7100 in one line, for comparing:
//   "7106=... 7107=... 7108=<selected text or -> 7101=0|1 7116=... 7119=... 7117=..."
std::string DialogLine(const kvtest::Json& state);

// Where kvsoft looks for its help library, without the drive letter.
inline constexpr char kHelpLibraryPath[] = ":\\INSTTEMP.KVR\\KVRIHPLB.HLP";
// A help library with a panel for each of these ids.
std::string HelpLibrary(const std::vector<int>& panels);

class SoftMachine : public kvtest::Machine {
 public:
  // C:\CONFIG.SYS, C:\NETWARE\LSL.SYS, the reference files on drive A and, on drive C, a help
  // library with every panel of help table 7100.
  SoftMachine();
  void RemoveHelpLibrary();

  // Writes KVRADCTY.DAT and KVRADFYL.DAT of the fixture to drive letter.
  void ReferenceFiles(char letter);

  // Writes C:\NETWARE\NET.CFG (lf_text with CR LF line ends).
  void NetCfg(const std::string& lf_text, unsigned mode = 0644);
  std::string NetCfg() const { return Read("C:\\NETWARE\\NET.CFG"); }
  bool HasNetCfg() const { return Exists("C:\\NETWARE\\NET.CFG"); }
  bool HasNetKvr() const { return Exists("C:\\NETWARE\\NET.KVR"); }

  // Plays script in kvsoft started by the host with these --set variables.
  kvtest::RunResult Soft(const std::string& script, const std::vector<std::string>& sets = {},
                         bool pool_dump = false);
};

// The Summary line of a message box owned by dialog 7100 ("owner" names another owner).
std::string Box(unsigned style, const std::string& title, const std::string& text,
                const std::string& owner = "7100");
inline std::string ErrorBox(const std::string& text) { return Box(16448, "Installation Error", text); }
inline std::string WarningBox(const std::string& text, unsigned style = 16416) {
  return Box(style, "Installation Warning", text);
}
inline std::string InfoBox(const std::string& text) { return Box(16432, "Installation Information", text); }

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

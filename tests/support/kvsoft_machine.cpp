/*
 * Holds the fixture data for tests of kvsoft and hands it to an exit machine: countries, frequency
 * records and a generated help library. The machine starts without a NET.CFG, so a test that needs
 * an earlier installation writes InstalledNetCfg itself. DialogLine flattens a dialog state into
 * one string, so that one comparison covers several controls.
 */
#include "tests/support/kvsoft_machine.h"

#include <cstdio>

namespace kvsoft_test {

const char kCountries[] =
    "; Countries of the test machine: code, two-letter name, display name\n"
    "33 FR,France\n"
    "1 US,United States\n"
    "\n"
    "49 DE,Germany\n"
    "41 CH,Switzerland\n";

const char kCode[] = "0123456789ABCDEFB1";

// The country_code numbers are those the record for 33 in FixtureFrequencies yields, so change
// both together.
std::string InstalledNetCfg() {
  return std::string(
             "Link Support\n"
             "  Buffers 8 1500\n"
             "\n"
             "Link Driver KVRAD\n"
             " network_id      SALES01\n"
             " country_code    33 2 10 13 2\n"
             " station_name    DESK0042\n"
             " encoded_name    ") +
         kCode +
         "\n"
         " compression     yes\n"
         " data_masking    encr\n"
         " mobility        Low_Sensitivity\n"
         " node address    40000000AB01\n"
         "\n"
         "Protocol IPX\n"
         "  Bind KVRAD\n";
}

std::vector<fqcyfile::Record> FixtureFrequencies() {
  // For 33, the last number of the range is 10 + 4 - 1 = 13 and the rest is 4 - 2 = 2, hence "2 10
  // 13 2".
  return {{33, 2, 10, 4, 2}, {1, 1, 1, 11, 11}, {49, 3, 1, 13, 10}};
}

namespace {

std::string ComboText(const kvtest::Json& combo) {
  char selected[16];
  // The number is a floating-point value; %.0f prints it without decimals, so text "France" with
  // selected 0 becomes "France(0)".
  std::snprintf(selected, sizeof selected, "(%.0f)", combo["selected"].num);
  return combo["text"].str + selected;
}

kvtest::ExitSetup Setup() {
  return {"REM the test machine\nSET PATH=C:\\OS2;C:\\NETWARE;\n", kCountries, FixtureFrequencies(),
          kvtest::HelpLibrary({7100, 7101, 7102, 7103, 7106, 7107, 7108, 7116, 7117, 7119})};
}

}  // namespace

std::string DialogLine(const kvtest::Json& state) {
  return "7106=" + state["7106"].str + "|7107=" + state["7107"].str +
         "|7108=" + ComboText(state["7108"]) + "|7101=" + state["7101"].Dump() +
         "|7116=" + ComboText(state["7116"]) + "|7119=" + ComboText(state["7119"]) +
         "|7117=" + state["7117"].str;
}

SoftMachine::SoftMachine() : ExitMachine(Setup()) {}

}  // namespace kvsoft_test

#include "tests/kvsoft/soft_machine.h"

#include <cstdint>
#include <cstdio>

namespace kvsoft_test {

const char kCountries[] =
    "; Countries of the test machine: code, two-letter name, display name\r\n"
    "33 FR,France\r\n"
    "1 US,United States\r\n"
    "\r\n"
    "49 DE,Germany\r\n"
    "41 CH,Switzerland\r\n";

const char kCode[] = "0123456789ABCDEFB1";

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

namespace {

void Put32(std::string& out, std::size_t at, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::string ComboText(const kvtest::Json& combo) {
  char selected[16];
  std::snprintf(selected, sizeof selected, "(%.0f)", combo["selected"].num);
  return combo["text"].str + selected;
}

}  // namespace

std::string FrequencyFile(const std::vector<Frequency>& records) {
  std::string out(80, '\0');
  std::string signature = "Test frequency table";
  out.replace(0, signature.size(), signature);
  out[74] = static_cast<char>(records.size() & 0xFF);
  out[75] = static_cast<char>((records.size() >> 8) & 0xFF);
  for (const Frequency& f : records) {
    std::string rec(22, '\0');
    Put32(rec, 4, f.code);
    rec[8] = static_cast<char>(f.value);
    rec[9] = static_cast<char>(f.count);
    rec[10] = static_cast<char>(f.deduct);
    rec[11] = static_cast<char>(f.first);
    out += rec;
  }
  return out;
}

std::vector<Frequency> FixtureFrequencies() {
  return {{33, 2, 10, 4, 2}, {1, 1, 1, 11, 11}, {49, 3, 1, 13, 10}};
}

std::string DialogLine(const kvtest::Json& state) {
  return "7106=" + state["7106"].str + "|7107=" + state["7107"].str +
         "|7108=" + ComboText(state["7108"]) + "|7101=" + state["7101"].Dump() +
         "|7116=" + ComboText(state["7116"]) + "|7119=" + ComboText(state["7119"]) +
         "|7117=" + state["7117"].str;
}

SoftMachine::SoftMachine() {
  Write("C:\\CONFIG.SYS", kvtest::Crlf("REM the test machine\nSET PATH=C:\\OS2;C:\\NETWARE;\n"));
  Write("C:\\NETWARE\\LSL.SYS", "driver");
  ReferenceFiles('A');
  Write(std::string("C") + kHelpLibraryPath,
        HelpLibrary({7100, 7101, 7102, 7103, 7106, 7107, 7108, 7116, 7117, 7119}));
}

void SoftMachine::RemoveHelpLibrary() { std::remove(HostPath(std::string("C") + kHelpLibraryPath).c_str()); }

std::string HelpLibrary(const std::vector<int>& panels) {
  std::string lib = "KVHLP 1\n:title Test help\n";
  for (int id : panels) {
    lib += ":panel " + std::to_string(id) + " Panel " + std::to_string(id) + "\nText of the panel.\n";
  }
  return lib;
}

void SoftMachine::ReferenceFiles(char letter) {
  std::string drive(1, letter);
  Write(drive + ":\\KVRADCTY.DAT", kCountries);
  Write(drive + ":\\KVRADFYL.DAT", FrequencyFile(FixtureFrequencies()));
}

void SoftMachine::NetCfg(const std::string& lf_text, unsigned mode) {
  Write("C:\\NETWARE\\NET.CFG", kvtest::Crlf(lf_text), mode);
}

kvtest::RunResult SoftMachine::Soft(const std::string& script, const std::vector<std::string>& sets,
                                    bool pool_dump) {
  Script(script);
  return Host(sets, {"kvsoft"}, pool_dump);
}

std::string Box(unsigned style, const std::string& title, const std::string& text,
                const std::string& owner) {
  // Quoted as kvtest::Summary quotes texts.
  auto quote = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '\n') out += "\\n";
      else if (c == '"' || c == '\\') { out += '\\'; out += c; }
      else out += c;
    }
    return out + "\"";
  };
  return "msgbox " + std::to_string(style) + " owner=" + owner + " " + quote(title) + " " +
         quote(text);
}

}  // namespace kvsoft_test

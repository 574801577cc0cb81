#include "tests/kvsecu/secu_fixture.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace secutest {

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

std::string Written(const std::string& code, const std::string& masking) {
  return Section(code, masking, "1 3 1 11 0");
}

std::string FrequencyFile(const std::vector<std::array<int, 5>>& records) {
  std::string f(80, '\0');
  f[74] = static_cast<char>(records.size() & 0xFF);
  f[75] = static_cast<char>(records.size() >> 8);
  for (const auto& r : records) {
    std::string rec(22, '\0');
    for (int i = 0; i < 4; ++i) rec[4 + i] = static_cast<char>((static_cast<unsigned>(r[0]) >> (8 * i)) & 0xFF);
    rec[8] = static_cast<char>(r[1]);   // fq_value
    rec[9] = static_cast<char>(r[2]);   // fq_count
    rec[10] = static_cast<char>(r[3]);  // fq_deduct
    rec[11] = static_cast<char>(r[4]);  // fq_first
    f += rec;
  }
  return f;
}

namespace {

// As kvtest::Summary quotes texts.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') { out += '\\'; out += c; }
    else out += c;
  }
  return out + "\"";
}

}  // namespace

std::string Box(int style, const std::string& title, const std::string& text) {
  return "msgbox " + std::to_string(style) + " owner=8300 " + Quoted(title) + " " + Quoted(text);
}

std::map<std::string, std::string> Snapshot(const kvtest::Machine& m) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(m.os2_root())) {
    if (!e.is_regular_file()) continue;
    struct stat st;
    ::stat(e.path().c_str(), &st);
    files[fs::relative(e.path(), m.os2_root()).string()] =
        std::to_string(st.st_mode & 07777) + ":" + kvtest::ReadHostFile(e.path().string());
  }
  return files;
}

void SecuTest::SetUp() {
  m.Drive('a');
  m.Drive('c');
  m.Write("C:\\CONFIG.SYS", kvtest::Crlf("REM the test machine\nSET PATH=C:\\OS2;c:\\netware\nLIBPATH=.;C:\\OS2\\DLL\n"));
  m.Write("C:\\NETWARE\\LSL.SYS", "LSL");
  m.Write("A:\\KVRADCTY.DAT", kvtest::Crlf(kCountries));
  // Country 1: fq_value 3, range 1..11, rest 0. Country 49: 2, 1..13, 11.
  m.Write("A:\\KVRADFYL.DAT", FrequencyFile({{1, 3, 11, 11, 1}, {49, 2, 13, 2, 1}}));
  m.Write("C:\\KVRADVPD.DAT", std::string("\x10\x00\x5A\xAB\xCD\xEF", 6));
  const std::string library = kvtest::SourceDir() + "/data/KVRIHPLB.HLP";
  std::string help = kvtest::ReadHostFile(library);
  ASSERT_FALSE(help.empty()) << "no help library at " << library;
  m.Write("C:\\INSTTEMP.KVR\\KVRIHPLB.HLP", help);
}

void SecuTest::Remove(const std::string& os2name) {
  std::error_code ec;
  fs::remove(m.HostPath(os2name), ec);
}

kvtest::RunResult SecuTest::Run(const std::string& script, const std::vector<std::string>& sets) {
  m.Script(script);
  kvtest::RunResult r = m.Host(sets, {"kvsecu"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.transcript_error, "");
  return r;
}

std::vector<std::string> Opened(const std::vector<std::string>& body, int result) {
  std::vector<std::string> events = {"focus 8301", "dialog 8300"};
  events.insert(events.end(), body.begin(), body.end());
  events.push_back("dismiss 8300 " + std::to_string(result));
  if (result == 1) events.push_back("post 602 delivered");
  return events;
}

}  // namespace secutest

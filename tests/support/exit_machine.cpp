/*
 * Puts the files a dialog exit works with on a scenario machine, runs an exit there and records
 * the drives for comparison. The constructor keeps the setup, so ReferenceFiles can write the same
 * two files to another drive later. CONFIG.SYS, the countries and NET.CFG are held with LF and
 * pass through Crlf on their way to disk; the help library and frequency bytes go out unconverted.
 */
#include "tests/support/exit_machine.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace kvtest {

// Only the letter changes: 'D' gives D:\INSTTEMP.KVR\KVRIHPLB.HLP.
std::string HelpLibraryOn(char drive) {
  std::string path = kHelpLibrary;
  path[0] = drive;
  return path;
}

std::string HelpLibrary(const std::vector<int>& panels) {
  std::string lib = "KVHLP 1\n:title Test help\n";
  for (int id : panels) {
    lib += ":panel " + std::to_string(id) + " Panel " + std::to_string(id) + "\nText of the panel.\n";
  }
  return lib;
}

std::string FrequencyFile(const std::vector<fqcyfile::Record>& records) {
  return fqcyfile::Encode("Test frequency table", records);
}

ExitMachine::ExitMachine(const ExitSetup& setup) : setup_(setup) {
  Drive('A');
  Write("C:\\CONFIG.SYS", Crlf(setup_.config_sys));
  Write("C:\\NETWARE\\LSL.SYS", "driver");
  ReferenceFiles('A');
  Write(kHelpLibrary, setup_.help_library);
}

void ExitMachine::ReferenceFiles(char letter) {
  std::string drive(1, letter);
  Write(drive + ":\\KVRADCTY.DAT", Crlf(setup_.countries));
  Write(drive + ":\\KVRADFYL.DAT", FrequencyFile(setup_.frequencies));
}

void ExitMachine::NetCfg(const std::string& lf_text, unsigned mode) { Write(kNetCfg, Crlf(lf_text), mode); }

void ExitMachine::Remove(const std::string& os2name) {
  std::error_code ec;
  fs::remove(HostPath(os2name), ec);
}

RunResult ExitMachine::RunExit(const std::string& exit, const std::string& script,
                               const std::vector<std::string>& sets, bool pool_dump) {
  Script(script);
  return Host(sets, {exit}, pool_dump);
}

std::map<std::string, std::string> ExitMachine::Snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(os2_root())) {
    // Folders get no entry, so an added empty one goes unnoticed.
    if (!e.is_regular_file()) continue;
    struct stat st;
    ::stat(e.path().c_str(), &st);
    // The mode is printed in decimal, so a file of mode 0644 starts with "420:", and a change of
    // mode alone makes two snapshots differ.
    files[fs::relative(e.path(), os2_root()).string()] =
        std::to_string(st.st_mode & 07777) + ":" + ReadHostFile(e.path().string());
  }
  return files;
}

}  // namespace kvtest

// A machine for the dialog exits kvsoft and kvsecu: the NetWare client on drive C (CONFIG.SYS
// whose PATH leads to C:\NETWARE, which holds LSL.SYS), the reference files of the
// installation source on drive A and the help library in C:\INSTTEMP.KVR. Each exit's tests
// give the contents (tests/support/kvsoft_machine.h, kvsecu_machine.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/frequency_file_format.h"
#include "tests/support/scenario.h"

namespace kvtest {

inline constexpr char kNetCfg[] = "C:\\NETWARE\\NET.CFG";
inline constexpr char kNetKvr[] = "C:\\NETWARE\\NET.KVR";
// Where the exits look for their help library first; they try the drive letters C to Z.
inline constexpr char kHelpLibrary[] = "C:\\INSTTEMP.KVR\\KVRIHPLB.HLP";

// kHelpLibrary on another drive.
std::string HelpLibraryOn(char drive);
// A help library with a panel (a title and a line of text) for each of these ids.
std::string HelpLibrary(const std::vector<int>& panels);
// A frequency file holding these records.
std::string FrequencyFile(const std::vector<fqcyfile::Record>& records);

struct ExitSetup {
  std::string config_sys;  // C:\CONFIG.SYS, LF line ends
  std::string countries;   // A:\KVRADCTY.DAT, LF line ends
  std::vector<fqcyfile::Record> frequencies;  // A:\KVRADFYL.DAT
  std::string help_library;                   // kHelpLibrary's bytes
};

class ExitMachine : public Machine {
 public:
  // C:\CONFIG.SYS, C:\NETWARE\LSL.SYS, the reference files on drive A and the help library.
  explicit ExitMachine(const ExitSetup& setup);

  // Writes the setup's reference files to drive letter.
  void ReferenceFiles(char letter);

  // Writes NET.CFG (lf_text with CR LF line ends) with the given mode.
  void NetCfg(const std::string& lf_text, unsigned mode = 0644);
  std::string NetCfg() const { return Read(kNetCfg); }
  bool HasNetCfg() const { return Exists(kNetCfg); }
  bool HasNetKvr() const { return Exists(kNetKvr); }

  // Removes a file given by its OS/2 name, if it is there.
  void Remove(const std::string& os2name);

  // kvhost run --set ... -- exit, playing script.
  RunResult RunExit(const std::string& exit, const std::string& script,
                    const std::vector<std::string>& sets = {}, bool pool_dump = false);

  // Every file under the drives: OS/2-relative path -> mode and bytes.
  std::map<std::string, std::string> Snapshot() const;

 private:
  ExitSetup setup_;
};

}  // namespace kvtest

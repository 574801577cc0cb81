// The machine of the all-or-nothing tests: a workstation's drive tree (C: from the demo, the
// reference files on A:), a profile that installs on it unattended, and snapshots of the tree
// with every file's bytes, mode and modification time.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/install/install_fixture.h"
#include "tests/support/scenario.h"

namespace kvtest {

// Every name below a folder: a file's bytes, mode and modification time; a folder's mode.
struct Entry {
  std::string bytes;
  unsigned mode = 0;
  long long mtime_ns = 0;
  bool operator==(const Entry& o) const { return bytes == o.bytes && mode == o.mode && mtime_ns == o.mtime_ns; }
};
using Snapshot = std::map<std::string, Entry>;
Snapshot Snap(const std::string& folder);
// The names whose entries differ between two snapshots, one a line ("" when none do).
std::string Differences(const Snapshot& before, const Snapshot& after);
// The same without modification times: what two trees installed apart have alike.
std::map<std::string, std::string> Contents(const Snapshot& s);

// The lock file of drive folder `drive` in the state folder of machine m's installations
// (m.root()/state, which a Workstation gives them), made with its folders: what an installation
// holds while it may write the drive.
std::string DriveLockFile(const Machine& m, const std::string& drive);

class Workstation {
 public:
  // The tree laid in m's drives (or, given root, the tree of another machine's drives, which
  // m's runs install on); the profile and the answers for `station` in m.root().
  explicit Workstation(Machine& m, const std::string& station = "DESK0042", const std::string& root = "");

  // kvhost install PROFILE args... with a log folder of its own (m.root()/log-N).
  RunResult Install(std::vector<std::string> args = {}, int timeout_seconds = 120);
  // kvhost undo LOGDIR args...
  RunResult Undo(const std::string& log_dir, std::vector<std::string> args = {});

  void Answers(const std::string& soft, const std::string& secu);
  // The host the runs start: kvhost, or the test build kvhost-cuttable, which KVHOST_TEST_KILL_AT=N
  // ends at the Nth point where its apply can be cut short.
  void Program(const std::string& name) { program_ = name; }
  const std::string& profile() const { return profile_; }
  const std::string& last_log() const { return last_log_; }
  Snapshot Tree() const { return Snap(root_); }

 private:
  Machine& m_;
  std::string root_, profile_, answers_, last_log_, program_ = "kvhost";
  int runs_ = 0;
};

}  // namespace kvtest

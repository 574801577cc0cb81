// Scenario tests: a private "machine" for one test (drive tree, session, runtime folder, the
// environment the programs start with), running the built programs as processes and reading
// what they leave behind: exit status, output, transcript events and files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/json.h"

namespace kvtest {

// Folder of the built programs (KV_BIN_DIR of the test's environment).
std::string BinDir();
// The project's source folder (KV_SOURCE_DIR).
std::string SourceDir();

std::string ReadHostFile(const std::string& path);      // "" when missing
void WriteHostFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);

// Text with LF line ends turned into CR LF, as files on the original platform are written.
std::string Crlf(const std::string& lf_text);

struct RunResult {
  int status = -1;          // exit status, or 128 + signal
  bool timed_out = false;
  std::string out, err;     // standard output and error
  std::string transcript;   // the raw transcript (OS2_PM_TRANSCRIPT)
  std::vector<Json> events; // its events, in order
  std::string transcript_error;  // a line that is not JSON, if any
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& root() const { return root_; }        // the temporary folder of the test
  const std::string& os2_root() const { return os2_root_; } // OS2_ROOT
  const std::string& session() const { return session_; }

  // Creates drive X (a folder under OS2_ROOT) and returns its host path.
  std::string Drive(char letter);
  // Host path of an OS/2 name "X:\A\B" taken literally (the spelling given), for fixtures.
  std::string HostPath(const std::string& os2name) const;
  // Writes a file (folders created as needed) under its OS/2 name.
  void Write(const std::string& os2name, const std::string& bytes, unsigned mode = 0644);
  std::string Read(const std::string& os2name) const;
  bool Exists(const std::string& os2name) const;

  // The environment of the programs started: the test's own environment without OS2_* and QIPI*
  // variables, plus OS2_ROOT, OS2_SESSION, OS2_RUNTIME_DIR, OS2_PM=script, OS2_PM_SCRIPT,
  // OS2_PM_TRANSCRIPT and what Env sets.
  void Env(const std::string& name, const std::string& value) { env_[name] = value; }
  void Unenv(const std::string& name) { env_.erase(name); removed_.push_back(name); }
  // That environment, as NAME=value entries.
  std::vector<std::string> Environment() const;

  // The script the next runs play (headless back end).
  void Script(const std::string& text);

  // Runs a program (a bare name is taken from BinDir()) in folder cwd (root() when empty).
  RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "",
                int timeout_seconds = 60);
  // kvhost run --set NAME=VALUE ... -- program args...
  RunResult Host(const std::vector<std::string>& sets, const std::vector<std::string>& program,
                 bool pool_dump = false);

  // Host path of the transcript file the runs append to.
  const std::string& transcript_path() const { return transcript_; }

 private:
  std::string root_, os2_root_, session_, runtime_, transcript_, script_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> removed_;
};

// One compact line per event, for comparing sequences:
//   dialog 7100
//   msgbox 16448 owner=7100 "Installation Error" "text"
//   focus 7106
//   help 7106
//   dismiss 7100 1
//   post 602 delivered           (or: post 602 undelivered)
//   script-end
//   script-error 3 "message"
std::vector<std::string> Summary(const std::vector<Json>& events);

// The Summary line of a message box (owner: a dialog's id, or "desktop").
std::string BoxLine(unsigned style, const std::string& title, const std::string& text,
                    const std::string& owner);
// A text quoted as Summary quotes it: in double quotes; line feed, quote and backslash
// escaped; other bytes below 0x20 and from 0x7F on as \xNN.
std::string Quote(const std::string& s);

// The `state` of the last event of the given kind for dialog id ("" when none).
const Json& LastState(const std::vector<Json>& events, const std::string& ev, unsigned dialog_id);

}  // namespace kvtest

/*
 * Builds a throw-away machine in a temporary folder, runs programs on it and turns what they did
 * into lines a test can compare. A machine owns its drives, a runtime folder, a script and a
 * transcript, and hands their paths to the programs through the environment. Host puts together a
 * kvhost command and passes it to Run, which starts the program, waits for it and parses the part
 * of the transcript that this run added. Summary and LastState then work on the parsed events
 * alone. The transcript file stays in place between runs, so several runs on one machine share it
 * and must follow one another.
 */
#include "tests/support/scenario.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/exit_contract.h"
#include "tests/support/background.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kvtest {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The platform's settings and the host's variables (QIPI...) are the machine's own.
bool Dropped(const std::string& entry) {
  // The first two tests match whole families of names by prefix, while the last includes the "="
  // so that it matches that one name only.
  return entry.rfind("OS2_", 0) == 0 || entry.rfind("QIPI", 0) == 0 ||
         entry.rfind(std::string(KV_VAR_NETCFGDIR) + "=", 0) == 0;
}

// JSON numbers are held as doubles; "%.0f" prints 8300 as "8300", without a decimal part.
std::string Num(const Json& v) {
  if (v.kind == Json::Number) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v.num);
    return b;
  }
  if (v.kind == Json::String) return v.str;
  return v.Dump();
}

}  // namespace

std::string BinDir() { return EnvOr("KV_BIN_DIR", "."); }
std::string SourceDir() { return EnvOr("KV_SOURCE_DIR", "."); }

// A file that cannot be opened reads as empty, which Run relies on when no transcript exists yet.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mode is set after the bytes are written, so a read-only mode such as 0444 does not block the
// write, and the umask does not alter it.
void WriteHostFile(const std::string& path, const std::string& bytes, unsigned mode) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // Make a read-only file of an earlier step writable again, so fixtures can be rewritten.
  if (fs::exists(p)) ::chmod(path.c_str(), 0644);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
  out.close();
  ::chmod(path.c_str(), mode);
}

// Each LF gains a CR without a look at what precedes it, so text that already has CR LF would end
// up with CR CR LF. Convert a text once only.
std::string Crlf(const std::string& lf_text) {
  std::string out;
  out.reserve(lf_text.size() + lf_text.size() / 16);
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Machine::Machine() {
  static std::atomic<int> counter{0};
  int n = counter++;
  std::string base = EnvOr("TMPDIR", "/tmp");
  std::string templ = base + "/kvtest-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends with a
  // zero byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  os2_root_ = root_ + "/drives";
  runtime_ = root_ + "/run";
  transcript_ = root_ + "/transcript.jsonl";
  script_ = root_ + "/script.txt";
  fs::create_directories(os2_root_);
  ::mkdir(runtime_.c_str(), 0700);
  // The process id separates test programs running at once, and the counter separates machines
  // within one program, for example "t1234-0" and "t1234-1".
  session_ = "t" + std::to_string(::getpid()) + "-" + std::to_string(n);
  WriteHostFile(script_, "");
}

Machine::~Machine() {
  if (std::getenv("KV_KEEP_TEST_ROOT")) return;
  // The error_code overloads keep file system errors from throwing out of the destructor.
  std::error_code ec;
  // Read-only fixtures and folders must not stop the clean-up. A symbolic link is never
  // followed: what it names (a file outside, /dev/null) is not the test's to change.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only on the next increment, so the chmod below has already
    // opened a locked folder by then.
    if (it->is_symlink(ec)) continue;
    ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
  }
  fs::remove_all(root_, ec);
}

std::string Machine::Drive(char letter) {
  char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::string dir = os2_root_ + "/" + l;
  fs::create_directories(dir);
  return dir;
}

// "C:\NET.CFG" becomes <drives>/c/NET.CFG, and so does "C:NET.CFG". A name without a drive is
// taken from the machine's root, beside the script and transcript. Only the drive letter is
// lowercased; the rest keeps its case.
std::string Machine::HostPath(const std::string& os2name) const {
  std::string rest = os2name;
  std::string host;
  if (rest.size() >= 2 && rest[1] == ':') {
    host = os2_root_ + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    rest = rest.substr(2);
  } else {
    host = root_;
  }
  for (char& c : rest) if (c == '\\') c = '/';
  if (!rest.empty() && rest[0] != '/') host += '/';
  return host + rest;
}

void Machine::Write(const std::string& os2name, const std::string& bytes, unsigned mode) {
  WriteHostFile(HostPath(os2name), bytes, mode);
}

std::string Machine::Read(const std::string& os2name) const { return ReadHostFile(HostPath(os2name)); }

bool Machine::Exists(const std::string& os2name) const {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return ::lstat(HostPath(os2name).c_str(), &st) == 0;
}

void Machine::Script(const std::string& text) { WriteHostFile(script_, text); }

std::vector<std::string> Machine::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (Dropped(entry)) continue;
    bool removed = false;
    // The "=" keeps the removal of one name from also taking longer names that begin with it.
    for (const auto& name : removed_) removed |= entry.rfind(name + "=", 0) == 0;
    if (!removed) env.push_back(entry);
  }
  std::map<std::string, std::string> vars = {
      {"OS2_ROOT", os2_root_},        {"OS2_SESSION", session_},
      {"OS2_RUNTIME_DIR", runtime_},  {"OS2_PM", "script"},
      {"OS2_PM_SCRIPT", script_},     {"OS2_PM_TRANSCRIPT", transcript_},
  };
  // Order decides here: a test's own settings override the machine's defaults, and a removed name
  // is then erased even if it was a default or was set by the test.
  for (const auto& [k, v] : env_) vars[k] = v;
  for (const auto& name : removed_) vars.erase(name);
  for (const auto& [k, v] : vars) {
    // A variable set through Env replaces one inherited from the test's environment.
    std::erase_if(env, [&](const std::string& e) { return e.rfind(k + "=", 0) == 0; });
    env.push_back(k + "=" + v);
  }
  return env;
}

RunResult Machine::Run(const std::vector<std::string>& argv, const std::string& cwd, int timeout_seconds) {
  RunResult r;
  if (argv.empty()) return r;

  // Remembers where earlier runs ended. If the file holds 120 bytes now and 300 afterwards, this
  // run's transcript is the last 180.
  std::size_t transcript_start = ReadHostFile(transcript_).size();
  {
    // A process group of its own, so that a timeout ends the program and everything it started.
    Background program(*this, argv, cwd);
    if (program.pid() < 0) {
      r.err = "cannot start " + argv[0] + ": " + program.start_error();
      return r;
    }
    if (!program.Wait(timeout_seconds * 1000, r.status)) {
      r.timed_out = true;
      program.SignalGroup(SIGKILL);
      // This second wait collects the status of the killed program before its output is read.
      program.Wait(timeout_seconds * 1000, r.status);
    }
    r.out = program.Out();
    r.err = program.Err();
  }

  std::string all = ReadHostFile(transcript_);
  // The comparison also keeps substr from throwing if the transcript has become shorter than it
  // was before the run.
  r.transcript = all.size() > transcript_start ? all.substr(transcript_start) : "";
  std::istringstream lines(r.transcript);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    Json ev;
    std::string error;
    if (!ParseJson(line, ev, error)) {
      // Only the first unreadable line is reported; the lines after it are still parsed, so events
      // may be incomplete when transcript_error is set.
      if (r.transcript_error.empty()) r.transcript_error = line + ": " + error;
      continue;
    }
    r.events.push_back(std::move(ev));
  }
  return r;
}

// With sets {"A=1"}, program {"kvsecu"} and pool_dump, the command is: kvhost run --set A=1
// --pool-dump -- kvsecu. The "--" divides the host's options from the program's own arguments.
RunResult Machine::Host(const std::vector<std::string>& sets, const std::vector<std::string>& program,
                        bool pool_dump) {
  std::vector<std::string> argv = {"kvhost", "run"};
  for (const auto& s : sets) {
    argv.push_back("--set");
    argv.push_back(s);
  }
  if (pool_dump) argv.push_back("--pool-dump");
  argv.push_back("--");
  argv.insert(argv.end(), program.begin(), program.end());
  return Run(argv);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and miss
  // the range test that writes them as \xNN.
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
    else if (c < 0x20 || c >= 0x7F) { char b[8]; std::snprintf(b, sizeof b, "\\x%02x", c); out += b; }
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// Summary and the tests' expected lines both come through here, so a change of format reaches both
// sides together.
std::string BoxLine(unsigned style, const std::string& title, const std::string& text,
                    const std::string& owner) {
  return "msgbox " + std::to_string(style) + " owner=" + owner + " " + Quote(title) + " " + Quote(text);
}

std::vector<std::string> Summary(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& e : events) {
    const std::string& ev = e["ev"].str;
    if (ev == "dialog") {
      out.push_back("dialog " + Num(e["id"]));
    } else if (ev == "msgbox") {
      std::string owner = e["owner"].kind == Json::String ? e["owner"].str : Num(e["owner"]);
      out.push_back(BoxLine(static_cast<unsigned>(e["style"].num), e["title"].str, e["text"].str, owner));
    } else if (ev == "focus") {
      out.push_back("focus " + Num(e["id"]));
    } else if (ev == "help") {
      out.push_back("help " + Num(e["panel"]));
    } else if (ev == "dismiss") {
      out.push_back("dismiss " + Num(e["id"]) + " " + Num(e["result"]));
    } else if (ev == "post") {
      out.push_back("post " + Num(e["mp1"]) + (e["delivered"].b ? " delivered" : " undelivered"));
    } else if (ev == "script-error") {
      out.push_back("script-error " + Num(e["line"]) + " " + Quote(e["message"].str));
    } else {
      // Other events keep their place in the sequence but show only their name.
      out.push_back(ev);
    }
  }
  return out;
}

// Searches from the end, so the latest matching event wins. Keep events alive while the returned
// reference is in use.
const Json& LastState(const std::vector<Json>& events, const std::string& ev, unsigned dialog_id) {
  // Static, so that the reference returned when nothing matches stays valid after the call.
  static const Json kNull;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if ((*it)["ev"].str == ev && (*it)["id"].num == dialog_id) return (*it)["state"];
  }
  return kNull;
}

}  // namespace kvtest

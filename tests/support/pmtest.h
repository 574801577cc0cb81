// Test support for the Presentation Manager and Help Manager tests: a private session for one
// test (its own OS2_ROOT, OS2_SESSION and OS2_RUNTIME_DIR), the script back end with a script
// and a transcript file of the test's own, and a reader of the transcript.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os2/pm/pm.h"

namespace pmtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A private machine; the environment variables are restored when it goes.
class Session {
 public:
  Session() {
    static std::atomic<int> counter{0};
    std::string templ = (std::filesystem::temp_directory_path() / "pmtest-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = buf.data();
    std::filesystem::create_directories(dir_ + "/root/c");
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
    Set("OS2_ROOT", dir_ + "/root");
    Set("OS2_SESSION", "pm" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    Set("OS2_RUNTIME_DIR", dir_ + "/run");
    Set("OS2_PM", "script");
    Set("OS2_PM_SCRIPT", dir_ + "/script.txt");
    Set("OS2_PM_TRANSCRIPT", dir_ + "/transcript.jsonl");
    Unset("OS2_TRACE");
    WriteFile(dir_ + "/script.txt", "");
  }
  ~Session() {
    if (hab_ != 0) WinTerminate(hab_);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else ::unsetenv(it->name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& dir() const { return dir_; }
  std::string SessionDir() const { return dir_ + "/run/" + std::getenv("OS2_SESSION"); }

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

  // Writes the script, then WinInitialize and WinCreateMsgQueue.
  void Start(const std::string& script = "") {
    WriteFile(dir_ + "/script.txt", script);
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
  }
  void Stop() {
    if (hab_ != 0) WinTerminate(hab_);
    hab_ = 0;
  }
  HAB hab() const { return hab_; }

  std::string Transcript() const { return ReadFile(dir_ + "/transcript.jsonl"); }
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    std::istringstream in(Transcript());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  void Save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.push_back({name, v ? v : "", v != nullptr});
  }
  std::string dir_;
  std::vector<Saved> saved_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

// The compact form of an event line for sequence comparisons: its "ev" and first field,
// e.g. "dialog 900", "focus 902", "help 601", "dismiss 900 2".
inline std::string Short(const std::string& line) {
  auto field = [&](const std::string& name) -> std::string {
    std::string key = "\"" + name + "\":";
    std::size_t p = line.find(key);
    if (p == std::string::npos) return "";
    p += key.size();
    std::size_t e = p;
    if (line[p] == '"') {
      // A JSON string: \" and \\ stand for their second character; other escapes stay.
      std::string out;
      for (e = p + 1; e < line.size() && line[e] != '"'; ++e) {
        if (line[e] == '\\' && e + 1 < line.size() && (line[e + 1] == '"' || line[e + 1] == '\\')) ++e;
        out += line[e];
      }
      return out;
    }
    while (e < line.size() && line[e] != ',' && line[e] != '}') ++e;
    return line.substr(p, e - p);
  };
  std::string ev = field("ev");
  if (ev == "dialog" || ev == "focus") return ev + " " + field("id");
  if (ev == "help") return ev + " " + field("panel");
  if (ev == "dismiss") return ev + " " + field("id") + " " + field("result");
  if (ev == "msgbox") return ev + " " + field("owner") + " " + field("text");
  if (ev == "post") return ev + " " + field("msg") + " " + field("delivered");
  if (ev == "script-error") return ev + " " + field("line") + " " + field("message");
  return ev;
}

inline std::vector<std::string> ShortEvents(const Session& s) {
  std::vector<std::string> out;
  for (const std::string& e : s.Events()) out.push_back(Short(e));
  return out;
}

}  // namespace pmtest

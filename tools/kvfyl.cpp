// kvfyl: builds the frequency file KVRADFYL.DAT from its text table, and prints any frequency
// file back as that table.
//
//   kvfyl build TABLE OUT   exit 0; 1 with "TABLE:LINE: what is wrong" for a malformed table
//   kvfyl dump FILE         prints the table on standard output; exit 1 when FILE is unusable
//   kvfyl --help | --version
// A command line it cannot use is named on standard error, with a pointer to --help: exit 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fyltable.h"

namespace {

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Replaces path with bytes: a temporary file beside it, synced, then renamed over it, so that
// an interrupted build never leaves half a file that looks up to date.
bool WriteReplacing(const std::string& path, const std::string& bytes, std::string* error) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    *error = std::strerror(errno);
    ::unlink(name.data());
  }
  return ok;
}

const char kUsage[] =
    "usage: kvfyl build TABLE OUT   build a frequency file from its text table\n"
    "       kvfyl dump FILE         print a frequency file as a text table\n"
    "       kvfyl --help | --version\n"
    "Exit status: 0 done, 1 a file could not be read, written or used, 2 a command\n"
    "line that cannot be used.\n";

int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "kvfyl: %s\nTry 'kvfyl --help' for more information.\n", why.c_str());
  return 2;
}

int Build(const std::string& table, const std::string& out) {
  std::string text;
  if (!ReadWhole(table, &text)) {
    std::fprintf(stderr, "%s: cannot be read: %s\n", table.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<fyl::Record> records;
  int line = 0;
  std::string error;
  if (!fyl::ParseTable(text, &records, &line, &error)) {
    std::fprintf(stderr, "%s:%d: %s\n", table.c_str(), line, error.c_str());
    return 1;
  }
  if (!WriteReplacing(out, fyl::BuildFile(records), &error)) {
    std::fprintf(stderr, "%s: cannot be written: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

int Dump(const std::string& file) {
  std::string bytes;
  if (!ReadWhole(file, &bytes)) {
    std::fprintf(stderr, "%s: cannot be read: %s\n", file.c_str(), std::strerror(errno));
    return 1;
  }
  std::string text, error;
  if (!fyl::DumpFile(bytes, &text, &error)) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Refuse("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") return Print(kUsage);
  if (command == "--version") return Print(std::string("kvfyl ") + KV_VERSION + "\n");
  if (command == "build") return args.size() == 3 ? Build(args[1], args[2]) : Refuse("build takes TABLE and OUT");
  if (command == "dump") return args.size() == 2 ? Dump(args[1]) : Refuse("dump takes one FILE");
  if (command[0] == '-') return Refuse("unknown option '" + command + "'");
  return Refuse("unknown command '" + command + "'");
}

#include "record/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace kvhost {

namespace {

// A name of a descriptor this process was given ("/dev/fd/N", "/proc/self/fd/N", "/dev/stdin"):
// a pipe there is one the caller set up, with its writer.
bool DescriptorName(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
    if (path.rfind(prefix, 0) == 0 && path.size() > std::strlen(prefix) &&
        path.find_first_not_of("0123456789", std::strlen(prefix)) == std::string::npos)
      return true;
  return path == "/dev/stdin";
}

}  // namespace

bool ReadSecretInput(const std::string& path, SecretText& text, std::string& error, unsigned* mode) {
  text.Wipe();
  const bool stdin_given = path == "-";
  // Opened without waiting: a named pipe (FIFO) would hold the open until some program writes
  // to it, for ever when none does. One is refused, like what else is no file; a pipe the
  // caller hands over ('-', /dev/fd/N) is read as it is.
  const bool given = stdin_given || DescriptorName(path);
  int fd = stdin_given ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (given ? 0 : O_NONBLOCK));
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (!given && known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    error = "a named pipe, not a file (give what a pipe brings on standard input, '-', or as /dev/fd/N)";
    ::close(fd);
    return false;
  }
  if (!given) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if (mode) *mode = known ? st.st_mode : 0;
  // A folder opens but cannot be read: EISDIR names it.
  bool ok = ReadSecret(fd, text, kMaxInputFile);
  if (!ok) error = errno == EFBIG ? "larger than 16 MiB" : std::strerror(errno);
  if (!stdin_given) ::close(fd);
  if (!ok) text.Wipe();
  return ok;
}

int OpenRegularFile(const std::string& path, std::string& error, bool follow_links) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    error = errno == ELOOP && !follow_links ? "a symbolic link, not a regular file" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  int fl = -1;
  if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (fl = ::fcntl(fd, F_GETFL)) < 0)) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file";
  } else if (::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  SecretText read;
  bool ok = ReadSecret(fd, read, kMaxInputFile);
  if (!ok) error = errno == EFBIG ? "larger than 16 MiB" : std::strerror(errno);
  ::close(fd);
  if (ok) text = read.str();
  return ok;
}

bool ReadInput(const std::string& path, std::string& text, std::string& error, unsigned* mode) {
  SecretText read;
  bool ok = ReadSecretInput(path, read, error, mode);
  text = read.str();
  return ok;
}

std::vector<std::string> LinesWithEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Crlf2Lf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace kvhost

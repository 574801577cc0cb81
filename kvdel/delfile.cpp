#include "kvdel/delfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os2/dos/crt.h"

namespace {

enum class Line { kEnd, kWhole, kTooLong };

// Reads one line as fgets would (at most capacity - 1 bytes, up to and including its LF) and
// tells its exact length, so that a NUL inside the line is seen. A line that does not fit is
// reported as too long once its whole remainder, through the LF, has been read away.
Line ReadLine(std::FILE* file, char* line, std::size_t capacity, std::size_t* length) {
  std::size_t n = 0;
  int c = EOF;
  while (n + 1 < capacity && (c = std::getc(file)) != EOF) {
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = '\0';
  *length = n;
  if (n == 0) return Line::kEnd;
  if (line[n - 1] == '\n' || c == EOF) return Line::kWhole;
  int next = std::getc(file);
  if (next == EOF) return Line::kWhole;  // exactly capacity - 1 bytes and the end of the file
  // Ctrl-Z and everything else in the continuation belong to this line, not to a new one.
  while (next != EOF && next != '\n') next = std::getc(file);
  return Line::kTooLong;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Printable form of a name for a message (control bytes shown as '?').
std::string Shown(const char* name) {
  std::string s;
  for (const char* c = name; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    s += (u < 32 || u == 127) ? '?' : *c;
  }
  return s;
}

void Refuse(const char* what, const char* name) {
  std::fprintf(stderr, "kvdel: %s, not deleted: %s\n", what, Shown(name).c_str());
}

// Whether the listed name, joined to the directory, is a plain file (or missing) with no
// symbolic link among its components below the directory. Each component is taken as the
// platform resolves it (in the installation's view when there is one), so that a link never
// leads the deletion outside the directory; DelNameLeavesDirectory has already refused every name
// that could climb out by itself. Missing entries need no refusal: there is nothing to delete.
enum class Target { kDelete, kPassOver, kOutside };

Target CheckTarget(const char* directory, const char* name) {
  std::string prefix = directory;
  for (const char* part = name; *part;) {
    std::size_t n = std::strcspn(part, "\\/");
    prefix += '\\';
    prefix.append(part, n);
    part += n;
    while (IsSeparator(*part)) ++part;
    struct stat st;
    if (os2_lstat(prefix.c_str(), &st) != 0) return Target::kPassOver;
    if (S_ISLNK(st.st_mode)) return Target::kOutside;
    if (*part == '\0') return S_ISDIR(st.st_mode) ? Target::kPassOver : Target::kDelete;
    if (!S_ISDIR(st.st_mode)) return Target::kPassOver;
  }
  return Target::kPassOver;  // an empty name: the directory itself
}

}  // namespace

int Delete_Files_In_List(const char* directory, const char* listPath) {
  std::FILE* list = os2_fopen(listPath, "rb");
  if (!list) {
    // A list that is not there is no fault; one that is refused (not a file, or behind a
    // symbolic link of another user) is worth a word.
    if (errno != ENOENT) {
      std::fprintf(stderr, "kvdel: the list file cannot be read (%s), nothing deleted: %s\n", std::strerror(errno),
                   Shown(listPath).c_str());
    }
    return 0;
  }

  // A directory that is not there holds nothing to delete; one behind a symbolic link of
  // another user is refused.
  struct stat dirStat;
  bool haveDirectory = os2_stat(directory, &dirStat) == 0;
  if (!haveDirectory && errno == EACCES) {
    std::fprintf(stderr, "kvdel: access to the target directory denied, nothing deleted: %s\n",
                 Shown(directory).c_str());
  }

  char line[kDelLineBuffer];
  std::size_t length = 0;
  for (;;) {
    Line got = ReadLine(list, line, sizeof line, &length);
    if (got == Line::kEnd || line[0] == kDelEndOfList) break;
    if (got == Line::kTooLong) {
      std::fprintf(stderr, "kvdel: a line of the list is longer than %d characters, skipped\n",
                   kDelLineBuffer - 1);
      continue;
    }
    std::size_t nameLength = DelNameLength(line, length);
    if (std::memchr(line, '\0', nameLength)) {
      std::fprintf(stderr, "kvdel: a line of the list holds a NUL byte, skipped\n");
      continue;
    }
    line[nameLength] = '\0';
    const char* name = line;
    if (!haveDirectory || name[0] == '\0') continue;
    if (DelNameLeavesDirectory(name)) {
      Refuse("name outside the target directory", name);
      continue;
    }

    char path[kDelPathBuffer];
    int joined = std::snprintf(path, sizeof path, "%s\\%s", directory, name);
    if (joined < 0 || joined >= kDelPathBuffer) {
      Refuse("path longer than 99 characters", name);
      continue;
    }
    switch (CheckTarget(directory, name)) {
      case Target::kOutside:
        Refuse("name leads outside the target directory", name);
        break;
      case Target::kPassOver:
        break;
      case Target::kDelete:
        // A file that cannot be deleted is passed over without a message.
        os2_remove(path);
        break;
    }
  }
  return std::fclose(list);
}

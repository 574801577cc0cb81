#include "common/path.h"

#include <cstring>

#include "common/exit_contract.h"
#include "common/vars.h"
#include "os2/dos/dos.h"

namespace {

constexpr char kConfigTemplate[] = "C:\\CONFIG.SYS";
constexpr char kDriveTemplate[] = "C:";
constexpr char kConfigName[] = "CONFIG.SYS";
constexpr char kSet[] = "SET";
constexpr char kPathKeyword[] = "PATH";
constexpr char kLslName[] = "LSL.SYS";
constexpr char kNetCfgName[] = "NET.CFG";
constexpr char kLineEnds[] = "\r\n";
constexpr char kListSeparator[] = ";";
constexpr char kCtrlZ = '\x1A';

// Longest directory the callers' buffers take.
constexpr std::size_t kMaxDirectory = KV_DIRECTORY_SIZE - 1;

// Blanks and control characters, passed over around the parts of a SET statement.
bool Skippable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

const char* SkipBlanks(const char* s) {
  while (Skippable(*s)) ++s;
  return s;
}

// Committed, zero-filled working memory of cb bytes; null when it cannot be had.
// Kept out of line: inlined, GCC 12 suspects the result of pointing at the local p.
[[gnu::noinline]] char* Reserve(ULONG cb) {
  PVOID p = nullptr;
  if (DosAllocMem(&p, cb, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) return nullptr;
  return static_cast<char*>(p);
}

void Release(void* p) {
  if (p) DosFreeMem(p);
}

// The directories are kept without a trailing backslash: one is removed where a value is taken
// in (CONFIG.SYS reports an entry as it reads, QIPIFILEDIR may end with one).
void RemoveTrailingBackslash(char* dir) {
  std::size_t n = std::strlen(dir);
  if (n > 0 && dir[n - 1] == '\\') dir[n - 1] = '\0';
}

bool Exists(const char* name) {
  FILESTATUS3 info;
  return DosQueryPathInfo(name, FIL_STANDARD, &info, sizeof info) == NO_ERROR;
}

// Value of "SET keyword=" on one upper-cased line, or null when the line is no such statement.
// *length receives the value's length.
const char* SetValue(const char* line, const char* keyword, std::size_t keywordLength,
                     std::size_t* length) {
  const char* s = SkipBlanks(line);
  if (std::strncmp(s, kSet, sizeof kSet - 1) != 0) return nullptr;
  s = SkipBlanks(s + sizeof kSet - 1);
  if (std::strncmp(s, keyword, keywordLength) != 0) return nullptr;
  s = SkipBlanks(s + keywordLength);
  if (*s != '=') return nullptr;
  s = SkipBlanks(s + 1);
  std::size_t n = 0;
  while (s[n] != '\0' && !Skippable(s[n])) ++n;
  *length = n;
  return s;
}

// valueSize 0: the caller's buffer is as large as the file it reads.
int ReadSetStatement(const char* driveDirectory, char* value, ULONG valueSize,
                     const char* keyword) {
  std::size_t driveLength = std::strlen(driveDirectory);
  char* fileName = Reserve(static_cast<ULONG>(driveLength + 1 + sizeof kConfigName));
  if (!fileName) return 0;
  std::memcpy(fileName, driveDirectory, driveLength);
  std::size_t at = driveLength;
  if (driveLength > 0) fileName[at++] = '\\';
  std::memcpy(fileName + at, kConfigName, sizeof kConfigName);

  FILESTATUS3 info;
  if (DosQueryPathInfo(fileName, FIL_STANDARD, &info, sizeof info) != NO_ERROR ||
      info.cbFile == 0xFFFFFFFFu) {
    Release(fileName);
    return 0;
  }
  ULONG size = info.cbFile;
  char* text = Reserve(size + 1);
  if (!text) {
    Release(fileName);
    return 0;
  }
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(fileName, &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
  Release(fileName);
  if (rc != NO_ERROR) {
    Release(text);
    return 0;
  }
  // Exactly the size asked about: a file that grew since is read only that far, never beyond
  // the buffer; one that shrank is not read whole and gives nothing.
  ULONG got = 0;
  rc = DosRead(file, text, size, &got);
  if (rc != NO_ERROR || got != size) {
    Release(text);
    DosClose(file);
    return 0;
  }
  text[got] = '\0';
  if (char* eof = std::strchr(text, kCtrlZ)) *eof = '\0';
  for (char* c = text; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');

  ULONG capacity = valueSize ? valueSize : size;
  value[0] = '\0';
  std::size_t keywordLength = std::strlen(keyword);
  for (char* line = text + std::strspn(text, kLineEnds); *line != '\0';) {
    std::size_t lineLength = std::strcspn(line, kLineEnds);
    char* next = line + lineLength;
    if (*next != '\0') {
      *next = '\0';
      next += 1 + std::strspn(next + 1, kLineEnds);
    }
    std::size_t length = 0;
    if (const char* found = SetValue(line, keyword, keywordLength, &length)) {
      if (length < capacity) {
        std::memcpy(value, found, length);
        value[length] = '\0';
      }
      break;
    }
    line = next;
  }

  Release(text);
  DosClose(file);
  return value[0] != '\0' ? 1 : 0;
}

}  // namespace

int PHR_GetPathFromConfigSys(const char* driveDirectory, char* value, const char* keyword) {
  return ReadSetStatement(driveDirectory, value, 0, keyword);
}

int PHR_GetPathFromConfigSys(const char* driveDirectory, char* value, ULONG valueSize,
                             const char* keyword) {
  if (valueSize == 0) return 0;
  return ReadSetStatement(driveDirectory, value, valueSize, keyword);
}

int PHR_IsFileInPath(const char* fileName, const char* directoryList, char* foundDirectory) {
  std::size_t listLength = std::strlen(directoryList);
  char* list = Reserve(static_cast<ULONG>(listLength + 1));
  if (!list) return 0;
  if (listLength == 0 && Exists(fileName)) {
    foundDirectory[0] = '\0';
    Release(list);
    return 1;
  }
  // The list may be the found directory's own buffer: copy it before that is cleared.
  std::memcpy(list, directoryList, listLength + 1);
  foundDirectory[0] = '\0';

  std::size_t nameLength = std::strlen(fileName);
  for (char* entry = list + std::strspn(list, kListSeparator); *entry != '\0';) {
    std::size_t entryLength = std::strcspn(entry, kListSeparator);
    char* joined = Reserve(static_cast<ULONG>(entryLength + 1 + nameLength + 1));
    if (!joined) break;
    std::memcpy(joined, entry, entryLength);
    joined[entryLength] = '\\';
    std::memcpy(joined + entryLength + 1, fileName, nameLength + 1);
    bool found = Exists(joined);
    Release(joined);
    if (found) {
      std::memcpy(foundDirectory, entry, entryLength);
      foundDirectory[entryLength] = '\0';
      break;
    }
    entry += entryLength;
    entry += std::strspn(entry, kListSeparator);
  }

  Release(list);
  return foundDirectory[0] != '\0' ? 1 : 0;
}

LONG SearchNET_CFG(char* directory, LONG* netcfg_missing) {
  directory[0] = '\0';

  ULONG drive = 0;
  APIRET rc = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive);
  if (rc != NO_ERROR) return static_cast<LONG>(rc);
  char letter = static_cast<char>('A' + drive - 1);

  char configPath[sizeof kConfigTemplate];
  char driveDirectory[sizeof kDriveTemplate];
  std::memcpy(configPath, kConfigTemplate, sizeof kConfigTemplate);
  std::memcpy(driveDirectory, kDriveTemplate, sizeof kDriveTemplate);
  configPath[0] = letter;
  driveDirectory[0] = letter;

  FILESTATUS3 info;
  rc = DosQueryPathInfo(configPath, FIL_STANDARD, &info, sizeof info);
  if (rc != NO_ERROR) return static_cast<LONG>(rc);
  if (info.cbFile == 0) return 0;

  PVOID memory = nullptr;
  rc = DosAllocMem(&memory, info.cbFile, PAG_COMMIT | PAG_READ | PAG_WRITE);
  if (rc != NO_ERROR) return static_cast<LONG>(rc);
  char* work = static_cast<char*>(memory);
  *netcfg_missing = 0;

  if (!PHR_GetPathFromConfigSys(driveDirectory, work, info.cbFile, kPathKeyword) ||
      !PHR_IsFileInPath(kLslName, work, work)) {
    return static_cast<LONG>(DosFreeMem(memory));
  }
  // A longer directory would reach the callers cut, naming another folder: none is reported.
  std::size_t length = std::strlen(work);
  if (length > kMaxDirectory) return static_cast<LONG>(DosFreeMem(memory));
  std::memcpy(directory, work, length + 1);

  if (!PHR_IsFileInPath(kNetCfgName, work, work)) *netcfg_missing = 1;
  return static_cast<LONG>(DosFreeMem(memory));
}

int PHR_FindNetCfgDirectory(char* directory, LONG* netcfg_missing) {
  std::memset(directory, 0, KV_DIRECTORY_SIZE);
  LONG missing = 0;
  SearchNET_CFG(directory, &missing);  // its result is not used: the directory tells
  if (netcfg_missing != nullptr) *netcfg_missing = missing;
  RemoveTrailingBackslash(directory);
  if (directory[0] != '\0') return PHR_NETCFG_FROM_CONFIG_SYS;

  // A value that did not fit comes back without its terminator.
  ULONG size = KV_DIRECTORY_SIZE;
  if (getvar(KV_VAR_FILEDIR, directory, &size) == 0 || size == 0 || size > KV_DIRECTORY_SIZE ||
      directory[size - 1] != '\0') {
    directory[0] = '\0';
    return PHR_NETCFG_NOWHERE;
  }
  RemoveTrailingBackslash(directory);
  return PHR_NETCFG_FROM_FILEDIR;
}

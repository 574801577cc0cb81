#include "host/deletelist.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/delete_list.h"
#include "os2/dos/crt.h"
#include "os2/dos/names.h"
#include "record/textfile.h"

namespace kvhost {

DeleteList ReadDeleteList(const ExitStep& kvdel) {
  DeleteList list;
  if (kvdel.args.size() != 2) return list;
  list.dir = kvdel.args[0];
  list.list = kvdel.args[1];
  // Read as kvdel reads it, through the platform layer: on the installation's view, and never
  // from a FIFO or a device in the list's place, which would hold the host up.
  std::FILE* f = os2_fopen(list.list.c_str(), "rb");
  if (!f) return list;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  list.found = !std::ferror(f);
  std::fclose(f);
  if (!list.found) return list;
  for (const std::string& line : LinesWithEnds(text)) {
    if (line[0] == kDelEndOfList) break;
    if (line.size() > static_cast<std::size_t>(kDelLineBuffer - 1)) continue;
    std::string name = line.substr(0, DelNameLength(line.data(), line.size()));
    if (name.empty() || name.find('\0') != std::string::npos || DelNameLeavesDirectory(name.c_str())) continue;
    list.names.push_back(name);
  }
  return list;
}

std::vector<LeftFile> LeftFiles(const DeleteList& list) {
  std::vector<LeftFile> left;
  for (const std::string& name : list.names) {
    std::string os2name = list.dir + "\\" + name, host;
    struct stat st;
    // lstat looks at a symbolic link itself, so a dangling link still counts as left. A name that
    // does not resolve counts as gone.
    if (os2::ResolveName(os2name.c_str(), host) == NO_ERROR && ::lstat(host.c_str(), &st) == 0 &&
        !S_ISDIR(st.st_mode))
      left.push_back({os2name, host});
  }
  return left;
}

}  // namespace kvhost

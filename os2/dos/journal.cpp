// The private folders of an installation and their journals, for the view and the record alike.
#include "os2/dos/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os2/dos/hostio.h"
#include "os2/dos/trace.h"
#include "os2/dos/view_format.h"

namespace os2 {

// Decides whether a folder may hold an installation's own files, remembers that decision, and
// appends names to a journal there. PrivateFolderOf::For runs this check and hands out the folder
// with its refusal code. JournalFile needs its calls in order: Written sets the folder, Open opens
// the journal in it, and Append writes through that descriptor.
int CheckPrivateFolder(const char* variable, const char* value, std::string& dir) {
  dir = value;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  auto refuse = [&](const char* why, int err) {
    if (TraceEnabled()) Trace("%s=%s refused: %s", variable, TraceText(value).c_str(), why);
    return err;
  };
  struct stat st;
  if (value[0] != '/') return refuse("not an absolute path", EINVAL);
  // A trailing '/' would make lstat follow a link, so the check relies on dir having been stripped
  // first.
  if (::lstat(dir.c_str(), &st) != 0) return refuse(std::strerror(errno), errno);
  if (!S_ISDIR(st.st_mode)) return refuse("not a folder", ENOTDIR);
  if (st.st_uid != ::geteuid()) return refuse("the folder belongs to another user", EACCES);
  // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
  if ((st.st_mode & kGroupOtherPermissions) != 0) return refuse("the folder is open to others (it must have mode 0700)", EACCES);
  return 0;
}

const PrivateFolder& PrivateFolderOf::For(const char* value) {
  static const PrivateFolder off;
  if (value == nullptr || *value == '\0') return off;
  std::lock_guard<std::mutex> lock(lock_);
  if (!folder_.on || folder_.refused != 0 || checked_ != value) {
    folder_ = PrivateFolder();
    folder_.on = true;
    folder_.refused = CheckPrivateFolder(variable_, value, folder_.dir);
    checked_ = value;
  }
  return folder_;
}

bool JournalFile::Written(const std::string& dir, const std::string& key) {
  // The set and the descriptor belong to one folder and must be dropped together, or Open would
  // keep the old folder's journal.
  if (dir_ != dir) {
    written_.clear();
    fd_.reset();
    dir_ = dir;
  }
  return written_.count(key) != 0;
}

int JournalFile::Open() {
  if (fd_.valid()) return 0;
  // The view's journal and the record's have the one name, each in its own folder.
  std::string path = dir_ + "/" + view::kJournalName;
  // O_NOFOLLOW makes the open fail if the journal's name is a symbolic link. After a failure fd_
  // stays invalid, so the next call tries again.
  fd_.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (fd_.valid()) return 0;
  int err = errno;
  if (TraceEnabled()) Trace("%s: cannot open the journal %s: %s", what_, TraceText(path.c_str()).c_str(), std::strerror(err));
  return err;
}

int JournalFile::Append(const std::string& key, const std::string& line) {
  ssize_t n = ::write(fd_.get(), line.data(), line.size());
  // A short write is reported as EIO and not continued, since another process's line could land
  // before the rest. The key stays unnoted, so Written still answers false for it.
  if (n != static_cast<ssize_t>(line.size())) {
    int err = n < 0 ? errno : EIO;
    if (TraceEnabled()) Trace("%s: cannot write the journal: %s", what_, std::strerror(err));
    return err;
  }
  written_.insert(key);
  return 0;
}

}  // namespace os2

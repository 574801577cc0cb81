// Closing owned descriptors.
#include "os2/dos/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace os2 {

void OwnedFd::reset(int fd) {
  // With fd equal to fd_ nothing is closed: reset(get()) keeps the descriptor open instead of
  // holding a dead number.
  if (fd_ >= 0 && fd_ != fd) {
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd < 0 ? -1 : fd;
}

int OwnedFd::Close() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

}  // namespace os2

// A drive's file copied into the installation's view before it is written.
#include "os2/dos/view_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>

#include "os2/dos/descriptor.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names_links.h"
#include "os2/dos/replace.h"
#include "os2/dos/view.h"

namespace os2::view {

int CopyUp(const Place& place) {
  std::string source;
  int err = FollowLinks(place.lower, source);
  if (err != 0) return err;
  OwnedFd in(OpenRegular(source, O_RDONLY, 0, "copy-up"));
  if (!in.valid()) return errno;
  // Mode and size come from the open descriptor, so they describe the very file being copied even
  // if its name changes hands.
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return errno;
  err = MakeParents(place);
  if (err != 0) return err;
  Replacement copy;
  err = copy.BeginAt(place.upper, &st, false);
  if (err != 0) return err;
  // With a null offset sendfile advances the descriptor's own position, so a short or interrupted
  // transfer resumes where it stopped.
  for (off_t left = st.st_size; left > 0;) {
    ssize_t n = ::sendfile(copy.fd(), in.get(), nullptr, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes while some are still due means the source shrank after fstat; that counts as EIO,
    // not as a complete copy.
    if (n <= 0) {
      copy.Fail(n < 0 ? errno : EIO);
      break;
    }
    left -= n;
  }
  return copy.Commit();
}

int ForWriting(const Place& place, bool create, std::string& path) {
  path = place.viewed ? place.upper : place.host;
  if (!place.viewed || place.in_upper) return 0;
  if (place.exists) return CopyUp(place);
  return create ? MakeParents(place) : 0;
}

}  // namespace os2::view

/*
 * Checks ownership on real descriptors of /dev/null: the tests keep the raw number beside its
 * owner and ask the kernel whether it is still open after a scope ends, a move or a Close.
 */
#include "os2/dos/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

using os2::OwnedFd;

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
// F_GETFD fails on a closed number, but the answer means something only until a later open reuses
// that number.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(OwnedFd, ClosesWhatItHoldsOnceAndOnlyThat) {
  int fd = OpenNull();
  ASSERT_GE(fd, 0);
  { OwnedFd owner(fd); }
  EXPECT_FALSE(IsOpen(fd)) << "closed at the end of its owner's scope";

  fd = OpenNull();
  int kept = -1;
  {
    OwnedFd owner(fd);
    kept = owner.release();
    EXPECT_FALSE(owner.valid());
  }
  EXPECT_EQ(kept, fd);
  EXPECT_TRUE(IsOpen(fd)) << "a released descriptor is the caller's";
  ::close(fd);

  OwnedFd failed(-5);  // what a failed open gives
  EXPECT_EQ(failed.get(), -1);
}

TEST(OwnedFd, MovesHandTheDescriptorOver) {
  int fd = OpenNull();
  OwnedFd first(fd);
  OwnedFd second(std::move(first));
  EXPECT_EQ(first.get(), -1);
  EXPECT_EQ(second.get(), fd);
  // Opened while fd is still held, so the two numbers differ and each can be checked alone.
  int other = OpenNull();
  OwnedFd third(other);
  third = std::move(second);
  EXPECT_FALSE(IsOpen(other)) << "assignment closes what the target held";
  EXPECT_EQ(third.get(), fd);
  EXPECT_TRUE(IsOpen(fd));
}

TEST(OwnedFd, CloseReportsAndResetKeepsErrno) {
  OwnedFd owner(OpenNull());
  int fd = owner.get();
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(owner.Close(), 0) << "nothing held: nothing closed a second time";

  // A descriptor number that is not open: close(2) fails, and Close says so.
  int spare = OpenNull();
  ::close(spare);
  // No open may come between the close above and Close below, or the number could be live again.
  OwnedFd stale(spare);
  EXPECT_EQ(stale.Close(), EBADF);

  OwnedFd again(OpenNull());
  errno = ENOSPC;
  // The argument is opened before reset closes the old descriptor, so the numbers differ and both
  // resets reach close(2).
  again.reset(OpenNull());
  again.reset();
  EXPECT_EQ(errno, ENOSPC) << "giving a descriptor up never disturbs errno";
}

}  // namespace

// Internal to os2/dos: a host file descriptor with one owner, closed exactly once.
//
// get, release and reset mean what they mean for std::unique_ptr. The destructor and reset
// leave errno as it was, so that a descriptor given up on a failure path never disturbs the
// errno the caller is about to report; Close is the one that reports.
#pragma once

namespace os2 {

class OwnedFd {
 public:
  OwnedFd() = default;
  // Takes fd, which may be negative (the result of a failed open): it then holds nothing.
  explicit OwnedFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  // The descriptor, -1 when it holds none.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Hands the descriptor over without closing it; holds nothing afterwards.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes what it holds (a failure is not reported), then holds fd.
  void reset(int fd = -1);

  // Closes what it holds now: 0, or the errno of close(2) (0 when it held nothing). Holds
  // nothing afterwards whatever the result: Linux gives the descriptor up even when close
  // fails, so it is never closed a second time.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace os2

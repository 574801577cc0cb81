#include "record/secret.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kvhost {

void WipeString(std::string& s) {
  s.resize(s.capacity());  // within the capacity: the buffer stays the same
  explicit_bzero(s.data(), s.size());
  s.clear();
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();  // a short text is copied, not handed over: its old bytes stay there
  }
  return *this;
}

void SecretText::Reserve(std::size_t capacity) {
  if (capacity <= text_.capacity()) return;
  std::string larger;
  larger.reserve(capacity);
  larger.append(text_);
  Wipe();
  text_ = std::move(larger);
}

void SecretText::Append(const char* p, std::size_t n) {
  if (text_.size() + n > text_.capacity()) Reserve(std::max(2 * text_.capacity(), text_.size() + n));
  text_.append(p, n);
}

bool ReadSecret(int fd, SecretText& out, std::size_t limit) {
  // A regular file says its size: one too large is refused unread, and the text has room for
  // the rest at once (no copy of the bytes read so far each time it grows).
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size > limit - std::min(limit, out.size())) {
      errno = EFBIG;
      return false;
    }
    out.Reserve(out.size() + size);
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) > limit - std::min(limit, out.size())) {
      errno = EFBIG;
      ok = false;
      break;
    }
    out.Append(buffer, static_cast<std::size_t>(n));
  }
  int err = errno;
  explicit_bzero(buffer, sizeof buffer);
  errno = err;
  return ok;
}

}  // namespace kvhost

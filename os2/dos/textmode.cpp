// CR LF translation of text-mode streams.
#include "os2/dos/textmode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string.h>

namespace os2 {

TextReader::TextReader(int fd, std::size_t chunk)
    : fd_(fd), cap_(chunk < 2 ? 2 : chunk), raw_(new char[cap_]) {}

TextReader::~TextReader() { ::explicit_bzero(raw_.get(), cap_); }

void TextReader::Discard() {
  pos_ = len_ = 0;
  eof_ = false;
}

bool TextReader::Refill() {
  std::size_t keep = len_ - pos_;  // 0, or 1 for a CR that waits for its successor
  if (keep > 0) std::memmove(raw_.get(), raw_.get() + pos_, keep);
  pos_ = 0;
  len_ = keep;
  for (;;) {
    ssize_t r = ::read(fd_, raw_.get() + keep, cap_ - keep);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) eof_ = true;
    len_ = keep + static_cast<std::size_t>(r);
    return true;
  }
}

ssize_t TextReader::Read(char* out, std::size_t size) {
  std::size_t n = 0;
  while (n < size) {
    if (pos_ == len_) {
      if (n > 0 || eof_) break;
      if (!Refill()) return -1;
      if (len_ == 0) break;  // end of the file
      continue;
    }
    const char* start = raw_.get() + pos_;
    std::size_t take = len_ - pos_;
    if (take > size - n) take = size - n;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', take));
    std::size_t plain = cr == nullptr ? take : static_cast<std::size_t>(cr - start);
    std::memcpy(out + n, start, plain);
    n += plain;
    pos_ += plain;
    if (cr == nullptr) continue;
    if (pos_ + 1 == len_ && !eof_) {
      // The CR ends what was read so far: whether it pairs depends on the next byte.
      if (n > 0) break;
      if (!Refill()) return -1;
      continue;
    }
    if (pos_ + 1 < len_ && raw_[pos_ + 1] == '\n') {
      out[n++] = '\n';
      pos_ += 2;
    } else {
      out[n++] = '\r';  // a lone CR, or the file's last byte
      pos_ += 1;
    }
  }
  return static_cast<ssize_t>(n);
}

void EncodeText(const char* in, std::size_t n, std::string& out) {
  const char* end = in + n;
  while (in < end) {
    const char* lf = static_cast<const char*>(std::memchr(in, '\n', static_cast<std::size_t>(end - in)));
    if (lf == nullptr) {
      out.append(in, end);
      break;
    }
    out.append(in, lf);
    out += "\r\n";
    in = lf + 1;
  }
}

}  // namespace os2

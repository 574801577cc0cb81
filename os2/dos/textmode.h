// Internal to os2/dos: the text mode of the C runtime over a file descriptor.
//
// Reading turns each CR LF into LF, also when the CR is the last byte of one read of the file
// and the LF the first of the next; a lone CR is kept; Ctrl-Z is an ordinary byte. Writing
// turns each LF into CR LF and leaves every other byte (a lone CR too) as it is. A file whose
// lines end in CR LF is therefore read and written back byte for byte.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace os2 {

class TextReader {
 public:
  explicit TextReader(int fd, std::size_t chunk = 64 * 1024);
  // What was read is cleared from memory: a file may hold a secret (NET.CFG the security code).
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Up to size translated bytes into out: the count (at least 1 unless the file has ended),
  // 0 at the end of the file, -1 with errno set when the read fails.
  ssize_t Read(char* out, std::size_t size);

  // Forgets what was read ahead, after the file was repositioned.
  void Discard();
  // True when nothing is held back (a repositioning then loses nothing).
  bool Empty() const { return pos_ == len_; }

 private:
  bool Refill();  // keeps a held-back CR at the front; false on a read error

  int fd_;
  std::size_t cap_;
  std::unique_ptr<char[]> raw_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};

// Appends [in, in+n) to out with each LF written as CR LF.
void EncodeText(const char* in, std::size_t n, std::string& out);

}  // namespace os2

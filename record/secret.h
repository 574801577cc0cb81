// Texts that hold a workstation security code (an answers text, say): their bytes are cleared
// once used, so that the code does not live on in the host's memory, where a core dump or a
// swapped-out page would keep it. kvhost is not dumpable either (kvhost.cpp), but memory it
// gave back is handed out again.
//
//   SecretText answers;
//   if (!ReadSecret(fd, answers)) ...;  // every buffer on the way cleared
//   ... pass answers.str() on ...
//   answers.Wipe();                     // or let it go out of scope
//
// A std::string that took a copy (a line split off, say) is cleared with WipeString.
#pragma once

#include <cstddef>
#include <string>

namespace kvhost {

// Clears every byte of the buffer s holds, its spare capacity too (explicit_bzero, which the
// compiler does not drop), and empties s; the buffer stays allocated.
void WipeString(std::string& s);

// A text whose bytes never stay behind in memory it gives up: destroyed, moved from, grown
// (it copies into a larger buffer and clears the old one, which std::string would leave as it
// was) or wiped. Not copyable.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Wipe(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Room for capacity bytes in all, the text kept (the old buffer cleared when it moves).
  void Reserve(std::size_t capacity);
  void Append(const char* p, std::size_t n);
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Clears the bytes and empties the text.
  void Wipe() { WipeString(text_); }

 private:
  std::string text_;
};

// Reads fd to its end (a file, a pipe, standard input) and appends what it read to out,
// clearing the read buffer: true, or false with errno set (what was read stays in out). More
// than limit bytes in all is a failure too (errno EFBIG), before they are read.
bool ReadSecret(int fd, SecretText& out, std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace kvhost

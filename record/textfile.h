// Small helpers for the text files the host reads: profiles, answers, transcripts, NET.CFG.
#pragma once

#include <string>
#include <vector>

#include "record/secret.h"

namespace kvhost {

// The largest profile or answers file the host reads (the script player's own limit).
constexpr std::size_t kMaxInputFile = 16u << 20;

// Reads the whole content of a host file, a pipe or a terminal (standard input for "-")
// into text. False with error set to the reason (strerror: "Is a directory", "Permission
// denied", an I/O error, ...) or "larger than 16 MiB" when it cannot be read whole. mode, when
// given, gets the st_mode of what was read.
bool ReadInput(const std::string& path, std::string& text, std::string& error, unsigned* mode = nullptr);

// ReadInput for a text that may hold a security code (an answers file): every buffer it passes
// through is cleared (secret.h), and so is text when it cannot be read whole.
bool ReadSecretInput(const std::string& path, SecretText& text, std::string& error, unsigned* mode = nullptr);

// Opens a regular file of the host's own for reading: the log folder's record (manifest,
// journal, kept originals), the view's files. Never through a final symbolic link unless
// follow_links, never blocking: a FIFO, a device or a socket in its place is refused, as is a
// folder. The descriptor (O_CLOEXEC, blocking again once it is known to be a file), or -1 with
// error set to the reason ("not a regular file", "a symbolic link", strerror).
int OpenRegularFile(const std::string& path, std::string& error, bool follow_links = false);

// The whole content of a regular file of the host's own, opened as OpenRegularFile opens it.
// False with error set to the reason, or "larger than 16 MiB".
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error);

// The lines of text, each with its LF (the last one without, when the text does not end with one).
std::vector<std::string> LinesWithEnds(const std::string& text);

// The lines of text, without their LF or CR LF ends.
std::vector<std::string> SplitLines(const std::string& text);

// text with every CR LF turned into LF (a lone CR stays).
std::string Crlf2Lf(const std::string& text);

}  // namespace kvhost

// Small helpers for the text files the host reads: profiles, answers, transcripts, NET.CFG.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

// The whole content of a host file; ok tells whether it could be opened.
std::string ReadText(const std::string& path, bool& ok);

// The lines of text, without their LF or CR LF ends.
std::vector<std::string> SplitLines(const std::string& text);

// text with every CR LF turned into LF (a lone CR stays).
std::string Crlf2Lf(const std::string& text);

}  // namespace kvhost

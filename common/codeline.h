// The workstation security code wherever it is written down, in one place for the exits and the
// host: the dialog field it is typed in, its length and placeholder, the NET.CFG line that holds
// it (as the exits' own reader finds that line), and how a text that may hold it is shown to a
// person, a log or a program.
//
// What the exits read as the code line, the host masks: the test of a line is the exits' parser
// (ParseParamLine), never a reader of the host's own, which would tell some spellings apart
// (" x\encoded_name CODE" is the code line to the exits, a backslash restarting the keyword).
#pragma once

#include <cstddef>
#include <string>

#include "os2/os2def.h"

// The entry field of kvsecu's dialog (8300) that takes the code, and the answers lines that
// name it.
inline constexpr USHORT KV_CODE_FIELD = 8301;

// A code is 18 hexadecimal digits; the placeholder stands for "no code yet" (kvsoft writes it
// into a new section, with data masking none).
inline constexpr std::size_t KV_CODE_LENGTH = 18;
inline constexpr char KV_CODE_PLACEHOLDER[] = "000000000000000000";

// The keyword of the NET.CFG line that holds the code.
inline constexpr char KV_CODE_KEYWORD[] = "encoded_name";

// Whether line (one line of NET.CFG, its line end allowed) is a line the exits read the code
// from: ParseParamLine splits it into the keyword encoded_name (any case) and a value. Also
// true for the same line with a tab where the exits want a blank (indentation, or between
// keyword and value): no code line of the exits, but a code all the same. *value_at (when
// given) gets the offset in line where the value begins.
bool KV_IsCodeLine(const std::string& line, std::size_t* value_at = nullptr);

// text (NET.CFG, or a unified diff of it: each line after its one-character mark) with the
// value of every code line masked, and every other run of KV_CODE_LENGTH or more hexadecimal
// digits too (a commented-out code, say): one '*' a character, blanks and line ends kept.
std::string KV_MaskCodes(const std::string& text);

// Whether KV_MaskCodes changes text: some code in it is not masked yet. One pass, without a
// copy of text, for a NET.CFG of any size.
bool KV_HoldsCodes(const std::string& text);

// Masks, in text, every run of KV_CODE_LENGTH or more hexadecimal digits: what no text quoted
// to a person or a program may show, whatever else it is.
void KV_MaskCodeRuns(std::string& text);

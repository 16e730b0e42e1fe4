// The rules of the board's text files (the news, the module list): lines
// ended by CR LF, at most 255 characters read of a line, the text's end at
// its first Ctrl-Z, and a Ctrl-Z near the end cut off before lines are
// appended, as the DOS tools that share these files read and write them.
// Pure functions over bytes; the file services' appends use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gym {

// Text files: lines ended by CR LF. Reading takes at most 255 characters of a
// line (the rest is skipped) and stops at a Ctrl-Z. As the DOS tools read,
// the first line is read before the end is tested: an empty text gives one
// empty line.
std::vector<std::string> ParseTextLines(const std::vector<uint8_t>& bytes);

// The bytes of a text file after appending lines: a Ctrl-Z within the last
// 128 bytes cuts the file there first; a last line without its line end is
// ended; each new line is followed by CR LF.
std::vector<uint8_t> AppendTextLines(std::vector<uint8_t> bytes, const std::vector<std::string>& lines);

// The bytes of lines, each followed by CR LF.
std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines);

// How far from the end of a text a Ctrl-Z is taken for its end when lines
// are appended: one within the last kAppendCtrlZTail bytes is cut off first,
// one before them is part of the text.
inline constexpr std::size_t kAppendCtrlZTail = 128;

// Where appended lines begin in bytes, the last bytes of a text (or all of
// it): at the first Ctrl-Z within its last kAppendCtrlZTail bytes, or at its
// end when there is none.
std::size_t AppendPoint(const std::vector<uint8_t>& bytes);

}  // namespace gym

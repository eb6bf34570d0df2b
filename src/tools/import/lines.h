// An input's lines: they end at CR LF, LF or CR, since inputs come from
// every kind of system.  A UTF-8 byte-order mark before the first line is
// no part of it.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

namespace kelvo::import {

struct Line {
  int number;  // 1-based
  std::string_view text;
};

namespace lines_detail {
inline std::string_view WithoutByteOrderMark(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}
}  // namespace lines_detail

// The rule, a byte at a time: the oracle of SplitLines.
inline std::vector<Line> SplitLinesPlain(std::string_view bytes) {
  bytes = lines_detail::WithoutByteOrderMark(bytes);
  std::vector<Line> lines;
  size_t start = 0;
  int number = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.push_back(Line{++number, bytes.substr(start, end - start)});
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// SplitLines finds each line's end with memchr, the LF first and then a CR
// before it, not a byte at a time: the lines of an input are split twice
// (for a control file's blocks, then to be read), which byte by byte was a
// thirtieth of kelvo-import's work on an echo list (callgrind, 10,000
// echoes).  Compared with SplitLinesPlain on many inputs in import_test.cc.
inline std::vector<Line> SplitLines(std::string_view bytes) {
  bytes = lines_detail::WithoutByteOrderMark(bytes);
  std::vector<Line> lines;
  const char* const data = bytes.data();
  size_t start = 0;
  int number = 0;
  // The next LF at or after `start` (the end when there is none), kept
  // until a line passes it: a file of CR line ends alone is searched for an
  // LF once, not to its end again for every line.
  size_t lf_at = 0;
  bool lf_known = false;
  while (start < bytes.size()) {
    if (!lf_known || lf_at < start) {
      const auto* lf = static_cast<const char*>(std::memchr(data + start, '\n', bytes.size() - start));
      lf_at = lf != nullptr ? static_cast<size_t>(lf - data) : bytes.size();
      lf_known = true;
    }
    size_t end = lf_at;
    const auto* cr = static_cast<const char*>(std::memchr(data + start, '\r', end - start));
    if (cr != nullptr) end = static_cast<size_t>(cr - data);
    lines.push_back(Line{++number, bytes.substr(start, end - start)});
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

}  // namespace kelvo::import

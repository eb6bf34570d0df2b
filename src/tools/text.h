// Text the tools write about control files and records: JSON strings, the
// quoted texts of their messages and views, and hexadecimal numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvo {

// `bytes` between `mark`s: printable ASCII as it stands (a byte of
// `backslashed` behind a backslash), every other byte as `other` writes it.
template <class Other>
std::string Quoted(std::string_view bytes, char mark, std::string_view backslashed, Other other) {
  std::string q;
  q.reserve(bytes.size() + 2);
  q += mark;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (backslashed.find(ch) != std::string_view::npos) {
      q += '\\';
      q += ch;
    } else if (c >= 32 && c < 127) {
      q += ch;
    } else {
      q += other(c);
    }
  }
  return q + mark;
}

// "\xNN", for a byte that would not show.
inline std::string ByteEscape(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  return buf;
}

// `bytes` as a JSON string.  Bytes outside printable ASCII are the board's
// own character set; each is written as the code point of the same number,
// so that a reader gets every byte back.
inline std::string JsonString(std::string_view bytes) {
  return Quoted(bytes, '"', "\"\\", [](unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    return std::string(buf);
  });
}

// A blank is byte 32 throughout the tree, as the compiler reads a line.  The
// tools that read text a person lays out by hand (an echo list, a line's
// keyword and value as kelvo-check weighs them) take a tab as layout too.
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// `v` as "0x" and `digits` upper-case hexadecimal digits at the least.
inline std::string HexWord(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

}  // namespace kelvo

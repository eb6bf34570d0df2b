// How every program's messages quote a text they name (a word of the
// command line, a file, a key, a field): printable ASCII as it stands,
// every other byte as \xNN, between the style's marks.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kelvo {

// `bytes` between `mark`s, put at the end of `q`: printable ASCII as it
// stands (a byte of `backslashed` behind a backslash), every other byte as
// `other` writes it.  The runs that need no escape go in whole: the views
// and reports quote every field of every record.
template <class Other>
void AppendQuoted(std::string& q, std::string_view bytes, char mark, std::string_view backslashed, Other other) {
  q += mark;
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = c >= 32 && c < 127;
    bool escaped = false;
    for (const char b : backslashed) escaped |= b == ch;
    if (plain && !escaped) continue;
    q.append(bytes.data() + run, i - run);
    run = i + 1;
    if (plain) {
      q += '\\';
      q += ch;
    } else {
      q += other(c);
    }
  }
  q.append(bytes.data() + run, bytes.size() - run);
  q += mark;
}

template <class Other>
std::string Quoted(std::string_view bytes, char mark, std::string_view backslashed, Other other) {
  std::string q;
  q.reserve(bytes.size() + 2);
  AppendQuoted(q, bytes, mark, backslashed, other);
  return q;
}

// Byte `c` as two upper- or lower-case hexadecimal digits.
inline void PutHexByte(char* to, unsigned char c, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  to[0] = digits[c >> 4];
  to[1] = digits[c & 15];
}

// "\xNN", for a byte that would not show.
inline std::string ByteEscape(unsigned char c) {
  char buf[4] = {'\\', 'x'};
  PutHexByte(buf + 2, c, true);
  return std::string(buf, 4);
}

// How a tool's message or view quotes a text.  Printable ASCII stands as it
// is, every other byte as \xNN; the styles differ in their marks and in
// what else is escaped:
enum class QuoteStyle {
  // "text", a double quote in it as \": kelvo-dump's views and messages.
  kDouble,
  // 'text': kelvo-import's messages.
  kSingle,
  // 'text', a tab as \t: kelvo-check's messages, which quote lines that a
  // person laid out, tabs and all.
  kSingleTab,
};

// `bytes` quoted in `style`.  Printable ASCII that needs no escape, as
// nearly every name and tag is, goes between the marks whole, without
// Quoted's look at each byte for an escape: the reasons of kelvo-import's
// 10,000 names quote a key each (callgrind).  Compared with Quoted on
// every byte in check_test.cc.
inline std::string Quote(std::string_view bytes, QuoteStyle style) {
  const bool dbl = style == QuoteStyle::kDouble;
  const char mark = dbl ? '"' : '\'';
  // The one printable byte escaped; a NUL, which no printable byte is, for
  // none.
  const char escaped = dbl ? '"' : '\0';
  std::string q;
  q.reserve(bytes.size() + 2);
  if (std::all_of(bytes.begin(), bytes.end(), [escaped](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 32 && c < 127 && ch != escaped;
      })) {
    q += mark;
    q += bytes;
    q += mark;
  } else if (style == QuoteStyle::kSingleTab) {
    AppendQuoted(q, bytes, mark, "", [](unsigned char c) { return c == '\t' ? std::string("\\t") : ByteEscape(c); });
  } else {
    AppendQuoted(q, bytes, mark, dbl ? "\"" : "", ByteEscape);
  }
  return q;
}

}  // namespace kelvo

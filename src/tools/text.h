// Text the tools write about control files and records: JSON strings, the
// quoted texts of their messages and views (Quote), and hexadecimal numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/cp437.h"
#include "usage/quote.h"

namespace kelvo {

// "\uXXXX" for the character `c`, at the end of `out` (a character past
// U+FFFF as its two surrogates).
inline void AppendJsonEscape(std::string& out, char32_t c) {
  if (c > 0xFFFF) {
    c -= 0x10000;
    AppendJsonEscape(out, 0xD800 + (c >> 10));
    AppendJsonEscape(out, 0xDC00 + (c & 0x3FF));
    return;
  }
  char u[6] = {'\\', 'u'};
  PutHexByte(u + 2, static_cast<unsigned char>(c >> 8), false);
  PutHexByte(u + 4, static_cast<unsigned char>(c & 0xFF), false);
  out.append(u, 6);
}

// `bytes` as a JSON string, put at the end of `out`.  The bytes are the
// board's text, in code page 437: each byte above 127 is the character the
// board shows for it, so a JSON reader gets the letters a caller sees
// ("Gr\u00fc\u00dfe"), and, the code page being one character a byte,
// every byte back.  Control bytes are escaped as themselves.
inline void AppendJsonString(std::string& out, std::string_view bytes) {
  AppendQuoted(out, bytes, '"', "\"\\", [](unsigned char c) {
    std::string u;
    AppendJsonEscape(u, Cp437Char(c));
    return u;  // short enough to need no allocation
  });
}

inline std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  AppendJsonString(out, bytes);
  return out;
}

// `text` of this host (a file name, a message that quotes an input) as a
// JSON string, put at the end of `out`: its UTF-8 characters as
// themselves, any other byte as the character code page 437 gives it.
inline void AppendJsonHostText(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8(text, i, c);
    if (n == 0) {
      c = Cp437Char(static_cast<unsigned char>(text[i]));
      n = 1;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      AppendJsonEscape(out, c);
    }
    i += n;
  }
  out += '"';
}

// `bytes` as upper-case hex pairs separated by blanks ("47 72 81").  Two
// digits a byte from a table: a formatted print for each byte was a fifth
// of the dump fuzz target's work (callgrind, 67M of 339M instructions over
// a fixed corpus).
inline std::string HexBytes(std::string_view bytes) {
  std::string h;
  h.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    if (!h.empty()) h += ' ';
    char pair[2];
    PutHexByte(pair, static_cast<unsigned char>(ch), true);
    h.append(pair, 2);
  }
  return h;
}

// The member `name` of a JSON object holding `text` of this host, at the
// end of `out`: "name": "text", and where bytes of it are not UTF-8 (a file
// name or a quoted input in another character set, shown in the text as
// code page 437 shows them, so that the text no longer tells them from the
// UTF-8 characters of the same letters) its exact bytes beside it as
// "name_hex": "47 72 FC".
inline void AppendJsonHostMember(std::string& out, std::string_view name, std::string_view text) {
  out += '"';
  out += name;
  out += "\": ";
  AppendJsonHostText(out, text);
  if (IsUtf8(text)) return;
  out += ", \"";
  out += name;
  out += "_hex\": \"";
  out += HexBytes(text);
  out += '"';
}

inline std::string JsonHostMember(std::string_view name, std::string_view text) {
  std::string out;
  AppendJsonHostMember(out, name, text);
  return out;
}

// A line the compiler's code wrote for its own console ("kelvo: ..."),
// told by tool `tool` ("kelvo-check") under its own name.
inline std::string ToolLine(std::string_view tool, std::string_view line) {
  constexpr std::string_view kCompiler = "kelvo: ";
  if (line.starts_with(kCompiler)) line.remove_prefix(kCompiler.size());
  std::string told(tool);
  told += ": ";
  told += line;
  return told;
}

// A blank is byte 32 throughout the tree, as the compiler reads a line.  The
// tools that read text a person lays out by hand (an echo list, a line's
// keyword and value as kelvo-check weighs them) take a tab as layout too.
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The key of `text` written at `out`, which has room for text.size()
// bytes; its length.
inline size_t WriteSameKey(char* out, std::string_view text) {
  char* at = out;
  for (const char c : text) *at++ = c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  while (at > out && (at[-1] == ' ' || at[-1] == '\\')) --at;
  return static_cast<size_t>(at - out);
}
// A message base path or an echo tag as the board tells them apart: letters
// in either case, either slash, and blanks and backslashes at the end are
// the same, so two areas with one key write into one base (or one echo).
inline std::string SameKey(std::string_view text) {
  std::string key(text.size(), '\0');
  key.resize(WriteSameKey(key.data(), text));
  return key;
}

// `v` as "0x" and `digits` upper-case hexadecimal digits at the least.
inline std::string HexWord(uint32_t v, int digits) {
  // Written out, not formatted: the views give every lock and attribute
  // word of every record this way.
  char buf[10];
  char* at = buf + sizeof buf;
  int n = 0;
  do {
    *--at = "0123456789ABCDEF"[v & 15];
    v >>= 4;
    ++n;
  } while (v != 0 && at > buf);
  std::string out = "0x";
  if (digits > n) out.append(static_cast<size_t>(digits - n), '0');
  out.append(at, static_cast<size_t>(buf + sizeof buf - at));
  return out;
}

}  // namespace kelvo

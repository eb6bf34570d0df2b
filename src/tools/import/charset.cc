#include "tools/import/charset.h"

#include <cstdint>
#include <cstdio>

#include "tools/cp437.h"
#include "tools/text.h"

namespace kelvo::import {

namespace {

// The byte of `c` in code page 437, or 0 when it has none.
unsigned char Cp437Byte(char32_t c) {
  if (c < 128) return static_cast<unsigned char>(c);
  for (unsigned i = 0; i < 128; ++i) {
    if (kUpper437[i] == c) return static_cast<unsigned char>(128 + i);
  }
  return 0;
}

// Decodes one UTF-8 character at `at`; its length, or 0 for a broken or
// overlong sequence.
size_t DecodeUtf8(std::string_view s, size_t at, char32_t& c) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  size_t n;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(at + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(at + k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

std::string CodePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::string_view CharsetName(Charset c) {
  switch (c) {
    case Charset::kCp437: return "cp437";
    case Charset::kUtf8: return "utf-8";
    case Charset::kLatin1: return "latin1";
  }
  return "?";
}

std::string JsonHostText(std::string_view text) {
  std::string out = "\"";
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
  return out + "\"";
}

bool LooksLikeUtf8(std::string_view bytes) {
  bool high = false;
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    const size_t n = DecodeUtf8(bytes, i, c);
    if (n == 0) return false;
    high = high || n > 1;
    i += n;
  }
  return high;
}

std::string ToCp437(std::string_view text, Charset from, std::vector<Unmapped>& lost) {
  if (from == Charset::kCp437) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    if (from == Charset::kUtf8) {
      n = DecodeUtf8(text, i, c);
      if (n == 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(text[i]));
        lost.push_back(Unmapped{buf, true});
        out += '?';
        ++i;
        continue;
      }
    }
    const unsigned char b = Cp437Byte(c);
    if (b == 0 && c != 0) {
      // A UTF-8 character is shown as itself too: the terminal reading the
      // message most likely shows UTF-8.
      lost.push_back(Unmapped{
          from == Charset::kUtf8 ? "'" + std::string(text.substr(i, n)) + "' (" + CodePoint(c) + ")" : CodePoint(c),
          false});
      out += '?';
    } else {
      out += static_cast<char>(b);
    }
    i += n;
  }
  return out;
}

}  // namespace kelvo::import

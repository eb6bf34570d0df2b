#include "tools/import/charset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/cp437.h"

namespace kelvo::import {

namespace {

// The byte of `c` in code page 437, or 0 when it has none.
unsigned char Cp437Byte(char32_t c) {
  if (c < 128) return static_cast<unsigned char>(c);
  for (unsigned i = 0; i < 128; ++i) {
    // The index is the byte less 128: U+00E9 stands at index 2 and gives byte 130.
    if (kUpper437[i] == c) return static_cast<unsigned char>(128 + i);
  }
  // The NUL character gives 0 as well, so a caller must look at `c` to tell it from a character
  // without a byte.
  return 0;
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

namespace {

// Takes the character of `bytes` at `i`, false where no UTF-8 character
// begins there; `high` is set by one beyond ASCII.
bool TakeUtf8(std::string_view bytes, size_t& i, bool& high) {
  char32_t c;
  const size_t n = DecodeUtf8(bytes, i, c);
  if (n == 0) return false;
  high = high || n > 1;
  i += n;
  return true;
}

}  // namespace

bool LooksLikeUtf8Plain(std::string_view bytes) {
  bool high = false;
  for (size_t i = 0; i < bytes.size();) {
    if (!TakeUtf8(bytes, i, high)) return false;
  }
  return high;
}

bool LooksLikeUtf8(std::string_view bytes) {
  bool high = false;
  for (size_t i = 0; i < bytes.size();) {
    // Eight bytes below 128: eight characters of one byte each.
    uint64_t w;
    if (i + 8 <= bytes.size() && (std::memcpy(&w, bytes.data() + i, 8), (w & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (!TakeUtf8(bytes, i, high)) return false;
  }
  return high;
}

// `lost` is added to, not cleared, with one entry for each occurrence, repeats included.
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
        // Only the one byte is skipped, so decoding resumes at the next: a cut-off E2 82 at the
        // end gives two entries and two '?'.
        ++i;
        continue;
      }
    }
    const unsigned char b = Cp437Byte(c);
    // The test of `c` lets a real NUL through as byte 0.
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

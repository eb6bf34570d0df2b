// The board shows its texts in code page 437; inputs come in that code page
// (a DOS tosser's files), in UTF-8 (a list kept on a newer system) or in
// Latin-1.  Descriptions are brought into code page 437 here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::import {

enum class Charset { kCp437, kUtf8, kLatin1 };
std::string_view CharsetName(Charset c);

// True when `bytes` hold a byte above 127 and are valid UTF-8 throughout:
// such a file is taken as UTF-8 (code page 437 text is almost never valid
// UTF-8 by chance).
// It passes over eight ASCII bytes at a time, which nearly all of a list
// is: a character at a time, the whole input was a fiftieth of
// kelvo-import's work on an echo list (callgrind, 10,000 echoes).
// LooksLikeUtf8Plain, a character at a time, is its oracle in
// import_test.cc.
bool LooksLikeUtf8(std::string_view bytes);
bool LooksLikeUtf8Plain(std::string_view bytes);

// A character that has no place in code page 437, and what stands for it.
struct Unmapped {
  std::string shown;    // the character and its code point, or the byte
  bool broken = false;  // a byte that is no part of a UTF-8 character
};

// `text` in code page 437: from UTF-8 or Latin-1 each character goes to its
// place in the code page, or becomes '?' and is named in `lost`; code page
// 437 text stays as it is.
std::string ToCp437(std::string_view text, Charset from, std::vector<Unmapped>& lost);

}  // namespace kelvo::import

// What kelvo-import weighs text by: the limits it takes from the compiler
// (the length of a line and the widths of the record's fields), the classes
// of characters, and the trims and cuts made with them.
//
// The inputs are laid out by hand: blanks and tabs alike separate and
// surround their words (IsBlankOrTab).  A name in a compiled record ends in
// blanks alone, byte 32, as the compiler keeps them (TrimTrailingBlanks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/keywords.h"
#include "compiler/records.h"
#include "runtime/shortstr.h"
#include "tools/text.h"

namespace kelvo::import {

// The most characters each field takes: its width less the NUL.
inline constexpr size_t kNameChars = sizeof(_area_r::name) - 1;
inline constexpr size_t kMsgNameChars = sizeof(_area_r::msgname) - 1;
inline constexpr size_t kMsgInfoChars = sizeof(_area_r::msginfo) - 1;
inline constexpr size_t kMsgPathChars = sizeof(_area_r::msgpath) - 1;
// The longest tag an AREA line can carry: the parser sees 255 characters of
// a line, the keyword and a blank come first.
inline constexpr size_t kMaxTag = ShortString::kLimit - (KeywordText(kArea).size() + 1);

inline bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Upper(c);
  return u;
}
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

inline size_t SkipBlanksAndTabs(std::string_view s, size_t i) {
  while (i < s.size() && IsBlankOrTab(s[i])) ++i;
  return i;
}
inline std::string_view TrimBlanksAndTabs(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrTab(s[b])) ++b;
  while (e > b && IsBlankOrTab(s[e - 1])) --e;
  return s.substr(b, e - b);
}
// Byte 32 alone: a record's name, as the compiler wrote it.
inline std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Why a tag cannot stand in a control file, if so.
std::optional<std::string> TagProblem(std::string_view tag);

// `text` cut to at most `width` characters at the last blank or tab that leaves
// something, or hard at `width` when the first word is longer.
// The cut text is a part of `text` (CutAtWordView).
inline std::string_view CutAtWordView(std::string_view text, size_t width) {
  if (text.size() <= width) return text;
  for (size_t i = width; i > 0; --i) {
    if (!IsBlankOrTab(text[i])) continue;
    const std::string_view head = TrimBlanksAndTabs(text.substr(0, i));
    if (!head.empty()) return head;
  }
  return text.substr(0, width);
}
inline std::string CutAtWord(std::string_view text, size_t width) { return std::string(CutAtWordView(text, width)); }

}  // namespace kelvo::import

// Finding the keyword a line begins with: the table's keywords grouped by
// their first four characters and compared with the line's head a word at
// a time, letters in either case.  Inline, for the parser's loop;
// CheckKeyword is the entry point for everyone else.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/keywords.h"
#include "routines/routines.h"

namespace kelvo {

namespace keyword_detail {

// A keyword as two little-endian words, its letters in lower case, with
// the masks of its bytes and of its letters, so that a line's head is
// compared with it in two steps.  A byte with 0x20 set equals a lower-case
// keyword letter only when it is that letter in either case, so the line's
// bytes under the keyword's letters get 0x20 set and are then compared
// exactly, as are the rest (blanks and hyphens), which keep their case.
struct Packed {
  uint64_t word[2] = {0, 0};
  uint64_t mask[2] = {0, 0};
  uint64_t fold[2] = {0, 0};
  uint8_t number = kNoKeyword;
  uint8_t length = 0;
};

// 0x20 set in every byte: a letter's lower case.  The first four characters
// of keywords are letters, blanks and hyphens, which this keeps apart.
inline constexpr uint32_t kFoldFour = 0x20202020u;

constexpr uint32_t FirstFour(std::string_view text) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i) w |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return w | kFoldFour;
}

constexpr bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The keywords by their first four characters (every keyword has at least
// four), found with a hash that gives each group of its own place: a line
// is compared only with the keywords that begin as it does, most often
// one.  Since no keyword is a prefix of another, at most one of them can
// match, so this finds what a scan of the whole table finds.
class KeywordIndex {
 public:
  constexpr KeywordIndex() : places_(), keyword_() {
    multiplier_ = 0x9E3779B1u;
    while (!Spreads(multiplier_)) multiplier_ += 2;
    int n = 0;
    for (int k = 1; k <= kKeywordCount; ++k) {
      const std::string_view text = KeywordText(k);
      const uint32_t four = FirstFour(text);
      Place& place = places_[Slot(four, multiplier_)];
      if (place.count == 0) {
        // A new group: its keywords go together, in table order.
        place.four = four;
        place.first = static_cast<uint8_t>(n);
        for (int m = k; m <= kKeywordCount; ++m) {
          if (FirstFour(KeywordText(m)) != four) continue;
          Pack(keyword_[n++], m);
          ++place.count;
        }
      }
    }
  }

  // The keyword the line's head (its first 16 bytes, zero past its end)
  // begins with, and its length.
  uint8_t Find(uint64_t head0, uint64_t head1, int& length) const {
    const uint32_t four = static_cast<uint32_t>(head0) | kFoldFour;
    const Place& place = places_[Slot(four, multiplier_)];
    if (place.four != four) return kNoKeyword;
    for (int j = place.first; j < place.first + place.count; ++j) {
      const Packed& p = keyword_[j];
      if (((((head0 | p.fold[0]) ^ p.word[0]) & p.mask[0]) | (((head1 | p.fold[1]) ^ p.word[1]) & p.mask[1])) != 0)
        continue;
      length = p.length;
      return p.number;
    }
    return kNoKeyword;
  }

 private:
  struct Place {
    uint32_t four = 0;
    uint8_t first = 0;
    uint8_t count = 0;
  };
  static constexpr int kBits = 8;

  static constexpr size_t Slot(uint32_t four, uint32_t multiplier) { return (four * multiplier) >> (32 - kBits); }

  // True when no two groups share a place under `multiplier`.
  static constexpr bool Spreads(uint32_t multiplier) {
    bool taken[1 << kBits] = {};
    for (int k = 1; k <= kKeywordCount; ++k) {
      const uint32_t four = FirstFour(KeywordText(k));
      bool seen = false;  // an earlier keyword of the same group took the place
      for (int m = 1; m < k; ++m) seen = seen || FirstFour(KeywordText(m)) == four;
      if (seen) continue;
      const size_t slot = Slot(four, multiplier);
      if (taken[slot]) return false;
      taken[slot] = true;
    }
    return true;
  }

  static constexpr void Pack(Packed& p, int k) {
    const std::string_view text = KeywordText(k);
    p.number = static_cast<uint8_t>(k);
    p.length = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const uint64_t fold = IsUpperLetter(text[i]) ? 0x20 : 0;
      p.word[i / 8] |= (uint64_t{static_cast<unsigned char>(text[i])} | fold) << (8 * (i % 8));
      p.mask[i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
      p.fold[i / 8] |= fold << (8 * (i % 8));
    }
  }

  uint32_t multiplier_;
  Place places_[1 << kBits];
  Packed keyword_[kKeywordCount];
};

inline constexpr KeywordIndex kIndex;

// The bytes of a 16-byte head that belong to a line of n bytes (n < 16),
// or all of them.
struct HeadMask {
  uint64_t word[2];
};
inline constexpr auto kHeadMask = [] {
  std::array<HeadMask, 17> masks{};
  for (int n = 0; n <= 16; ++n) {
    for (int i = 0; i < n; ++i) masks[static_cast<size_t>(n)].word[i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
  }
  return masks;
}();

static_assert(kLongestKeyword <= 16, "a keyword must fit the two words compared");
static_assert([] {
  for (std::string_view k : keywords) {
    if (k.size() < 4) return false;
    for (char c : k.substr(0, 4))
      if (!IsUpperLetter(c) && c != ' ' && c != '-') return false;  // what kFoldFour keeps apart
  }
  return true;
}());

}  // namespace keyword_detail

// What CheckKeyword finds in the `n` bytes at `text`, without cutting: the
// keyword's number (0 for none) and, in `cut`, how many bytes the keyword
// as written and the blanks after it take.  `readable` bytes at `text` may
// be read (at least `n`; those past `n` may hold anything, but set); with
// 16 or more the line's head is read in one piece.
inline uint8_t MatchKeywordIn(const char* text, int n, int readable, int& cut) {
  cut = 0;
  if (n < 4) return kNoKeyword;  // every keyword has four characters or more
  // The head of the line, zero past its end: no keyword byte is zero, so
  // a keyword longer than the line never matches.
  uint64_t head[2] = {0, 0};
  if (readable >= 16) {
    std::memcpy(head, text, 16);
    const keyword_detail::HeadMask& keep = keyword_detail::kHeadMask[n < 16 ? n : 16];
    head[0] &= keep.word[0];
    head[1] &= keep.word[1];
  } else {
    std::memcpy(head, text, static_cast<size_t>(n < 16 ? n : 16));
  }
  int length = 0;
  const uint8_t k = keyword_detail::kIndex.Find(head[0], head[1], length);
  if (k == kNoKeyword) return k;
  // The keyword as written and the blanks after it go in one cut.
  cut = length + LeadingBlanks(text + length, n - length);
  return k;
}

}  // namespace kelvo

// Finding the keyword a line begins with, as a scan of `keywords` in table
// order finds it: inline for the parser's loop; CheckKeyword for the rest.
// Fast: a hash of four characters picks one group, compared a word at a time (measured: make bench, 10000 areas).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/keywords.h"
#include "routines/routines.h"

namespace kelvo {

// The bytes MatchKeyword reads at the start of a text, whatever its length.
inline constexpr size_t kKeywordHead = 16;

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

// The bytes of a line's head that belong to a line of n bytes (n < 16),
// or all of them.
struct HeadMask {
  uint64_t word[2];
};
inline constexpr auto kHeadMask = [] {
  std::array<HeadMask, kKeywordHead + 1> masks{};
  for (int n = 0; n <= static_cast<int>(kKeywordHead); ++n) {
    for (int i = 0; i < n; ++i) masks[static_cast<size_t>(n)].word[i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
  }
  return masks;
}();

static_assert(kLongestKeyword <= kKeywordHead, "a keyword must fit the two words compared");
static_assert([] {
  for (std::string_view k : keywords) {
    if (k.size() < 4) return false;
    for (char c : k.substr(0, 4))
      if (!IsUpperLetter(c) && c != ' ' && c != '-') return false;  // what kFoldFour keeps apart
  }
  return true;
}());

}  // namespace keyword_detail

// What CheckKeyword does, on a view: the number of the keyword `text`
// begins with (0 for none), and on a match the keyword as written and the
// blanks after it are cut from `text`.  The first kKeywordHead bytes at
// `text.data()` are read in one piece, so they must be readable and set
// even past the text's end: a line from the reader and every tail of it
// have them (TextFile::kSlack behind its end); what lies past the end does
// not change the answer.
inline uint8_t MatchKeyword(std::string_view& text) {
  const int n = static_cast<int>(text.size());
  if (n < 4) return kNoKeyword;  // every keyword has four characters or more
  // The head of the line, zero past its end: no keyword byte is zero, so
  // a keyword longer than the line never matches.
  uint64_t head[2];
  std::memcpy(head, text.data(), kKeywordHead);
  const keyword_detail::HeadMask& keep = keyword_detail::kHeadMask[std::min<size_t>(text.size(), kKeywordHead)];
  int length = 0;
  const uint8_t k = keyword_detail::kIndex.Find(head[0] & keep.word[0], head[1] & keep.word[1], length);
  if (k == kNoKeyword) return k;
  // The keyword as written and the blanks after it go in one cut.
  text.remove_prefix(static_cast<size_t>(length + LeadingBlanks(text.data() + length, n - length)));
  return k;
}

}  // namespace kelvo

#include "compiler/access.h"

#include <algorithm>
#include <array>
#include <bit>

#include "compiler/keywords.h"
#include "routines/routines.h"

namespace kelvo {

int16_t PrivFromKeyword(int k) {
  int n = k == kTwit ? -2 : k - 2;
  // Steps over 9: keyword 10 gives 8, but keyword 11 gives 9 and so becomes 10.
  if (n > 8) ++n;
  return static_cast<int16_t>(n);
}

int16_t PrivLevel(ShortString& text) { return PrivFromKeyword(CheckKeyword(text)); }

namespace {

constexpr uint32_t Bit(uint8_t n) { return uint32_t{1} << (LockBitIndex(n) & 31); }

// What every byte adds to a lock mask, worked out once from the rule.
struct LockBits {
  uint32_t of[256];
  constexpr LockBits() : of() {
    for (int b = 0; b < 256; ++b) {
      const int bit = LockPosition(static_cast<char>(b));
      if (bit >= 0) of[b] = uint32_t{1} << bit;
    }
  }
};

constexpr LockBits kLockBits;

}  // namespace

int32_t BitValue(uint8_t n) { return static_cast<int32_t>(Bit(n)); }

int32_t BitSetting(std::string_view text) {
  uint32_t sum = 0;  // wraps as the board-era sum did
  // The cast keeps bytes above 127 from becoming negative indexes. Other characters add 0, and
  // "XX" adds bit 31 twice and wraps to 0.
  for (const char c : text) sum += kLockBits.of[static_cast<unsigned char>(c)];
  return static_cast<int32_t>(sum);
}

void Mtype(_area_r& rec, uint16_t value) {
  for (int k = 0; k < kAttribWords; ++k) rec.attrib[k] = static_cast<uint16_t>(rec.attrib[k] | value);
}

namespace {

// The first keyword whose privilege is `priv`, by search: 0 for none.
int SearchPrivKeyword(int priv) {
  for (int k = 1; k <= kKeywordCount; ++k) {
    if (PrivFromKeyword(k) == priv) return k;
  }
  return 0;
}

}  // namespace

std::optional<int> PrivKeyword(int priv) {
  // The search's answer for every privilege a keyword gives, found once:
  // kelvo-check asks for every access value, and the search of each was
  // 3.9M of its 230M instructions at 10000 areas (callgrind).
  constexpr int kLowest = -2;
  constexpr int kHighest = kKeywordCount;
  static const auto kByPriv = [] {
    std::array<int, kHighest - kLowest + 1> by{};
    for (int p = kLowest; p <= kHighest; ++p) by[static_cast<size_t>(p - kLowest)] = SearchPrivKeyword(p);
    return by;
  }();
  const int k =
      priv >= kLowest && priv <= kHighest ? kByPriv[static_cast<size_t>(priv - kLowest)] : SearchPrivKeyword(priv);
  if (k == 0) return std::nullopt;
  return k;
}

std::optional<std::string> PrivName(int priv) {
  const auto k = PrivKeyword(priv);
  if (!k || *k > kHidden) return std::nullopt;
  return std::string(KeywordText(*k));
}

std::string LockLetters(uint32_t mask) {
  std::string letters;
  // Each set bit yields one character, so adding them up again cannot carry: 0x101 gives "1A".
  for (int n = 0; n < 32; ++n) {
    if ((mask >> n & 1u) == 0) continue;
    letters += n < 8 ? static_cast<char>('1' + n) : static_cast<char>('A' + (n - 8));
  }
  return letters;
}

uint16_t ExpressibleAttributes() {
  uint16_t bits = 0;
  for (int k = 1; k <= kKeywordCount; ++k) bits = static_cast<uint16_t>(bits | AttributeValue(k).value_or(0));
  return bits;
}

std::vector<int> AttributeKeywords(uint16_t bits) {
  // The attribute keywords, wider values first, so one keyword stands for
  // two where it can.  The same for every call, so found once: the views
  // ask for every record, and sorting anew was a twelfth of kelvo-dump
  // --json's instructions under callgrind.
  static const std::vector<int> order = [] {
    std::vector<int> keywords;
    for (int k = 1; k <= kKeywordCount; ++k) {
      if (AttributeValue(k).value_or(0) != 0) keywords.push_back(k);
    }
    std::stable_sort(keywords.begin(), keywords.end(), [](int a, int b) {
      return std::popcount(*AttributeValue(a)) > std::popcount(*AttributeValue(b));
    });
    return keywords;
  }();
  std::vector<int> chosen;
  uint16_t covered = 0;
  for (int k : order) {
    const uint16_t v = *AttributeValue(k);
    if ((v & ~bits) != 0 || (v & ~covered) == 0) continue;
    chosen.push_back(k);
    covered = static_cast<uint16_t>(covered | v);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace kelvo

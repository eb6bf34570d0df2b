#include "compiler/keywords.h"

#include <cstring>

#include "routines/routines.h"

namespace kelvo {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight bytes at once through UpCase: 'a'..'z' become 'A'..'Z', every other
// byte stays.  No byte's sum carries into the next one.
constexpr uint64_t UpCaseWord(uint64_t w) {
  const uint64_t low7 = w & (0x7F * kOnes);
  const uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // top bit: low7 >= 'a'
  const uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // top bit: low7 > 'z'
  const uint64_t lower = from_a & ~past_z & ~w & (0x80 * kOnes);
  return w ^ (lower >> 2);  // clears 0x20 in the lower-case letters
}

// A keyword as two little-endian words and the masks of its bytes, so that
// a line's upper-cased head is compared with it in two steps.
struct Packed {
  uint64_t word[2] = {0, 0};
  uint64_t mask[2] = {0, 0};
  uint8_t number = kNoKeyword;
};

// The keywords by their first letter, each list in table order, so that a
// line is compared only with those that can match it.  Since no keyword is
// a prefix of another, this finds what a scan of the whole table finds.
struct ByFirstLetter {
  Packed keyword[26][kKeywordCount];
  uint8_t count[26];
  constexpr ByFirstLetter() : keyword(), count() {
    for (int k = 1; k <= kKeywordCount; ++k) {
      const std::string_view text = KeywordText(k);
      const int letter = text[0] - 'A';
      Packed& p = keyword[letter][count[letter]++];
      p.number = static_cast<uint8_t>(k);
      for (size_t i = 0; i < text.size(); ++i) {
        p.word[i / 8] |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
        p.mask[i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
      }
    }
  }
};

constexpr ByFirstLetter kByFirstLetter;

static_assert(kLongestKeyword <= 16, "a keyword must fit the two words compared");
static_assert([] {
  for (std::string_view k : keywords)
    if (k[0] < 'A' || k[0] > 'Z') return false;
  return true;
}());

}  // namespace

uint8_t MatchKeyword(const char* text, int n, int& cut) {
  cut = 0;
  if (n <= 0) return kNoKeyword;
  // The head of the line, zero past its end: no keyword byte is zero, so
  // a keyword longer than the line never matches.
  uint64_t head[2] = {0, 0};
  if (n >= 16) std::memcpy(head, text, 16);
  else std::memcpy(head, text, static_cast<size_t>(n));
  const uint64_t w0 = UpCaseWord(head[0]);
  const uint64_t w1 = UpCaseWord(head[1]);
  const unsigned letter = static_cast<unsigned>(w0 & 0xFF) - 'A';
  if (letter >= 26) return kNoKeyword;
  const Packed* list = kByFirstLetter.keyword[letter];
  for (int j = 0; j < kByFirstLetter.count[letter]; ++j) {
    const Packed& p = list[j];
    if ((((w0 ^ p.word[0]) & p.mask[0]) | ((w1 ^ p.word[1]) & p.mask[1])) != 0) continue;
    // The keyword as written and the blanks after it go in one cut.
    const int length = static_cast<int>(KeywordText(p.number).size());
    cut = length + LeadingBlanks(text + length, n - length);
    return p.number;
  }
  return kNoKeyword;
}

uint8_t CheckKeyword(ShortString& line) {
  int cut = 0;
  const uint8_t k = MatchKeyword(line.Data(), line.Length(), cut);
  if (k != kNoKeyword) Delete(line, 1, cut);
  return k;
}

}  // namespace kelvo

#include "compiler/keywords.h"

#include <algorithm>
#include <cstring>

#include "routines/routines.h"

namespace kelvo {

namespace {

// Keyword numbers by their first letter, each list in table order, so that
// a line is compared only with the keywords that can match it.  Since no
// keyword is a prefix of another, this finds what a scan of the whole table
// finds.
struct ByFirstLetter {
  uint8_t numbers[26][kKeywordCount];
  uint8_t count[26];
  constexpr ByFirstLetter() : numbers(), count() {
    for (int k = 1; k <= kKeywordCount; ++k) {
      const int letter = keywords[static_cast<size_t>(k - 1)][0] - 'A';
      numbers[letter][count[letter]++] = static_cast<uint8_t>(k);
    }
  }
};

constexpr ByFirstLetter kByFirstLetter;

}  // namespace

uint8_t CheckKeyword(ShortString& line) {
  if (line.Empty()) return kNoKeyword;
  const char first = UpCase(line.Data()[0]);
  if (first < 'A' || first > 'Z') return kNoKeyword;
  // Only as many characters as the longest keyword can take part in a
  // match, so only those are upper-cased for the comparison.
  char head[kLongestKeyword];
  const size_t n = std::min<size_t>(static_cast<size_t>(line.Length()), kLongestKeyword);
  for (size_t i = 0; i < n; ++i) head[i] = UpCase(line.Data()[i]);
  const int letter = first - 'A';
  for (int j = 0; j < kByFirstLetter.count[letter]; ++j) {
    const uint8_t k = kByFirstLetter.numbers[letter][j];
    const std::string_view kw = KeywordText(k);
    if (kw.size() > n || std::memcmp(head, kw.data(), kw.size()) != 0) continue;
    Delete(line, 1, static_cast<int>(kw.size()));
    TrimLeading(line);
    return k;
  }
  return kNoKeyword;
}

}  // namespace kelvo

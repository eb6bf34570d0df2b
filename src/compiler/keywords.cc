#include "compiler/keywords.h"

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
  const char* text = line.Data();
  const size_t n = static_cast<size_t>(line.Length());
  const int letter = first - 'A';
  for (int j = 0; j < kByFirstLetter.count[letter]; ++j) {
    const uint8_t k = kByFirstLetter.numbers[letter][j];
    const std::string_view kw = KeywordText(k);
    if (kw.size() > n) continue;
    // Compared as upper case, one character at a time, so that a keyword
    // that differs early costs little.
    size_t same = 1;  // the first letter matched already
    while (same < kw.size() && UpCase(text[same]) == kw[same]) ++same;
    if (same != kw.size()) continue;
    // The keyword as written and the blanks after it go in one cut.
    int cut = static_cast<int>(kw.size());
    while (cut < line.Length() && line.At(cut + 1) == ' ') ++cut;
    Delete(line, 1, cut);
    return k;
  }
  return kNoKeyword;
}

}  // namespace kelvo

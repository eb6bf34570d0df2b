#include "compiler/keywords.h"

#include "compiler/keyword_match.h"

namespace kelvo {

uint8_t MatchKeyword(const char* text, int n, int& cut) { return MatchKeywordIn(text, n, n, cut); }

uint8_t CheckKeyword(ShortString& line) {
  int cut = 0;
  const uint8_t k = MatchKeyword(line.Data(), line.Length(), cut);
  if (k != kNoKeyword) Delete(line, 1, cut);
  return k;
}

}  // namespace kelvo

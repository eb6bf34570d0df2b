#include "compiler/keywords.h"

#include "compiler/keyword_match.h"

namespace kelvo {

uint8_t CheckKeyword(ShortString& line) {
  int cut = 0;
  const uint8_t k = MatchKeywordIn(line.Data(), line.Length(), line.Length(), cut);
  if (k != kNoKeyword) Delete(line, 1, cut);
  return k;
}

}  // namespace kelvo

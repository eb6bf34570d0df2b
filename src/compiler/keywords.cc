#include "compiler/keywords.h"

#include <cstring>

#include "compiler/keyword_match.h"

namespace kelvo {

uint8_t CheckKeyword(ShortString& line) {
  // A short string's bytes past its length need not be set: the matcher
  // reads a copy that has set bytes behind it.
  char padded[ShortString::kLimit + kKeywordHead] = {};
  std::memcpy(padded, line.Data(), static_cast<size_t>(line.Length()));
  std::string_view text(padded, static_cast<size_t>(line.Length()));
  const uint8_t k = MatchKeyword(text);
  if (k != kNoKeyword) Delete(line, 1, line.Length() - static_cast<int>(text.size()));
  return k;
}

}  // namespace kelvo

#include "compiler/keywords.h"

#include "routines/routines.h"

namespace kelvo {

uint8_t CheckKeyword(ShortString& line) {
  ShortString upper(line);
  CaseConvert(upper, true);
  const std::string_view text = upper.View();
  for (int k = 1; k <= kKeywordCount; ++k) {
    const std::string_view kw = KeywordText(k);
    if (text.substr(0, kw.size()) != kw) continue;
    Delete(line, 1, static_cast<int>(kw.size()));
    TrimLeading(line);
    return static_cast<uint8_t>(k);
  }
  return kNoKeyword;
}

}  // namespace kelvo

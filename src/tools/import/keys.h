// The compiler's area key, as kelvo-import uses it: the one place where
// this tool reaches for the key rules, so that where they live is named
// once.
#pragma once

#include <string_view>

#include "compiler/records.h"  // AreaKey, MakeAreaKey
#include "routines/routines.h"
#include "runtime/shortstr.h"

namespace kelvo::import {

using kelvo::AreaKey;

// The key an AREA line with `name` gives its area: the name is upper-cased
// as the parser does it, then cut to the key.
inline AreaKey KeyOfName(std::string_view name) {
  ShortString upper(name);
  CaseConvert(upper, true);
  return MakeAreaKey(upper);
}

}  // namespace kelvo::import

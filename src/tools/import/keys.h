// The compiler's area key, as kelvo-import uses it: the one place where
// this tool reaches for the key rules, so that where they live is named
// once.
#pragma once

#include <string_view>

#include "compiler/records.h"  // AreaKey, MakeAreaKey
#include "compiler/sorter.h"   // WrittenKey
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

// The key the board finds an area by: the one the index file holds.  Two
// areas whose keys differ only after a NUL or in blanks are two areas to
// the compiler and one name to the board.
inline AreaKey BoardKey(const AreaKey& key) { return WrittenKey(key.data()); }
inline AreaKey BoardKeyOfName(std::string_view name) { return BoardKey(KeyOfName(name)); }

}  // namespace kelvo::import

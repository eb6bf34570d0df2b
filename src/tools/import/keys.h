// The compiler's area key, as kelvo-import uses it: the one place where
// this tool reaches for the key rules, so that where they live is named
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/area_key.h"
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

// The key the board finds an area by: the one the index file holds.  Two
// areas whose keys differ only after a NUL or in blanks are two areas to
// the compiler and one name to the board.
inline AreaKey BoardKey(const AreaKey& key) { return WrittenKey(key.data()); }
inline AreaKey BoardKeyOfName(std::string_view name) { return BoardKey(KeyOfName(name)); }

// For hashed sets and maps of keys (FNV-1a over the key's bytes).
struct AreaKeyHash {
  size_t operator()(const AreaKey& key) const {
    uint64_t h = 14695981039346656037ULL;
    for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<size_t>(h);
  }
};

}  // namespace kelvo::import

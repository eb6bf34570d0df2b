#include "tools/check/first_equal.h"

#include <map>
#include <string>

namespace kelvo::check {

namespace {

// FNV-1a, a few instructions a byte (keys are short), then mixed so that
// its last bytes reach the top bits, which pick the place: keys apart only
// in their last digits clustered without it.
uint64_t Hash(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::vector<uint32_t> FirstEqual(std::span<const std::string_view> keys) {
  std::vector<uint32_t> first(keys.size());
  // At most half full: a key is found in a probe or two.
  int bits = 4;
  while ((size_t{1} << bits) < 2 * keys.size()) ++bits;
  const size_t places = size_t{1} << bits;
  const size_t mask = places - 1;
  std::vector<uint32_t> table(places, 0);  // index + 1 of the first of a value; 0 for an empty place
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t at = static_cast<size_t>(Hash(keys[i]) >> (64 - bits));
    for (;; at = (at + 1) & mask) {
      if (table[at] == 0) {
        table[at] = static_cast<uint32_t>(i + 1);
        first[i] = static_cast<uint32_t>(i);
        break;
      }
      if (keys[table[at] - 1] == keys[i]) {
        first[i] = table[at] - 1;
        break;
      }
    }
  }
  return first;
}

std::vector<uint32_t> FirstEqualPlain(std::span<const std::string_view> keys) {
  std::vector<uint32_t> first(keys.size());
  std::map<std::string, uint32_t> seen;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto [it, fresh] = seen.emplace(std::string(keys[i]), static_cast<uint32_t>(i));
    first[i] = it->second;
  }
  return first;
}

}  // namespace kelvo::check

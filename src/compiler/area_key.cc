#include "compiler/area_key.h"

#include <cstring>

namespace kelvo {

namespace {

// The key's text: its bytes up to the first NUL.
size_t KeyLength(const char* key) {
  const void* nul = std::memchr(key, 0, kKeySize);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - key) : kKeySize;
}

}  // namespace

// The key's text padded with blanks to 10 characters: on the key's bytes,
// without short strings, as it runs once for every area.
AreaKey PaddedKey(const char* area_key) {
  const size_t n = KeyLength(area_key);
  AreaKey key;
  key.fill(' ');
  const bool digit = n > 0 && area_key[0] >= '0' && area_key[0] <= '9';
  std::memcpy(key.data() + (digit ? kKeySize - n : 0), area_key, n);
  return key;
}

// TrimAll of the key's text, then NULs.
AreaKey TrimmedKey(const char* padded_key) {
  size_t end = KeyLength(padded_key);
  size_t begin = 0;
  while (begin < end && padded_key[begin] == ' ') ++begin;
  while (end > begin && padded_key[end - 1] == ' ') --end;
  AreaKey key{};
  size_t out = 0;
  for (size_t i = begin; i < end; ++i) {
    if (padded_key[i] == ' ' && key[out - 1] == ' ') continue;  // out > 0: no blank leads
    key[out++] = padded_key[i];
  }
  return key;
}

AreaKey WrittenKey(const char* area_key) { return TrimmedKey(PaddedKey(area_key).data()); }

}  // namespace kelvo

/*
 * Stores, joins, cuts, searches, compares and parses length-counted byte strings whose positions
 * start at 1. Joining and inserting build the whole text in a std::string first, then store it
 * through the string_view assignment, which cuts it to the target's maximum. Push instead appends
 * in place and reports a full string. Val returns its number and reports failure through a
 * position, so callers must test that, not the value.
 */
#include "runtime/shortstr.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// Clamping comes before the narrowing to uint8_t, where 256 would wrap to 0.
int ClampMax(int max) { return std::clamp(max, 1, ShortString::kLimit); }

}  // namespace

ShortString::ShortString(int max) : max_(static_cast<uint8_t>(ClampMax(max))) {}

ShortString::ShortString(std::string_view text, int max) : max_(static_cast<uint8_t>(ClampMax(max))) { *this = text; }

ShortString& ShortString::operator=(const ShortString& other) {
  if (this != &other) *this = other.View();
  return *this;
}

bool ShortString::Push(char c) {
  if (len_ >= max_) return false;
  data_[len_++] = c;
  return true;
}

ShortString Concat(const ShortString& a, const ShortString& b) {
  std::string joined(a.View());
  joined.append(b.View());
  return ShortString(joined);  // cut to 255: the surplus of b goes
}

ShortString Copy(const ShortString& s, int index, int count) {
  if (index < 1) index = 1;
  if (index > s.Length() || count < 1) return ShortString();
  // With 5 characters, index 4 and count 9, n is min(9, 2) = 2.
  const int n = std::min(count, s.Length() - index + 1);
  return ShortString(s.View().substr(static_cast<size_t>(index - 1), static_cast<size_t>(n)));
}

void Insert(const ShortString& t, ShortString& s, int index) {
  if (index < 1) index = 1;
  if (index > s.Length()) index = s.Length() + 1;
  // A separate buffer lets t and s be the same string.
  std::string joined;
  joined.reserve(static_cast<size_t>(s.Length() + t.Length()));
  joined.append(s.View().substr(0, static_cast<size_t>(index - 1)));
  joined.append(t.View());
  joined.append(s.View().substr(static_cast<size_t>(index - 1)));
  if (joined.size() > ShortString::kLimit) joined.resize(ShortString::kLimit);
  s = joined;
}

int Pos(const ShortString& needle, const ShortString& s) {
  if (needle.Empty() || needle.Length() > s.Length()) return 0;
  const size_t p = s.View().find(needle.View());
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int Compare(const ShortString& a, const ShortString& b) {
  const int n = std::min(a.Length(), b.Length());
  for (int i = 1; i <= n; ++i) {
    if (a.At(i) != b.At(i)) return a.At(i) < b.At(i) ? -1 : 1;
  }
  // Equal up to the shorter length, so a prefix sorts first: "AB" before "ABC" gives 0 - 1 = -1.
  return (a.Length() > b.Length()) - (a.Length() < b.Length());
}

ShortString FieldToString(const char* field, int n) {
  return ShortString(std::string_view(field, static_cast<size_t>(std::clamp(n, 0, ShortString::kLimit))));
}

int32_t Val(const ShortString& s, int& error_pos) {
  const int len = s.Length();
  const int end = len + 1;  // the position that "the text ran out" points at
  int i = 1;
  auto fail = [&](int where) {
    error_pos = where;
    return int32_t{0};
  };
  while (i <= len && s.At(i) == ' ') ++i;
  if (i > len) return fail(end);
  bool negative = false;
  if (s.At(i) == '+' || s.At(i) == '-') {
    negative = s.At(i) == '-';
    if (++i > len) return fail(end);
  }
  if (s.At(i) == '$') {
    if (++i > len) return fail(end);
    uint32_t value = 0;
    for (; i <= len; ++i) {
      const unsigned char c = s.At(i);
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else return fail(i);
      // "$FFFFFFFF" passes and returns -1; "$100000000" fails at its ninth digit, position 10.
      if (value >> 28) return fail(i);  // a set bit would leave the 32 bits
      value = (value << 4) | digit;
    }
    // Unsigned subtraction wraps without overflow: "-$1" becomes 0xFFFFFFFF, returned as -1.
    if (negative) value = 0u - value;
    error_pos = 0;
    return static_cast<int32_t>(value);
  }
  int64_t value = 0;
  for (; i <= len; ++i) {
    const unsigned char c = s.At(i);
    if (c < '0' || c > '9') return fail(i);
    // Stopping here keeps value at most 2684354559, far inside 64 bits however many digits follow.
    if (value >= (int64_t{1} << 28)) return fail(i);
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // Tested after the sign is applied, so "-2147483648" is accepted while "2147483648" fails with
  // position 11.
  if (value < INT32_MIN || value > INT32_MAX) return fail(end);
  error_pos = 0;
  return static_cast<int32_t>(value);
}

}  // namespace kelvo

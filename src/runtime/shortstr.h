// Short strings: the unit of all text in the compiler.
//
// A short string is a length of 0 to 255 and that many bytes; NUL is an
// ordinary byte and there is no terminator.  Every variable has a declared
// maximum (255 for lines, names and working strings); storing a longer value
// keeps its head and drops the rest without notice.  Positions are 1-based,
// as in the control-file rules that are written in terms of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvo {

class ShortString {
 public:
  static constexpr int kLimit = 255;

  // An empty string whose stores are cut to `max` (1..255) characters.
  explicit ShortString(int max = kLimit);
  // `text`, cut to `max` characters.
  ShortString(std::string_view text, int max = kLimit);  // NOLINT: implicit by design

  // A new variable with the other's value and maximum.  Only the bytes in
  // use are copied: the rest of the buffer holds nothing.
  ShortString(const ShortString& other) : len_(other.len_), max_(other.max_) { std::memcpy(data_, other.data_, len_); }
  // Storing copies the value and keeps this variable's own maximum.
  ShortString& operator=(const ShortString& other);
  ShortString& operator=(std::string_view text) {
    const size_t n = text.size() < max_ ? text.size() : max_;
    // An empty view may carry no pointer at all, which memmove must not get.
    if (n > 0) std::memmove(data_, text.data(), n);
    len_ = static_cast<uint8_t>(n);
    return *this;
  }

  int Length() const { return len_; }
  int Max() const { return max_; }
  bool Empty() const { return len_ == 0; }
  std::string_view View() const { return {data_, len_}; }
  std::string Str() const { return std::string(data_, len_); }
  const char* Data() const { return data_; }
  char* MutableData() { return data_; }

  // Character i, 1-based; i must lie in 1..Length().
  unsigned char At(int i) const { return static_cast<unsigned char>(data_[i - 1]); }
  void SetAt(int i, char c) { data_[i - 1] = c; }

  // Sets the length directly; characters past the old length are whatever
  // the buffer holds.  For helpers that edit the bytes in place.
  void SetLength(int n) { len_ = static_cast<uint8_t>(n < 0 ? 0 : n > max_ ? max_ : n); }
  // Appends one character when there is room under the maximum.
  bool Push(char c);

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }

 private:
  uint8_t len_ = 0;
  uint8_t max_ = kLimit;
  char data_[kLimit];
};

// a followed by b; the sum is cut to 255 characters (the surplus of b goes).
ShortString Concat(const ShortString& a, const ShortString& b);

// Characters i to i+n-1 of s.  An index below 1 counts as 1 (the count is
// not reduced); an index past the end or a count below 1 gives "".
ShortString Copy(const ShortString& s, int index, int count);

// Moves `n` bytes from `from` to `to`; the two may overlap.  Most texts the
// compiler moves are short (a line, a keyword's value, what a cut leaves),
// and a move of a size fixed when the code is compiled becomes a few vector
// loads and stores, while one of a size known only at run time is a call
// into the library's general move, slow for so few bytes (a move whose
// size is picked at run time, even between two values, is that kind too).
// So a text of kShortMove bytes or fewer moves as a fixed kShortMove bytes,
// taking along whatever lies behind it, when `room` (at least `n`) bytes
// may be read at `from` and written at `to`.
inline constexpr size_t kShortMove = 64;
inline void MoveShort(char* to, const char* from, size_t n, size_t room) {
  if (n <= kShortMove && room >= kShortMove) {
    char block[kShortMove];  // all loaded before any is stored: overlap is safe
    std::memcpy(block, from, kShortMove);
    std::memcpy(to, block, kShortMove);
  } else {
    std::memmove(to, from, n);
  }
}

// Removes characters i to i+n-1.  No change for n < 1, i < 1, i > 255 or i
// past the end; a count above 255 counts as 255.
inline void Delete(ShortString& s, int index, int count) {
  if (count < 1 || index < 1 || index > ShortString::kLimit || index > s.Length()) return;
  if (count > ShortString::kLimit) count = ShortString::kLimit;
  const int n = count < s.Length() - index + 1 ? count : s.Length() - index + 1;
  char* d = s.MutableData();
  const size_t rest = static_cast<size_t>(s.Length() - (index - 1) - n);
  MoveShort(d + index - 1, d + index - 1 + n, rest, static_cast<size_t>(ShortString::kLimit - (index - 1 + n)));
  s.SetLength(s.Length() - n);
}

// Puts t before position i of s (an index below 1 counts as 1, one past the
// end appends); the result is cut to 255 and then to s's maximum.
void Insert(const ShortString& t, ShortString& s, int index);

// Position of the first occurrence of needle in s; 0 for none, and 0 when
// the needle is empty or longer than s.
int Pos(const ShortString& needle, const ShortString& s);

// Byte-wise unsigned comparison over the shorter length, then by length:
// negative, zero or positive.
int Compare(const ShortString& a, const ShortString& b);

// 'a'..'z' become 'A'..'Z'; every other byte, letters above 127 too, stays.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A fixed field of n bytes as a string of exactly n characters, NULs kept.
ShortString FieldToString(const char* field, int n);

// Number from text: leading blanks (byte 32 only), an optional sign, then
// decimal digits or '$' and hexadecimal digits.  On success `error_pos` is 0;
// on failure the value is 0 and `error_pos` is the 1-based position of the
// offending byte, or Length()+1 when the text ran out or the decimal value
// left the 32-bit range.
int32_t Val(const ShortString& s, int& error_pos);

}  // namespace kelvo

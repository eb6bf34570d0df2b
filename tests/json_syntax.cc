/*
 * Checks that a text is exactly one JSON value, building no tree and decoding nothing. A recursive
 * descent walks a view of the text with one shared index that only moves forward; each grammar
 * method starts on the first byte of its construct and leaves the index just past it. The first
 * mismatch throws, which unwinds the whole descent, and the public function turns that into a
 * message with a byte offset. An empty result means the text was accepted.
 */
#include "json_syntax.h"

namespace kelvo::test {

namespace {

// Deep enough for any output the tools write; deeper input is refused
// rather than recursed into.
constexpr int kMaxDepth = 64;

// Each throw passes a string literal as the reason, so the bare pointer stays valid after the
// parser is gone.
struct Bad {
  size_t at;
  const char* what;
};

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  void Text() {
    Space();
    Value(0);
    Space();
    if (i_ != t_.size()) throw Bad{i_, "text after the value"};
  }

 private:
  bool AtEnd() const { return i_ >= t_.size(); }
  // The '\0' at the end matches no token, so callers need no end check of their own. A real NUL
  // byte looks the same, which is why String() asks AtEnd() instead.
  char Peek() const { return AtEnd() ? '\0' : t_[i_]; }
  void Expect(char c, const char* what) {
    if (AtEnd() || t_[i_] != c) throw Bad{i_, what};
    ++i_;
  }
  void Space() {
    while (!AtEnd() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  static bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  void Value(int depth) {
    // The outermost value has depth 0, so 65 nested arrays pass if the innermost is empty; a value
    // inside that one has depth 65 and is refused.
    if (depth > kMaxDepth) throw Bad{i_, "nested too deeply"};
    switch (Peek()) {
      case '{': Object(depth); break;
      case '[': Array(depth); break;
      case '"': String(); break;
      case 't': Word("true"); break;
      case 'f': Word("false"); break;
      case 'n': Word("null"); break;
      default:
        if (Peek() == '-' || Digit(Peek())) Number();
        else throw Bad{i_, "no value"};
    }
  }

  void Object(int depth) {
    Expect('{', "'{'");
    Space();
    // Only here may '}' come without a member: after a comma the loop demands a name, so {"a":1,}
    // fails at byte 7.
    if (Peek() == '}') {
      ++i_;
      return;
    }
    for (;;) {
      Space();
      if (Peek() != '"') throw Bad{i_, "a member name must be a string"};
      String();
      Space();
      Expect(':', "':' after a member name");
      Space();
      Value(depth + 1);
      Space();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      Expect('}', "',' or '}' in an object");
      return;
    }
  }

  void Array(int depth) {
    Expect('[', "'['");
    Space();
    if (Peek() == ']') {
      ++i_;
      return;
    }
    for (;;) {
      Space();
      Value(depth + 1);
      Space();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      Expect(']', "',' or ']' in an array");
      return;
    }
  }

  void Word(std::string_view w) {
    // substr clips at the end of the text, so a cut-off "tru" simply compares unequal.
    if (t_.substr(i_, w.size()) != w) throw Bad{i_, "no value"};
    i_ += w.size();
  }

  void Number() {
    if (Peek() == '-') ++i_;
    // A leading zero ends the integer part, so "01" stops after one digit and Text() reports the
    // rest at byte 1.
    if (Peek() == '0') {
      ++i_;
    } else if (Digit(Peek())) {
      while (Digit(Peek())) ++i_;
    } else {
      throw Bad{i_, "a digit in a number"};
    }
    if (Peek() == '.') {
      ++i_;
      if (!Digit(Peek())) throw Bad{i_, "a digit after the decimal point"};
      while (Digit(Peek())) ++i_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digit(Peek())) throw Bad{i_, "a digit in the exponent"};
      while (Digit(Peek())) ++i_;
    }
  }

  void String() {
    Expect('"', "'\"'");
    for (;;) {
      if (AtEnd()) throw Bad{i_, "a string without its end"};
      // Where char is signed, bytes from 0x80 up would be negative and fall into the control
      // character test.
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return;
      }
      if (c < 0x20) throw Bad{i_, "a control character in a string"};
      if (c == '\\') {
        ++i_;
        const char e = Peek();
        if (e == 'u') {
          ++i_;
          for (int k = 0; k < 4; ++k, ++i_) {
            if (!HexDigit(Peek())) throw Bad{i_, "four hex digits after \\u"};
          }
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          ++i_;
        } else {
          throw Bad{i_, "an escape JSON does not define"};
        }
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      Utf8();
    }
  }

  // One UTF-8 sequence of two to four bytes: no overlong form, no
  // surrogate, nothing above U+10FFFF.
  void Utf8() {
    // Past the end this gives 0, which is no continuation byte, so a truncated sequence fails the
    // range checks below.
    const auto b = [&](size_t k) { return i_ + k < t_.size() ? static_cast<unsigned char>(t_[i_ + k]) : 0u; };
    const unsigned c = b(0);
    size_t n;
    // These bounds apply to the second byte only. E0 9F BF would spell U+07FF, which fits in two
    // bytes, so E0 needs at least A0; ED A0 would start the surrogates, and F4 90 would pass
    // U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      throw Bad{i_, "a byte that is not UTF-8"};
    }
    if (b(1) < lo || b(1) > hi) throw Bad{i_, "a byte that is not UTF-8"};
    for (size_t k = 2; k < n; ++k) {
      if (b(k) < 0x80 || b(k) > 0xBF) throw Bad{i_, "a byte that is not UTF-8"};
    }
    i_ += n;
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

// Offsets count bytes from 0: "[1,]" gives "at byte 3: no value".
std::string JsonSyntaxError(std::string_view text) {
  try {
    Parser(text).Text();
    return "";
  } catch (const Bad& b) {
    return "at byte " + std::to_string(b.at) + ": " + b.what;
  }
}

}  // namespace kelvo::test

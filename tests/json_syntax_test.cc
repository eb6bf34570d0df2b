// The strict JSON syntax check the tools' --json tests and fuzzers rely on:
// it must refuse what a strict reader refuses, or those checks prove nothing.
#include <gtest/gtest.h>

#include <string>

#include "json_syntax.h"

namespace kelvo::test {
namespace {

// Two tables drive the checker from both sides: texts that must give an empty result, and broken
// texts paired with the exact message expected. Loosening the checker fails the second table, and
// over-tightening it fails the first.
TEST(JsonSyntax, AcceptsWellFormedTexts) {
  const std::string good[] = {
      "[]",
      " [ ] \n",
      "{}",
      "0",
      "-0",
      "12",
      "-3.25e+10",
      "1E5",
      "0.5",
      "true",
      "false",
      "null",
      "\"\"",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\uD83D\"",
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "[1, \"x\", {\"a\": [true, null]}, -2]",
      "{\"a\": 1, \"b\": {\"c\": []}}",
  };
  for (const std::string& text : good) EXPECT_EQ(JsonSyntaxError(text), "") << text;
}

TEST(JsonSyntax, RefusesWhatAStrictReaderRefuses) {
  const std::pair<std::string, std::string> bad[] = {
      {"", "at byte 0: no value"},
      {"[1,]", "at byte 3: no value"},
      {"{\"a\": 1,}", "at byte 8: a member name must be a string"},
      {"{a: 1}", "at byte 1: a member name must be a string"},
      {"{\"a\" 1}", "at byte 5: ':' after a member name"},
      {"[1 2]", "at byte 3: ',' or ']' in an array"},
      {"[1", "at byte 2: ',' or ']' in an array"},
      {"01", "at byte 1: text after the value"},
      {"1.", "at byte 2: a digit after the decimal point"},
      {"1e", "at byte 2: a digit in the exponent"},
      {"-", "at byte 1: a digit in a number"},
      {"+1", "at byte 0: no value"},
      {"'x'", "at byte 0: no value"},
      {"tru", "at byte 0: no value"},
      {"\"a", "at byte 2: a string without its end"},
      {"\"a\tb\"", "at byte 2: a control character in a string"},
      {"\"\\x41\"", "at byte 2: an escape JSON does not define"},
      {"\"\\u12G4\"", "at byte 5: four hex digits after \\u"},
      {"\"\xE9\"", "at byte 1: a byte that is not UTF-8"},
      {"\"\xC0\xAF\"", "at byte 1: a byte that is not UTF-8"},
      {"\"\xED\xA0\x80\"", "at byte 1: a byte that is not UTF-8"},
      {"[] []", "at byte 3: text after the value"},
      {std::string(100, '['), "at byte 65: nested too deeply"},
  };
  // Whole messages are compared, so rewording one in the checker means changing its row here.
  for (const auto& [text, why] : bad) EXPECT_EQ(JsonSyntaxError(text), why) << text;
}

}  // namespace
}  // namespace kelvo::test

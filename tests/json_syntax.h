// A strict check of JSON syntax, for the tests and fuzzers of the tools'
// --json output: one value, whitespace around it, and nothing else.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::test {

// "" when `text` is one well-formed JSON text (RFC 8259: UTF-8, no
// trailing commas, no leading zeros, no control characters in strings,
// only the defined escapes), else the byte offset and what is wrong there.
std::string JsonSyntaxError(std::string_view text);

}  // namespace kelvo::test

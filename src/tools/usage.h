// The short usage error every program gives: one line that names the
// problem, one that names the help, so that the problem is not lost above a
// screen of help text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "tools/nearest.h"
#include "tools/text.h"

namespace kelvo {

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help'.", each on its line.
inline std::string UsageError(std::string_view program, std::string_view problem) {
  std::string text(program);
  text += ": ";
  text += problem;
  text += "\nTry '";
  text += program;
  text += " --help'.\n";
  return text;
}

// "unknown option '--hlep'", and "; did you mean '--help'?" when `word` is a
// long option near one of `known` (the part before a "=" is compared).  A
// byte of `word` that would not show is written as \xNN.
inline std::string UnknownOption(std::string_view word, std::initializer_list<std::string_view> known) {
  std::string text = "unknown option " + Quoted(word, '\'', "", ByteEscape);
  if (!word.starts_with("--")) return text;
  const std::string_view name = word.substr(0, word.find('='));
  if (const std::string_view near = NearestWord(name, known); !near.empty() && near != name) {
    text += "; did you mean '" + std::string(near) + "'?";
  }
  return text;
}

}  // namespace kelvo

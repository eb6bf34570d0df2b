// JSON text for the tools' --json output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvo {

// `bytes` as a JSON string.  Bytes outside printable ASCII are the board's
// own character set; each is written as the code point of the same number,
// so that a reader gets every byte back.
inline std::string JsonString(std::string_view bytes) {
  std::string j = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      j += '\\';
      j += ch;
    } else if (c >= 32 && c < 127) {
      j += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      j += buf;
    }
  }
  return j + "\"";
}

}  // namespace kelvo

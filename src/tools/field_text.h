// A record's numbers as the tools show them to a sysop: a privilege by its
// name, a lock mask by its letters, the message type by its base format.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/access.h"

namespace kelvo {

// "NORMAL (2)"; a number that no privilege name gives stands alone.
inline std::string PrivLabel(int priv) {
  if (const auto name = PrivName(priv)) return *name + " (" + std::to_string(priv) + ")";
  return std::to_string(priv);
}

// The lock characters that give `mask`, "none" for none.
inline std::string LockLabel(uint32_t mask) {
  const std::string letters = LockLetters(mask);
  return letters.empty() ? "none" : letters;
}

// The message base a msgtype value stands for: "1 (*.MSG)", "2 (Squish)".
inline std::string TypeLabel(unsigned type) {
  const char* base = type == 1 ? "*.MSG" : type == 2 ? "Squish" : nullptr;
  return std::to_string(type) + (base != nullptr ? std::string(" (") + base + ")" : "");
}

}  // namespace kelvo

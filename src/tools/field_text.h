// A record's values as the tools show them to a sysop: a privilege by its
// name, a lock mask by its letters, the message type by its base format,
// an override entry by its command, privilege and locks.  kelvo-dump's
// views and kelvo-check's messages both speak through these, so that a
// message names a value as the views show it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/access.h"
#include "compiler/records.h"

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

// The message base a msgtype value stands for ("*.MSG", "Squish"), or null
// for a value that stands for none.
inline const char* TypeName(unsigned type) { return type == 1 ? "*.MSG" : type == 2 ? "Squish" : nullptr; }

// "1 (*.MSG)", "2 (Squish)"; a value that stands for no base alone.
inline std::string TypeLabel(unsigned type) {
  const char* base = TypeName(type);
  return std::to_string(type) + (base != nullptr ? std::string(" (") + base + ")" : "");
}

// One override entry: "ch 'A', priv NORMAL (2), lock none", with the fill
// byte where it is not zero; `quote` writes the command character.
template <class QuoteFn>
std::string OverrideText(const _override_r& o, QuoteFn quote) {
  std::string value = "ch " + (o.ch == 0 ? std::string("none") : quote(std::string(1, static_cast<char>(o.ch)))) +
                      ", priv " + PrivLabel(o.priv) + ", lock " + LockLabel(static_cast<uint32_t>(o.lock));
  if (o.fill != 0) value += ", fill " + std::to_string(o.fill);
  return value;
}

// The bytes of field `field` of `rec`.
inline std::string_view FieldBytes(const _area_r& rec, const FieldInfo& field) {
  return {reinterpret_cast<const char*>(&rec) + field.offset, static_cast<size_t>(field.size)};
}

// The number a field of 1, 2 or 4 bytes holds, read as `T`.
template <class T>
T FieldValue(const _area_r& rec, const FieldInfo& field) {
  T v;
  static_assert(sizeof v <= 4);
  std::memcpy(&v, FieldBytes(rec, field).data(), sizeof v);
  return v;
}

}  // namespace kelvo

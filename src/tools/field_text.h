// A record's values as the tools show them to a sysop: a privilege by its
// name, a lock mask by its letters, the message type by its base format,
// an override entry by its command, privilege and locks, and any field of
// the layout (FieldText).  kelvo-dump's views and kelvo-check's messages
// both speak through these, so that a message names a value as the views
// show it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "tools/text.h"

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

// The text of a text field and the bytes that sit behind its NUL, up to
// the last byte that is not zero (empty when there are none).
struct TextParts {
  std::string text;
  std::string tail;
};
inline TextParts SplitText(const char* field, int n) {
  TextParts parts;
  parts.text = Asc2Str(field, n).Str();
  int last = n - 1;
  while (last >= 0 && field[last] == 0) --last;
  const int tail_start = static_cast<int>(parts.text.size()) + 1;
  if (last >= tail_start) parts.tail.assign(field + tail_start, static_cast<size_t>(last - tail_start + 1));
  return parts;
}

// Attribute keywords of `bits`, joined with ", "; bits no keyword sets as hex.
inline std::string AttribLabel(uint16_t bits) {
  std::string label;
  for (int k : AttributeKeywords(bits)) {
    if (!label.empty()) label += ", ";
    label += KeywordText(k);
  }
  const uint16_t other = static_cast<uint16_t>(bits & ~ExpressibleAttributes());
  if (other != 0) label += (label.empty() ? "" : ", ") + HexWord(other, 4);
  return label;
}

// The entries of an override field (kind kOverrides) of `rec`.
inline const _override_r* Overrides(const _area_r& rec, const FieldInfo& field) {
  return reinterpret_cast<const _override_r*>(FieldBytes(rec, field).data());
}

// How many of the 16 entries at `ovr` are in use: up to the last that is
// not all zero.
inline int UsedOverrides(const _override_r* ovr) {
  int used = kOverrides;
  while (used > 0 && std::memcmp(&ovr[used - 1], "\0\0\0\0\0\0\0\0", sizeof(_override_r)) == 0) --used;
  return used;
}

// Where a field's value is shown.  kelvo-dump's views (kView) give it
// whole, in double quotes: a lock mask with its word in hex, a text with
// the bytes behind its NUL, a message type that stands for no base marked
// "?".  kelvo-check's messages (kMessage) give what a line sets, in their
// single quotes: the lock letters, the text up to its NUL, the type's
// number alone.
enum class FieldStyle { kView, kMessage };

inline QuoteStyle QuotesOf(FieldStyle style) {
  return style == FieldStyle::kView ? QuoteStyle::kDouble : QuoteStyle::kSingleTab;
}

// One override entry: "ch 'A', priv NORMAL (2), lock none", with the fill
// byte where it is not zero.
inline std::string OverrideText(const _override_r& o, FieldStyle style) {
  std::string value = "ch " +
                      (o.ch == 0 ? std::string("none")
                                 : Quote(std::string_view(reinterpret_cast<const char*>(&o.ch), 1), QuotesOf(style))) +
                      ", priv " + PrivLabel(o.priv) + ", lock " + LockLabel(static_cast<uint32_t>(o.lock));
  if (o.fill != 0) value += ", fill " + std::to_string(o.fill);
  return value;
}

// Field `field` of `rec` as `style` shows it.  The override fields give
// the count of their entries in use; each entry stands alone
// (OverrideText).
inline std::string FieldText(const _area_r& rec, const FieldInfo& field, FieldStyle style) {
  const bool view = style == FieldStyle::kView;
  switch (field.kind) {
    case FieldKind::kPriv: return PrivLabel(FieldValue<int16_t>(rec, field));
    case FieldKind::kLock: {
      const uint32_t lock = FieldValue<uint32_t>(rec, field);
      return view ? LockLabel(lock) + " (" + HexWord(lock, 8) + ")" : LockLabel(lock);
    }
    case FieldKind::kType: {
      const uint16_t type = FieldValue<uint16_t>(rec, field);
      if (!view) return TypeLabel(type);
      const char* base = TypeName(type);
      return std::to_string(type) + " (" + (base != nullptr ? base : "?") + ")";
    }
    case FieldKind::kChars: return Quote(FieldBytes(rec, field), QuotesOf(style));
    case FieldKind::kText: {
      if (!view) return Quote(Asc2Str(FieldBytes(rec, field).data(), field.size).View(), QuotesOf(style));
      const TextParts parts = SplitText(FieldBytes(rec, field).data(), field.size);
      return Quote(parts.text, QuotesOf(style)) +
             (parts.tail.empty() ? "" : " (behind the NUL: " + HexBytes(parts.tail) + ")");
    }
    case FieldKind::kAttrib: {
      std::string value = AttribLabel(rec.attrib[0]);
      value = (value.empty() ? std::string("none") : value) + " (" + HexWord(rec.attrib[0], 4) + ")";
      for (int k = 1; k < kAttribWords; ++k) {
        if (rec.attrib[k] != rec.attrib[0]) {
          value += "; words differ:";
          for (int w = 0; w < kAttribWords; ++w) value += " " + HexWord(rec.attrib[w], 4);
          break;
        }
      }
      return value;
    }
    case FieldKind::kOverrides: {
      const int used = UsedOverrides(Overrides(rec, field));
      return used == 0 ? "none" : std::to_string(used) + (used == 1 ? " entry" : " entries");
    }
    case FieldKind::kByte: return std::to_string(FieldValue<uint8_t>(rec, field));
    case FieldKind::kWord: return std::to_string(FieldValue<uint16_t>(rec, field));
    case FieldKind::kInteger: return std::to_string(FieldValue<int16_t>(rec, field));
  }
  return "";
}

}  // namespace kelvo

// Texts of the JSON view remembered by the bytes they show.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/records.h"
#include "tools/dump/dump.h"
#include "tools/json_writer.h"

namespace kelvo::dump {

// Gives the text `make` writes for a value of up to eight bytes, from a
// small table of the values met last.  A view of 10000 areas shows 320000
// override entries and 40000 privileges and locks, nearly all of them
// empty or alike, and making each one's text anew was two thirds of
// --json's instructions under callgrind.  The makers are the plain
// versions, and the view without memos the tests' oracle.  The table has
// a fixed number of slots, so values all different cost no more memory
// than values alike.
class JsonMemo {
 public:
  // Puts the text of `value` by `out`; `make(text)` writes it by a writer
  // of an empty text of its own when it is not remembered.
  template <class Make>
  void Put(JsonWriter& out, uint64_t value, Make make) {
    Slot& slot = slots_[(value * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
    if (!slot.filled || slot.value != value) {
      slot.text.clear();
      JsonWriter text(slot.text);
      make(text);
      slot.value = value;
      slot.filled = true;
    }
    out.Raw(slot.text);
  }

 private:
  static constexpr int kSlotBits = 6;
  struct Slot {
    uint64_t value = 0;
    bool filled = false;
    std::string text;
  };
  std::array<Slot, size_t{1} << kSlotBits> slots_;
};

// The override entries' JSON, as PutOverrideJson puts it.
class OverrideJsonMemo {
 public:
  void Put(JsonWriter& out, const _override_r& o) {
    uint64_t bytes = 0;
    static_assert(sizeof o == sizeof bytes);
    std::memcpy(&bytes, &o, sizeof bytes);
    memo_.Put(out, bytes, [&](JsonWriter& text) { PutOverrideJson(text, o); });
  }

 private:
  JsonMemo memo_;
};

}  // namespace kelvo::dump

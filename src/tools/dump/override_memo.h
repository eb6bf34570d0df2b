// The JSON of override entries, remembered by their eight bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/records.h"
#include "tools/dump/dump.h"

namespace kelvo::dump {

// Gives the text OverrideJson gives, from a small table of the entries met
// last: a view of 10000 areas has 320000 entries, nearly all of them empty
// or alike, and making each one's text anew was two thirds of --json's
// instructions under callgrind.  OverrideJson is the plain version and the
// tests' oracle.  The table has a fixed number of slots, so a pair of
// entries all different costs no more memory than one of entries alike.
class OverrideJsonMemo {
 public:
  // Appends the entry's JSON to `out`.
  void Put(std::string& out, const _override_r& o) {
    uint64_t bytes = 0;
    static_assert(sizeof o == sizeof bytes);
    std::memcpy(&bytes, &o, sizeof bytes);
    Slot& slot = slots_[(bytes * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
    if (!slot.filled || slot.bytes != bytes) {
      slot.text = OverrideJson(o);
      slot.bytes = bytes;
      slot.filled = true;
    }
    out += slot.text;
  }

 private:
  static constexpr int kSlotBits = 6;
  struct Slot {
    uint64_t bytes = 0;
    bool filled = false;
    std::string text;
  };
  std::array<Slot, size_t{1} << kSlotBits> slots_;
};

}  // namespace kelvo::dump

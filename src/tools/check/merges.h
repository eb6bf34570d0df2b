// The merge tracking: what joining blocks into one record loses.  Areas
// whose names agree in their first ten characters, an area opened again,
// names apart only by trailing blanks or only after a NUL, a block opened
// inside another, one left open, and each field a later block sets again
// to another value.
// At the end of the run it weighs each area as its blocks together made
// it: two areas on one message base or echo tag, a message area with no
// base, a file area with no download path, a message area left hidden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/keywords.h"
#include "compiler/records.h"
#include "compiler/state.h"
#include "runtime/shortstr.h"
#include "tools/check/report.h"

namespace kelvo::check {

class MergeTracker {
 public:
  explicit MergeTracker(Report& report) : r_(report) {}

  // The distinct areas the compile has made (the one past the index's
  // limit too, when the compile stopped there).
  size_t areas_seen() const { return areas_.size(); }

  // The parser's events, told after `Report` holds the line they concern
  // and before it holds the block an AREA line opens.
  void OnLine() {
    stored_.clear();
    override_slot_ = 0;
  }
  void OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block);
  void OnAreaClose(bool was_open);
  // Told for most lines: kept here, beside the checker's calls.
  void OnTextStored(int field_offset) {
    if (!r_.line.outside && r_.line.keyword > kEndArea) stored_.push_back(field_offset);
  }
  void OnOverride(bool file_side, int slot, bool ignored) {
    if (!r_.line.outside && !ignored) override_slot_ = OverrideSlot(file_side, slot) + 1;
  }
  void OnLineDone(const _area_r& rec);
  void OnFileEnd(bool block_open);
  // The run has ended: a block still open ends with it.  `whole` when the
  // run read every file to its end: then the areas are weighed as a whole.
  void Finish(bool whole) {
    EndBlock();
    if (whole) CheckAreas();
  }

 private:
  // What a line can set that a later line can change: a field of the
  // record (by its place in the field table) or one override entry.
  static constexpr size_t kFieldCount = std::size(kAreaFields);
  static constexpr size_t kSlotCount = kFieldCount + 2 * kOverrides;
  static_assert(kSlotCount <= 64, "a slot is a bit of a 64-bit mask");
  static size_t OverrideSlot(bool file_side, int slot) {
    return kFieldCount + (file_side ? kOverrides : 0) + static_cast<size_t>(slot - 1);
  }

  // The tracking is kept flat, in tables that grow with the areas: the
  // areas in one vector, found by key in a hash table; their texts in one
  // shared buffer; where each slot of each area was last set in one table,
  // chained by area; and the record copied only where it is read, in a
  // block that is not its area's first.
  // Why: a map node a key, a vector of every slot an area, a string for
  // each text and a copy of the record after every line cost 88M of
  // kelvo-check's 374M instructions on the 10000-area bench set (286M with
  // these tables), and the slots' 15 MB were 3100 of its 8852 page faults
  // (callgrind; /usr/bin/time -v).

  // A text kept in `texts_`: where it starts and how long it is.
  struct TextRef {
    uint32_t at = 0;
    uint32_t size = 0;
  };

  // Where a slot of an area was last set, chained to the area's other
  // slots (next() an index in `sets_`; kNoSet ends the chain).  The slot
  // and the next index share a word: an entry of 12 bytes, not 16, for the
  // some 131000 of a 10000-area run (135 page faults fewer).
  static constexpr int kNextBits = 26;
  static constexpr uint32_t kNoSet = (uint32_t{1} << kNextBits) - 1;
  static_assert(kSlotCount <= 64 && kSlotCount * (size_t{kMaxAreas} + 1) < kNoSet,
                "a slot takes the 6 bits above the next index, which reaches every entry of a run");
  struct SetAt {
    uint32_t line = 0;
    uint32_t run_file = 0;
    uint32_t slot_next = 0;
    size_t slot() const { return slot_next >> kNextBits; }
    uint32_t next() const { return slot_next & kNoSet; }
  };

  // A place as an area keeps it, in half the room of a Place: these are
  // held for every area of the run, and every 4 KiB they fill is a page
  // fault.
  struct Spot {
    uint32_t run_file = 0;
    int line = 0;
    Spot() = default;
    Spot(const Place& p) : run_file(static_cast<uint32_t>(p.run_file)), line(p.line) {}  // NOLINT: a Place, kept
    operator Place() const { return Place{run_file, line}; }                             // NOLINT: and given back
  };

  // Where a field of an area was last set, and to what; line 0: never.
  struct TextAt {
    TextRef text;
    Spot where;
    int column = 0;  // where the value begins
  };

  // The AREA line of a block, with the column of its keyword.
  struct BlockAt {
    Spot where;
    int column = 0;
  };

  struct AreaSeen {
    TextRef name;
    AreaKey key{};
    Spot where;
    // The run file its last block was opened in, and the line of the first
    // block there.
    uint32_t open_file = 0;
    int open_line = 0;
    // The slots a line of the area has set (bit n for slot n), and the
    // first of the chain that says where each was last set.
    uint64_t set_mask = 0;
    uint32_t first_set = kNoSet;
    // The blanks that end the name on the line at `where`: where they
    // begin and how many.
    uint32_t trail_at = 0;
    uint32_t trail = 0;
    // What its blocks made of it, for the checks of the whole run: the
    // first block with a line of the message side and of the file side
    // (line 0 for none), whether a MSGACCESS line gave its privilege, and
    // its texts as its record holds them after its last line.
    BlockAt msg_block, file_block;
    bool msg_access = false;
    int16_t msgpriv = 0;
    TextAt msgpath, msgname, filepath;
  };

  std::string_view Text(TextRef t) const { return std::string_view(texts_).substr(t.at, t.size); }
  TextRef AddText(std::string_view text);
  // Where the chain of `seen` says `slot` was last set; null for never.
  SetAt* FindSet(const AreaSeen& seen, size_t slot);

  // An AREA line closes the block left open before it: a finding.
  void TellAreaInBlock();
  // A block of the area `first` is opened again, by `name`.
  void ReopenArea(AreaSeen& first, const ShortString& name);
  // A block opens the new area `name`, of `key`.
  void AddArea(const ShortString& name, const AreaKey& key);
  // The new area `seen`, named `name`, of `key` and number `serial`, and
  // an earlier area whose name is the same but for trailing blanks: a
  // finding.
  void CheckTrailingBlanks(const ShortString& name, const AreaKey& key, const AreaSeen& seen, size_t serial);
  // The new area `name`, of `key` and number `serial`, and an earlier area
  // whose key is the same up to a NUL: a finding.
  void CheckBeforeNul(const ShortString& name, const AreaKey& key, size_t serial);
  // Takes the blanks off the end of the name on the line at `seen.where`.
  void TrimName(const AreaSeen& seen);
  // Closes the open block after the file's last line that says something.
  void EndBlockLine(int after_line);
  // An END AREA line to close the open block, spelt as the file spells it.
  std::string EndAreaLine() const;

  void RecordWhereSet(size_t slot, const _area_r& rec);
  // A line of a later block sets `slot`, which an earlier block set at
  // `s`: a finding when the value changes.  Apart from RecordWhereSet,
  // which every line that sets anything takes: with the message built in
  // it, it paid for saving what the message needs on every call (6M of
  // kelvo-check's 199M instructions at 10000 areas, callgrind).
  void TellOverwritten(size_t slot, const _area_r& rec, const SetAt& s);
  void EndBlock();
  // The line's share in what the area is, for the checks of the whole run.
  void RecordSides(const _area_r& rec);
  void CheckAreas();
  // Two areas whose `field` (of `what`) is one text: a finding at the later.
  void CheckShared(TextAt AreaSeen::*field, Code code, const std::string& what, const std::string& outcome);
  // "line 7" when `p` is in the file of `from`, else "other.ctl:7".
  std::string WhereFrom(const Place& from, const Place& p) const;

  Report& r_;
  AreaSeen* area_ = nullptr;  // the area of the block last opened
  // The slots the open block has set (bit n for slot n): a slot an area
  // has set that is not among them was set by an earlier block.
  uint64_t block_mask_ = 0;
  // The open block is not its area's first, and the record as its AREA
  // line read it back: what the earlier blocks left.  A slot this block has
  // not set yet still holds that (only a line that sets a slot changes it),
  // so that is the value a line that sets it again replaces.  Why kept
  // once a block: a copy of the record after every line, to have the value
  // before the line, was 7.7M of kelvo-check's 237M instructions at 10000
  // areas (callgrind).
  bool reopened_ = false;
  _area_r earlier_{};
  std::vector<int> stored_;   // text fields the line set
  size_t override_slot_ = 0;  // override slot the line set, plus 1; 0 for none
  static constexpr size_t kNone = SIZE_MAX;
  size_t merge_at_ = kNone;    // the open block's key-merge finding
  std::set<size_t> replaced_;  // the slots that block replaced
  // The areas in the order they were first named (the compile's own
  // order), each found by its key.
  std::vector<AreaSeen> areas_;
  AreaTable by_key_;
  // The names that are one with their trailing blanks taken off, by the
  // key of that trimmed name: for each, the area whose key is least.
  AreaTable by_trimmed_;
  std::vector<uint32_t> least_of_trimmed_{0};  // 1-based, as AreaTable's slots
  // The keys that hold bytes after a NUL, by the key up to that NUL (the
  // board's key): for each, the first area of that board key.
  AreaTable by_before_nul_;
  std::vector<uint32_t> first_before_nul_{0};  // 1-based, as AreaTable's slots
  // The tables grow in two steps (runtime/grow.h), the second to room for
  // what a 10000-area run needs, as address space only: grown by doubling,
  // each size was touched anew and copied, 1550 of kelvo-check's 3044 page
  // faults at 10000 areas in the slots alone (perf record -e page-faults).
  static constexpr size_t kMostTexts = size_t{1} << 20;
  std::string texts_;
  std::vector<SetAt> sets_;
};

}  // namespace kelvo::check

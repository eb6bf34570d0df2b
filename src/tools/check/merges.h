// The merge tracking: what joining blocks into one record loses.  Areas
// whose names agree in their first ten characters, an area opened again,
// names apart only by trailing blanks, a block opened inside another, one
// left open, and each field a later block sets again to another value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/records.h"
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
  void OnLine();
  void OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block);
  void OnAreaClose(bool was_open);
  void OnTextStored(int field_offset);
  void OnOverride(bool file_side, int slot, bool ignored);
  void OnLineDone(const _area_r& rec);
  void OnFileEnd(bool block_open);
  // The run has ended: a block still open ends with it.
  void Finish() { EndBlock(); }

 private:
  // Where a slot of an area was last set: in which block (counted over the
  // run from 1; 0 for never) and at which line.
  struct SetAt {
    uint32_t block = 0;
    Place where;
  };

  struct AreaSeen {
    std::string name;
    Place where;
    // The run file its last block was opened in, and the line of the first
    // block there.
    size_t open_file = 0;
    int open_line = 0;
    std::vector<SetAt> set;  // one a slot, once a line sets anything
    // The blanks that end the name on the line at `where`: where they
    // begin and how many.
    size_t trail_at = 0;
    size_t trail = 0;
  };

  // Takes the blanks off the end of the name on the line at `seen.where`.
  void TrimName(const AreaSeen& seen);
  // Closes the open block after the file's last line that says something.
  void EndBlockLine(int after_line);

  void RecordWhereSet(size_t slot, const _area_r& rec);
  void EndBlock();

  Report& r_;
  uint32_t block_serial_ = 0;
  AreaSeen* area_ = nullptr;  // the area of the block last opened
  _area_r before_{};          // the record as the line before left it
  std::vector<int> stored_;   // text fields the line set
  size_t override_slot_ = 0;  // override slot the line set, plus 1; 0 for none
  static constexpr size_t kNone = SIZE_MAX;
  size_t merge_at_ = kNone;    // the open block's key-merge finding
  std::set<size_t> replaced_;  // the slots that block replaced
  std::map<AreaKey, AreaSeen> areas_;
  std::map<AreaKey, std::set<AreaKey>> by_trimmed_;
};

}  // namespace kelvo::check

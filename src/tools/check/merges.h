// The merge tracking: what joining blocks into one record loses.  Areas
// whose names agree in their first ten characters, an area opened again,
// names apart only by trailing blanks, a block opened inside another, one
// left open, and each field a later block sets again to another value.
// At the end of the run it weighs each area as its blocks together made
// it: two areas on one message base or echo tag, a message area with no
// base, a file area with no download path, a message area left hidden.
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
  // The run has ended: a block still open ends with it.  `whole` when the
  // run read every file to its end: then the areas are weighed as a whole.
  void Finish(bool whole) {
    EndBlock();
    if (whole) CheckAreas();
  }

 private:
  // Where a slot of an area was last set: in which block (counted over the
  // run from 1; 0 for never) and at which line.
  struct SetAt {
    uint32_t block = 0;
    Place where;
  };

  // Where a field of an area was last set, and to what; line 0: never.
  struct TextAt {
    std::string text;
    Place where;
    int column = 0;  // where the value begins
  };

  // The AREA line of a block, with the column of its keyword.
  struct BlockAt {
    Place where;
    int column = 0;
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
    // What its blocks made of it, for the checks of the whole run: the
    // first block with a line of the message side and of the file side
    // (line 0 for none), whether a MSGACCESS line gave its privilege, and
    // its texts as its record holds them after its last line.
    size_t serial = 0;
    BlockAt msg_block, file_block;
    bool msg_access = false;
    int16_t msgpriv = 0;
    TextAt msgpath, msgname, filepath;
  };

  // Takes the blanks off the end of the name on the line at `seen.where`.
  void TrimName(const AreaSeen& seen);
  // Closes the open block after the file's last line that says something.
  void EndBlockLine(int after_line);

  void RecordWhereSet(size_t slot, const _area_r& rec);
  void EndBlock();
  // The line's share in what the area is, for the checks of the whole run.
  void RecordSides(const _area_r& rec);
  void CheckAreas();
  // Two areas whose `field` (of `what`) is one text: a finding at the later.
  void CheckShared(const std::vector<const AreaSeen*>& areas, TextAt AreaSeen::*field, Code code,
                   const std::string& what, const std::string& outcome);
  // "line 7" when `p` is in the file of `from`, else "other.ctl:7".
  std::string WhereFrom(const Place& from, const Place& p) const;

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

// The state of one compile: everything the driver, the parser and the
// writer share for the length of a run, in one object so that a whole
// compile can run in-process.
//
// The board-era names the code keeps:
//   AreaDat   the area record the parser is filling
//   Ndx       the index: one entry (record offset and key) an area
//   hiNdx     the number of areas in Ndx; CurNdx the entry at work
//   Import    the control file being read
//   datfile   the work file, "temp$$$.$$$", that gathers the records
//   areafile  the area data file, <out>.dat, being written
//   ndxfile   the area index file, <out>.ndx, being written
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compiler/events.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "runtime/blockfile.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"
#include "runtime/textfile.h"

namespace kelvo {

// The index slot of every area by its key, found in constant time: open
// addressing in a table never more than 61% full (10000 keys in 16384
// places).  It grows with the areas, so a small compile stays small.  Keys
// are unique, so this gives what a search of slots 1..hiNdx gives.
class AreaTable {
 public:
  AreaTable();
  // The slot of the area with `key`, or 0 when there is none.
  uint16_t Find(const AreaKey& key) const;
  // Notes `slot` (1..kMaxAreas) for `key`, which must not be in the table.
  void Add(const AreaKey& key, uint16_t slot);

 private:
  static constexpr int kFirstBits = 6;  // 64 places to start with
  static constexpr size_t kFirstKeys = 64;
  static_assert(kMaxAreas * 8 < 16384 * 5, "the table must stay sparse");
  size_t Home(const AreaKey& key) const;
  // Twice the places, every slot placed anew.
  void Grow();

  int bits_ = kFirstBits;
  std::vector<uint16_t> places_;  // slot numbers; 0 is an empty place
  std::vector<AreaKey> keys_;     // the key of every slot
};

struct CompileState {
  explicit CompileState(Runtime& runtime, ParseEvents* events = nullptr);

  Runtime& rt;
  ParseEvents* events;  // never null: a quiet hook when nobody listens
  // True when a hook was given, not the quiet one.
  bool listened() const { return events != &quiet_; }
  Spinner spinner;

  // The record being assembled from the lines of a block.
  _area_r AreaDat{};
  // Slots 1..hiNdx point at index entries; slot 0 is unused.  The slots
  // grow with the areas (at most kMaxAreas).  An entry's
  // offset is always where its record lies in the work file; its name holds
  // the area key while the control files are read, and the padded key from
  // SortNdx on.  The writer writes each entry's own form for the index file
  // (the data file's offset, the trimmed key).
  std::vector<_ptrandx> Ndx{nullptr};
  uint16_t hiNdx = 0;
  uint16_t CurNdx = 0;

  TextFile Import;
  BlockFile datfile;    // the work file
  BlockFile ndxfile;    // the area index file being written
  BlockFile areafile;   // the area data file being written
  std::string outname;  // the output base name, a path used whole

  // Parser state that lasts from one control file to the next.
  uint8_t movrSlot = 1;
  uint8_t fovrSlot = 1;
  bool block_open = false;
  int line_number = 0;  // in the control file being read

  // Index entries live in one pool that keeps them in place as it grows.
  std::deque<_andx> entries;
  AreaTable by_key;

  // Temporary names the outputs are written under until the run is known
  // to be sound.
  std::string dat_temp;
  std::string ndx_temp;
  // The files the outputs replace: `outname` with ".dat" and ".ndx", or
  // what symbolic links there lead to.
  std::string dat_path;
  std::string ndx_path;
  // Handles that hold the temporary outputs as this run's while they exist
  // (HostFiles::HoldFile), -1 for none.
  int dat_hold = -1;
  int ndx_hold = -1;
  // The modes the temporary outputs were given from the board's files, to
  // be given again once they are written (KeepMode); -1 for none.
  int dat_mode = -1;
  int ndx_mode = -1;
  // No temporary could be made beside the outputs (a directory the sysop
  // may not write, with outputs the sysop may): the pair is gathered in
  // memory and written over the board's files in place.
  bool in_place = false;
  // Who would lose read access to the board's files if the new ones took
  // their place (empty when nobody): the pair is then not put in place.
  std::string lockout;
  std::string lockout_file;
  // Console lines for when the new pair is in place: what changed besides
  // the areas (an owner that could not be kept, names that keep old data).
  std::vector<std::string> publish_notes;

  // Why the run fails, as the first console line that said so tells it
  // (without "kelvo: "), for a tool that runs the compile in-process;
  // empty where no line says (a command line kelvo does not take, a break).
  std::string failure;
  // Tells `why` on the console as a line of kelvo's own, and keeps it as
  // the run's failure when it is the first.
  void TellFailure(const std::string& why);

 private:
  ParseEvents quiet_;
};

}  // namespace kelvo

// The state of one compile: everything the driver, the parser and the
// writer share for the length of a run, in one object so that a whole
// compile can run in-process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/events.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "runtime/blockfile.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"
#include "runtime/textfile.h"

namespace kelvo {

inline constexpr const char* kWorkFileName = "temp$$$.$$$";

// An area key: the first 10 bytes of the upper-cased name, zero after a
// shorter one.
using AreaKey = std::array<char, kKeySize>;

struct AreaKeyHash {
  size_t operator()(const AreaKey& k) const noexcept;
};

struct CompileState {
  explicit CompileState(Runtime& runtime, ParseEvents* events = nullptr);

  Runtime& rt;
  ParseEvents* events;  // never null: a quiet hook when nobody listens
  Spinner spinner;

  // The record being assembled, and later the buffer the writer copies
  // each record through.
  _area_r AreaDat{};
  // Slots 1..hiNdx point at index entries; slot 0 is unused.
  std::array<_ptrandx, kMaxAreas + 1> Ndx{};
  uint16_t hiNdx = 0;
  uint16_t CurNdx = 0;

  TextFile Import;
  BlockFile datfile;  // the work file
  BlockFile ndxfile;  // the area index file being written
  BlockFile areafile; // the area data file being written
  std::string outname;  // the output base name, a path used whole

  // Parser state that lasts from one control file to the next.
  uint8_t movrSlot = 1;
  uint8_t fovrSlot = 1;
  bool block_open = false;
  int line_number = 0;  // in the control file being read

  // Index entries live in one pool, made once; the key map finds an area
  // by its key in constant time, giving what a search of slots 1..hiNdx
  // gives, since keys are unique.
  std::vector<_andx> entries;
  std::unordered_map<AreaKey, uint16_t, AreaKeyHash> by_key;

  // Temporary names the outputs are written under until the run is known
  // to be sound.
  std::string dat_temp;
  std::string ndx_temp;

 private:
  ParseEvents quiet_;
};

}  // namespace kelvo

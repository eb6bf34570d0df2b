// A hook through which the parser tells what it does with each line.  The
// compiler listens to nothing (the base class does nothing); the checker
// listens to everything, so that it explains the compiler's own reading
// rather than a second one.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "compiler/records.h"
#include "runtime/image_alloc.h"
#include "runtime/shortstr.h"
#include "runtime/textfile.h"

namespace kelvo {

class ParseEvents {
 public:
  virtual ~ParseEvents() = default;

  // A control file is about to be read (`opened` false when it could not
  // be opened) and has been read to its end.
  virtual void OnFileStart(std::string_view /*file*/, bool /*opened*/) {}
  virtual void OnFileEnd(std::string_view /*file*/, bool /*block_open*/) {}
  // The control file began with a UTF-8 byte-order mark, which is skipped:
  // told before its first line, which is given without it.
  virtual void OnByteOrderMark() {}
  // A line as read (before its leading blanks go) and how it ended.  The
  // line's bytes stay as they are until the next line is read, after the
  // line's last event (OnLineDone): the views the line's events give may be
  // kept until then.
  virtual void OnLine(int /*line_number*/, std::string_view /*raw*/, const LineInfo& /*info*/) {}
  // The line's keyword number and the value left after the keyword.
  virtual void OnKeyword(uint8_t /*keyword*/, std::string_view /*value*/) {}
  // An AREA line: the upper-cased name, whether the area existed already,
  // and whether it closed a block left open.
  virtual void OnAreaOpen(const ShortString& /*name*/, bool /*existed*/, bool /*closed_open_block*/) {}
  // An END AREA line; `was_open` false when no block was open (ignored).
  virtual void OnAreaClose(bool /*was_open*/) {}
  // A text stored in the record field at `field_offset`, `lost` characters
  // cut off to fit.
  virtual void OnTextStored(int /*field_offset*/, std::string_view /*text*/, int /*lost*/) {}
  // An override line for `slot` (1-based) of the message or file side;
  // `ignored` when the side's 16 entries are full.
  virtual void OnOverride(bool /*file_side*/, int /*slot*/, bool /*ignored*/) {}
  // A number line or ORIGIN word converted: the text, the value, the error
  // position (0 when it converted).
  virtual void OnNumber(uint8_t /*keyword*/, const ShortString& /*text*/, int32_t /*value*/, int /*error_pos*/) {}
  // An access or override value: `value` is the text the privilege name is
  // looked for in, `locks` what is left of it for the lock characters, and
  // `priv` and `lock` what they gave.  Not told for an ignored override.
  virtual void OnAccess(uint8_t /*keyword*/, std::string_view /*value*/, std::string_view /*locks*/, int16_t /*priv*/,
                        int32_t /*lock*/) {}
  // The record being built, as the line just acted on left it: for an AREA
  // line the area's record as read back, or the new one.
  virtual void OnLineDone(const _area_r& /*record*/) {}
  // The 10001st distinct area: the run stops.
  virtual void OnTooManyAreas(const ShortString& /*name*/) {}

  // Whether the run sorts the index and writes the pair once every file is
  // read.  A listener that explains only the reading (kelvo-check, whose
  // pair stays in memory and is never looked at) says no, and the run ends
  // as it would have, with the same status, but without that work.
  virtual bool WantsOutputs() const { return true; }
  // For a listener that wants no outputs: the records compiled, handed
  // over when every file is read and the run has not stopped, as the work
  // file holds them: each area's record once, in the order the areas were
  // first opened (the data file holds the same records in the index's
  // order).  The bytes are shared, not copied, and stay after the work file
  // goes.  Why: kelvo-import's check of the text it writes read them from
  // the data file of a compile in memory, a second 11.2 MB of records at
  // 10,000 areas, written piece by piece into fresh memory: 2,800 of its
  // 10,000 page faults (/usr/bin/time -v, perf record -e page-faults).
  // kelvo-check --fix compares the records of two compiles so: a work file
  // left in memory for it was another copy of each, 2,700 page faults.
  virtual bool WantsRecords() const { return false; }
  virtual void OnRecords(SharedImage /*records*/) {}
};

}  // namespace kelvo

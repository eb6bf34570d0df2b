// Where a check stands in the run (the file, the line being read, the open
// block) and the findings it places there.  The line-shape checks and the
// merge tracking both read the place and add findings through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/shortstr.h"
#include "runtime/textfile.h"
#include "tools/check/budget.h"
#include "tools/check/check.h"

namespace kelvo::check {

// A control file the compile reads, with its place on the command line.
struct RunFile {
  size_t arg_index;
  std::string name;
  int64_t size;
};

// A line of a run file; line 0 stands for the whole file.
struct Place {
  size_t run_file = 0;
  int line = 0;
};

// The line the parser is on.  Its texts are views of the parser's own
// line, which stays as it is until the parser reads the next one, after
// the line's last event; past the line only its length is kept.  Why not
// a copy: two strings assigned for every line cost 22M of kelvo-check's
// 274M instructions on the 10000-area bench set, and a copy into room of
// the line's own 4M of its 190M (callgrind).
struct CurrentLine {
  // Before a file's first line: no line yet.
  void Clear() { *this = CurrentLine{}; }
  // The parser has gone on from the line (the file or the run ended): its
  // bytes may be gone, and nothing may look at them.
  void Forget() {
    raw = {};
    value = {};
  }
  // The line's bytes, which the line's events may read; the value is then
  // empty.
  void SetRaw(std::string_view text) {
    raw = text;
    length = text.size();
    value = {};
  }
  // The value the parser gives is a tail of the line: the same tail of `raw`.
  void SetValue(std::string_view tail) { value = raw.substr(raw.size() - std::min(tail.size(), raw.size())); }

  int number = 0;
  std::string_view raw;
  size_t length = 0;  // of `raw`, kept when the line's bytes are forgotten
  LineInfo info;
  uint8_t keyword = 0;
  std::string_view value;
  bool outside = false;  // a field line with no block open: it reaches no record
  size_t lead = 0;       // blanks before the keyword
  bool content = false;  // neither empty nor a comment
};

// The area block last opened.
// Its texts are short strings: they are stored for every block, and a
// short string stores without a call (three strings assigned for every
// block were 2M of kelvo-check's 186M instructions at 10000 areas,
// callgrind).
struct OpenBlock {
  bool open = false;
  ShortString name;
  Place place;
  ShortString indent;  // the blanks before its AREA keyword
  ShortString word;    // its AREA keyword as written ("Area")
};

class Report {
 public:
  Report(const std::vector<RunFile>& files, BudgetFiles& disk, std::vector<Finding>& out)
      : files_(files), disk_(disk), out_(out) {}

  const std::vector<RunFile>& files() const { return files_; }
  BudgetFiles& disk() { return disk_; }

  // The run file being read, the line and the block.
  size_t file = 0;
  CurrentLine line;
  // Bytes of the file's line before `line.raw` that the compiler skips (a
  // byte-order mark at the start of the file): an edit of the line's text
  // falls that much further on in the file.
  size_t text_shift = 0;
  OpenBlock block;
  // The last line of the file read so far that is neither empty nor a
  // comment, before the current line: where a block was meant to end.
  int last_content_line = 0;
  // The file's first END AREA line as written, its blanks before it kept
  // out; empty before one is read.
  std::string end_area_spelling;

  // Column of byte `index` (0-based) of the raw line.
  int Col(size_t index) const { return static_cast<int>(index) + 1; }
  // Column where the line's value starts (the value is a tail of the line).
  int ValueCol() const { return static_cast<int>(line.raw.size() - line.value.size()) + 1; }
  // "line 7" in the file being read, "other.ctl:7" elsewhere.
  std::string Where(const Place& p) const;

  // A finding at `column` of the current line, or at `p`.  Whole-file
  // findings (line 0) have no column.
  void Add(int column, Code code, std::string message);
  void AddAt(const Place& p, int column, Code code, std::string message);

  // A fix for the finding added last.  The line must be read whole: a line
  // cut at 255 bytes is never edited.
  void Edit(LineEdit edit);
  // An edit of the current line's text.
  LineEdit TextEdit(size_t at, size_t erase, std::string insert) const;
  // An edit of line `p`.
  LineEdit EditAt(const Place& p, LineEdit::Kind kind, size_t at, size_t erase, std::string insert) const;

  // The findings so far, for one whose message is finished later.
  size_t count() const { return out_.size(); }
  // Takes back the findings in the file being read made since there were
  // `from`: one finding for the whole file says more.
  void DropFileFindingsFrom(size_t from);
  std::string& message(size_t index) { return out_[index].message; }

 private:
  const std::vector<RunFile>& files_;
  BudgetFiles& disk_;
  std::vector<Finding>& out_;
};

}  // namespace kelvo::check

/*
 * Turns a place in the run into a finding, charges its size to the disk budget and appends it to
 * the caller's list, where edits then join the newest finding.
 */
#include "tools/check/report.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvo::check {

std::string Report::Where(const Place& p) const {
  if (p.run_file == file) return "line " + std::to_string(p.line);
  return files_[p.run_file].name + ":" + std::to_string(p.line);
}

void Report::Add(int column, Code code, std::string message) {
  AddAt(Place{file, line.number}, column, code, std::move(message));
}

void Report::AddAt(const Place& p, int column, Code code, std::string message) {
  const FindingCode& c = CodeInfo(code);
  Finding f;
  f.file_index = files_[p.run_file].arg_index;
  f.file = files_[p.run_file].name;
  f.line = p.line;
  // A column below 1 becomes 1, so the 0 given with a lone CR's line is stored as 1.
  f.column = p.line == 0 ? 0 : std::max(column, 1);
  f.severity = c.severity;
  f.code = c.code;
  f.message = std::move(message);
  disk_.Spend(static_cast<int64_t>(sizeof f + f.file.size() + f.code.size() + f.message.size()));
  out_.push_back(std::move(f));
}

void Report::Edit(LineEdit edit) {
  disk_.Spend(static_cast<int64_t>(sizeof edit + edit.insert.size()));
  // Goes to whichever finding is last, so call it before another is added.
  out_.back().edits.push_back(std::move(edit));
}

void Report::DropFileFindingsFrom(size_t from) {
  const size_t arg = files_[file].arg_index;
  // Clamped, as the list may by now be shorter than `from`.
  const auto first = out_.begin() + static_cast<std::ptrdiff_t>(std::min(from, out_.size()));
  out_.erase(std::remove_if(first, out_.end(), [arg](const Finding& f) { return f.file_index == arg; }), out_.end());
}

// Behind a 3-byte mark, `at` 4 becomes 7; EditAt adds no shift, so the mark itself can be erased
// at 0.
LineEdit Report::TextEdit(size_t at, size_t erase, std::string insert) const {
  return EditAt(Place{file, line.number}, LineEdit::Kind::kText, at + text_shift, erase, std::move(insert));
}

LineEdit Report::EditAt(const Place& p, LineEdit::Kind kind, size_t at, size_t erase, std::string insert) const {
  return LineEdit{kind, files_[p.run_file].arg_index, p.line, at, erase, std::move(insert)};
}

}  // namespace kelvo::check

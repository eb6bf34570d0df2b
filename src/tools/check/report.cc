/*
 * Turns a place, a code and a message into a finding in the caller's list: the run file supplies
 * the name and argument index, the code table the severity and shown code.
 */
#include "tools/check/report.h"

#include <algorithm>
#include <utility>

#include "tools/text.h"

namespace kelvo::check {

std::string Report::Where(const Place& p) const {
  if (p.run_file == file) return "line " + std::to_string(p.line);
  return files_[p.run_file].name + ":" + std::to_string(p.line);
}

void Report::Add(int column, Code code, const std::string& message) {
  AddAt(Place{file, line.number}, column, code, message);
}

void Report::AddAt(const Place& p, int column, Code code, const std::string& message) {
  const FindingCode& c = CodeInfo(code);
  Finding f;
  f.file_index = files_[p.run_file].arg_index;
  f.file = files_[p.run_file].name;
  f.line = p.line;
  // Column 0 is kept for whole-file findings; on a real line a column of 0 becomes 1.
  f.column = p.line == 0 ? 0 : std::max(column, 1);
  f.severity = c.severity;
  f.code = c.code;
  f.message = message;
  // Charged before the move, while the strings still have their sizes.
  disk_.Spend(static_cast<int64_t>(sizeof f + f.file.size() + f.code.size() + f.message.size()));
  out_.push_back(std::move(f));
}

std::string Quote(std::string_view s) {
  return Quoted(s, '\'', "", [](unsigned char c) { return c == '\t' ? std::string("\\t") : ByteEscape(c); });
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace kelvo::check

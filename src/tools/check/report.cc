#include "tools/check/report.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "runtime/shortstr.h"

#include "tools/text.h"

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
  f.column = p.line == 0 ? 0 : std::max(column, 1);
  f.severity = c.severity;
  f.code = c.code;
  f.message = std::move(message);
  disk_.Spend(static_cast<int64_t>(sizeof f + f.file.size() + f.code.size() + f.message.size()));
  out_.push_back(std::move(f));
}

void Report::Edit(LineEdit edit) {
  disk_.Spend(static_cast<int64_t>(sizeof edit + edit.insert.size()));
  out_.back().edits.push_back(std::move(edit));
}

void Report::DropFileFindingsFrom(size_t from) {
  const size_t arg = files_[file].arg_index;
  const auto first = out_.begin() + static_cast<std::ptrdiff_t>(std::min(from, out_.size()));
  out_.erase(std::remove_if(first, out_.end(), [arg](const Finding& f) { return f.file_index == arg; }), out_.end());
}

LineEdit Report::TextEdit(size_t at, size_t erase, std::string insert) const {
  return EditAt(Place{file, line.number}, LineEdit::Kind::kText, at + text_shift, erase, std::move(insert));
}

LineEdit Report::EditAt(const Place& p, LineEdit::Kind kind, size_t at, size_t erase, std::string insert) const {
  return LineEdit{kind, files_[p.run_file].arg_index, p.line, at, erase, std::move(insert)};
}

std::string Report::EndAreaLine() const {
  const std::string indent = block.indent.Str();
  if (!end_area_spelling.empty()) return indent + end_area_spelling;
  const std::string_view w = block.word.View();
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!w.empty() && std::all_of(w.begin(), w.end(), lower)) return indent + "end area";
  if (!w.empty() && !lower(w[0]) && std::all_of(w.begin() + 1, w.end(), lower)) return indent + "End Area";
  return indent + "END AREA";
}

bool IsComment(char c) { return c > ' ' && c < 127 && !IsAlnum(c); }

std::string SpellLike(std::string_view written, std::string_view keyword) {
  std::string w, k;
  for (const char c : written) {
    if (!IsBlankOrTab(c)) w += c;
  }
  for (const char c : keyword) {
    if (c != ' ') k += c;
  }
  // The fewest edits that turn `w` into `k`, and for each letter of `k` the
  // letter of `w` it was made from (-1 for one put in).
  const size_t n = w.size(), m = k.size();
  std::vector<int> d((n + 1) * (m + 1));
  const auto at = [&](size_t i, size_t j) -> int& { return d[i * (m + 1) + j]; };
  for (size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = UpCase(w[i - 1]) == k[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
    }
  }
  std::vector<int> from(m, -1);
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (UpCase(w[i - 1]) == k[j - 1] ? 0 : 1)) {
      from[--j] = static_cast<int>(--i);
    } else if (j > 0 && at(i, j) == at(i, j - 1) + 1) {
      --j;
    } else {
      --i;
    }
  }
  const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto is_letter = [&](char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); };
  // Letters put in before any letter of `w` take the case of the first.
  bool lower = false;
  for (const int f : from) {
    if (f >= 0 && is_letter(w[static_cast<size_t>(f)])) {
      lower = is_lower(w[static_cast<size_t>(f)]);
      break;
    }
  }
  std::string out;
  size_t j = 0;
  for (const char c : keyword) {
    if (c == ' ') {
      out += ' ';
      continue;
    }
    const int f = from[j++];
    bool low = lower;
    if (f >= 0 && is_letter(w[static_cast<size_t>(f)])) {
      low = lower = is_lower(w[static_cast<size_t>(f)]);
    } else {
      // A letter put in between two is small when either is.
      for (size_t next = j; next < m; ++next) {
        if (from[next] < 0 || !is_letter(w[static_cast<size_t>(from[next])])) continue;
        low = lower || is_lower(w[static_cast<size_t>(from[next])]);
        break;
      }
    }
    out += low && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace kelvo::check

// The line-shape checks: what the compiler makes of a line on its own (a
// word that is no keyword, a tab, a keyword glued to its value, lock
// characters that count nothing, numbers that do not convert, a Ctrl-Z
// before the end of the file) and of a file as a whole.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/keywords.h"
#include "runtime/shortstr.h"
#include "tools/check/report.h"

namespace kelvo::check {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

inline bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a line whose first byte after its blanks is `c` is a comment:
// punctuation begins one; letters, digits and bytes that do not show (a
// byte-order mark, say) begin a would-be keyword.
inline bool IsComment(char c) { return c > ' ' && c < 127 && !IsAlnum(c); }

class ShapeChecks {
 public:
  explicit ShapeChecks(Report& report) : r_(report) {}

  // The parser's events, told after `Report` holds the line they concern.
  void OnFileStart();
  // The file began with a byte-order mark: told at its first line, where
  // that is a keyword line.
  void OnByteOrderMark() { byte_order_mark_ = true; }
  // The steps taken for every line (OnLine, OnKeyword) are here, where the
  // checker's own steps are compiled with them, and what is told of a line
  // goes to a function of its own: a step for every line in a function that also
  // builds messages paid for saving what those need, and the calls, 10M
  // of kelvo-check's 213M instructions at 10000 areas (callgrind).
  void OnLine(std::string_view raw, const LineInfo& info) {
    r_.text_shift = byte_order_mark_ ? kUtf8ByteOrderMark.size() : 0;
    // Only a file that gives no area tells of its NUL bytes, and one that
    // gives an area always will: the lines after that need no search (the
    // search of every line was 4.5M instructions at 10000 areas).
    if (!file_gives_ && raw.find('\0') != std::string_view::npos) file_has_nul_ = true;
    if (info.dropped > 0) TellLongLine(info.dropped);
    switch (info.end) {
      case LineInfo::End::kCr: lone_cr_lines_.push_back(r_.line.number); break;
      case LineInfo::End::kCrLf: ++crlf_count_; break;
      case LineInfo::End::kLf: ++lf_count_; break;
      default: break;
    }
  }
  void OnKeyword(uint8_t keyword) {
    // Only a keyword line is lost to a reader that keeps the mark.
    if (std::exchange(byte_order_mark_, false) && keyword != kNoKeyword) TellByteOrderMark();
    const size_t lead = r_.line.lead;
    // The text from the keyword on, cut with remove_prefix: it has no
    // throw path, so it is compiled inline here whatever else the unit
    // holds, where substr was at times left a call (3.7M of kelvo-check's
    // 179M instructions at 10000 areas, callgrind).
    std::string_view t = r_.line.raw;
    t.remove_prefix(lead);
    if (keyword == kNoKeyword) {
      Unmatched(lead, t);
      return;
    }
    if (keyword < kArea || r_.line.outside) {
      TellNoRecord(lead, keyword);
      return;
    }
    if (keyword > kEndArea) file_gives_ = true;
    const std::string_view kw = KeywordText(keyword);
    if (t.size() > kw.size() && t[kw.size()] != ' ' && !ValueIgnored(keyword)) TellGlued(lead, t, kw);
    if ((keyword == kMsgOverride || keyword == kFileOverride) && r_.line.value.find(' ') == std::string_view::npos) {
      TellOverrideNoBlank(kw);
    }
  }
  void OnAreaOpen() { file_gives_ = opens_area_ = true; }
  void OnAreaClose(bool was_open) {
    if (was_open) file_gives_ = true;
  }
  void OnTextStored(std::string_view text, int field_offset, int lost) {
    if (!r_.line.outside && lost > 0) TellTruncated(text, field_offset, lost);
  }
  void OnOverride(bool file_side, bool ignored) {
    if (!r_.line.outside && ignored) TellOverrideOverflow(file_side);
  }
  void OnAccess(uint8_t keyword, std::string_view value, std::string_view locks, int16_t priv, int32_t lock);
  void OnNumber(uint8_t keyword, const ShortString& text, int32_t value, int error_pos);
  void OnFileEnd();

 private:
  // Keywords whose value the parser ignores: letters glued to them or a tab
  // after them change nothing.
  static bool ValueIgnored(int k) { return k == kEndArea || (k >= kAlias && k <= kAnonymous); }
  void TellLongLine(int64_t dropped);
  void TellByteOrderMark();
  void TellGlued(size_t lead, std::string_view t, std::string_view kw);
  // A privilege name's line, or a field line outside any block.
  void TellNoRecord(size_t lead, uint8_t keyword);
  void TellOverrideNoBlank(std::string_view kw);
  void TellTruncated(std::string_view text, int field_offset, int lost);
  void TellOverrideOverflow(bool file_side);
  void Unmatched(size_t lead, std::string_view t);
  // The three shapes of an unmatched line: indented with a tab, a keyword
  // whose words are apart by more than one blank, a word that is no keyword.
  void TellTabIndent(size_t lead, std::string_view t);
  void TellKeywordSpacing(size_t lead, std::string_view t, uint8_t keyword);
  void TellUnknownKeyword(size_t lead, std::string_view t);
  void CheckLocks(std::string_view locks, int col, int32_t mask, bool after_name);
  // A lock given again at column `col` (as `ch`, first as `first_ch`), of
  // lock position `pos`.
  void TellRepeatedLock(int col, char first_ch, char ch, int pos, int32_t mask);
  // The characters at `dead_at` of `locks`, which count nothing.
  void TellDeadLocks(std::string_view locks, int col, const std::vector<size_t>& dead_at, bool after_name);
  void CheckCtrlZ();
  // For a file that opens no area: a finding that it is no control file
  // at all (UTF-16 text, an echo list, binary data) in place of its lines'
  // findings; false when it reads as one.  What the file is does not hang
  // on a block left open before it, which a fix elsewhere may close.
  bool NotControlFile();

  Report& r_;
  bool byte_order_mark_ = false;
  std::vector<int> lone_cr_lines_;
  int crlf_count_ = 0;
  int lf_count_ = 0;
  bool file_gives_ = false;    // an area is opened, closed or filled in the file
  bool opens_area_ = false;    // an area is opened in the file
  bool file_has_nul_ = false;  // a line read before the file gave an area holds a NUL
  bool keyword_like_ = false;  // a line is near a keyword
  size_t first_finding_ = 0;   // the findings before the file's
};

}  // namespace kelvo::check

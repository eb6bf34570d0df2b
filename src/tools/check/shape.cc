#include "tools/check/shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "tools/field_text.h"
#include "tools/import/import.h"
#include "tools/text.h"
#include "usage/nearest.h"

namespace kelvo::check {

namespace {

std::string Hex32(int32_t v) { return HexWord(static_cast<uint32_t>(v), 8); }

// The privilege a value that begins with no privilege name gives, as the
// messages show it: "TWIT (-2)".
std::string NoNamePrivilege() { return PrivLabel(PrivFromKeyword(kTwit)); }

// `keyword` (upper case, words apart by one blank) written with the case
// of `written`, the word or words that it replaces: each letter takes the
// case of the letter of `written` it stands for, a letter `written` lacks
// the case of the one before ("MsgInf" gives "MsgInfo" for MSGINFO,
// "EndArea" "End Area" for END AREA).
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

// A keyword a word is near: `keyword` 0 for none; `unique` when no other
// keyword is as near and the word is a slip of it, not only a part (the
// fix puts only a slip right); `end` where in the text the words it was
// weighed against end.
struct Suggestion {
  int keyword = 0;
  bool unique = false;
  size_t end = 0;
};

// The area keyword (13 to 46) closest to the start of `text`, when one is
// near enough to be the one that was meant.
Suggestion Suggest(std::string_view text) {
  ShortString upper(text);
  CaseConvert(upper, true);
  const std::string_view t = upper.View();
  // The line's first words joined by one blank each: the first joined[n - 1]
  // bytes of `line` hold n words, as many as a keyword of n words is weighed
  // against.  Made once, not once for each keyword.
  constexpr size_t kMostWords = 4;
  std::array<size_t, kMostWords> joined{};
  std::array<size_t, kMostWords> ends{};
  size_t words = 0;
  ShortString line;
  for (size_t i = 0; i < t.size() && words < kMostWords;) {
    while (i < t.size() && IsBlankOrTab(t[i])) ++i;
    size_t j = i;
    while (j < t.size() && !IsBlankOrTab(t[j])) ++j;
    if (j > i) {
      if (words > 0) line.Push(' ');
      for (size_t at = i; at < j; ++at) line.Push(t[at]);
      ends[words] = j;
      joined[words++] = line.View().size();
    }
    i = j;
  }
  // The words of each keyword, counted once for the run.
  static const std::array<size_t, kKeywordCount + 1> kWordsOf = [] {
    std::array<size_t, kKeywordCount + 1> n{};
    for (int k = 1; k <= kKeywordCount; ++k) {
      const std::string_view kw = KeywordText(k);
      n[static_cast<size_t>(k)] = static_cast<size_t>(std::count(kw.begin(), kw.end(), ' ')) + 1;
    }
    return n;
  }();
  NearestRanking ranking(1);
  for (int k = kArea; k <= kKeywordCount; ++k) {
    const std::string_view kw = KeywordText(k);
    const size_t nwords = kWordsOf[static_cast<size_t>(k)];
    if (words < nwords) continue;
    std::string_view candidate = line.View().substr(0, joined[nwords - 1]);
    // The table cuts a few keywords short; the full words count.
    if (kw.size() == kLongestKeyword && candidate.size() > kLongestKeyword)
      candidate = candidate.substr(0, kLongestKeyword);
    ranking.Weigh(candidate, kw, static_cast<size_t>(k));
  }
  const std::vector<size_t> best = ranking.indices();
  if (best.empty()) return {};
  return Suggestion{static_cast<int>(best[0]), !ranking.tied() && !ranking.best()->part_only,
                    ends[kWordsOf[best[0]] - 1]};
}

// The keyword of two or more words that `word` writes without its blanks
// ("EndArea" for END AREA, "NoRealnameKludge" for the cut NO REALNAME KLU);
// 0 for none.
int RunTogether(std::string_view word) {
  ShortString upper(word);
  CaseConvert(upper, true);
  const std::string_view w = upper.View();
  // Each keyword of two or more words with its blanks taken out, made once
  // for the run: a file of unknown words asks this for every line.
  struct Joined {
    int keyword;
    std::string text;
    bool cut;  // the table cuts the keyword short; the rest of the word is theirs
  };
  static const std::vector<Joined> kJoined = [] {
    std::vector<Joined> all;
    for (int k = kArea; k <= kKeywordCount; ++k) {
      const std::string_view kw = KeywordText(k);
      if (kw.find(' ') == std::string_view::npos) continue;
      std::string text(kw);
      std::erase(text, ' ');
      all.push_back({k, std::move(text), kw.size() == kLongestKeyword});
    }
    return all;
  }();
  for (const Joined& j : kJoined) {
    if (w == j.text || (j.cut && w.starts_with(j.text))) return j.keyword;
  }
  return 0;
}

// The privilege name closest to the letters `value` begins with, when one
// is near enough to be the one that was meant ("Nromal/A"); `end` is where
// the letters end.
Suggestion SuggestPrivilege(std::string_view value) {
  size_t end = 0;
  while (end < value.size() && ((value[end] >= 'A' && value[end] <= 'Z') || (value[end] >= 'a' && value[end] <= 'z'))) {
    ++end;
  }
  ShortString word(value.substr(0, end));
  CaseConvert(word, true);
  NearestRanking ranking(1);
  for (int k = kTwit; k <= kHidden; ++k) ranking.Weigh(word.View(), KeywordText(k), static_cast<size_t>(k));
  const std::vector<size_t> best = ranking.indices();
  if (best.empty()) return {};
  return Suggestion{static_cast<int>(best[0]), !ranking.tied() && !ranking.best()->part_only, end};
}

// "; did you mean NORMAL?" for an access value that begins with a near
// miss of a privilege name, else nothing.
std::string PrivilegeHint(const Suggestion& s) {
  return s.keyword != 0 ? "; did you mean " + std::string(KeywordText(s.keyword)) + "?" : "";
}

// The blanks that put the text after `indent` where a tab stop every
// eight columns puts it.
std::string Untabbed(std::string_view indent) {
  size_t column = 0;
  for (const char c : indent) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
  return std::string(column, ' ');
}

// `t` with every run of blanks and tabs read as one blank (never longer
// than the line, so it fits a line's room).
ShortString OneBlankApart(std::string_view t) {
  ShortString c;
  for (size_t i = 0; i < t.size();) {
    if (IsBlankOrTab(t[i])) {
      c.Push(' ');
      while (i < t.size() && IsBlankOrTab(t[i])) ++i;
    } else {
      c.Push(t[i++]);
    }
  }
  return c;
}

// Whether `locks` gives each lock once and holds nothing but locks, blanks
// and slashes.
bool EachLockOnce(std::string_view locks) {
  uint32_t given = 0;
  for (const char ch : locks) {
    if (ch == ' ' || ch == '/') continue;
    const int pos = LockPosition(ch);
    if (pos < 0 || (given >> pos & 1) != 0) return false;
    given |= uint32_t{1} << pos;
  }
  return true;
}

}  // namespace

void ShapeChecks::OnFileStart() {
  lone_cr_lines_.clear();
  crlf_count_ = 0;
  lf_count_ = 0;
  file_gives_ = false;
  opens_area_ = false;
  file_has_nul_ = false;
  keyword_like_ = false;
  first_finding_ = r_.count();
}

void ShapeChecks::TellLongLine(int64_t dropped) {
  r_.Add(ShortString::kLimit + 1, Code::kLongLine,
         "line is " + std::to_string(ShortString::kLimit + dropped) + " bytes long: the " + std::to_string(dropped) +
             " bytes past 255 are ignored");
}

void ShapeChecks::TellNoRecord(size_t lead, uint8_t keyword) {
  if (keyword < kArea) {
    r_.Add(r_.Col(lead), Code::kPrivilegeLine,
           "line begins with the privilege name " + std::string(KeywordText(keyword)) + " and does nothing");
  } else {
    r_.Add(r_.Col(lead), Code::kOutsideBlock,
           std::string(KeywordText(keyword)) + " line outside any area block reaches no record");
  }
}

void ShapeChecks::TellOverrideNoBlank(std::string_view kw) {
  r_.Add(r_.ValueCol(), Code::kOverrideNoBlank,
         std::string(kw) + " value " + Quote(r_.line.value, QuoteStyle::kSingleTab) +
             " has no blank after a command letter: the override names no command");
}

void ShapeChecks::TellByteOrderMark() {
  r_.Add(1, Code::kByteOrderMark,
         "a UTF-8 byte-order mark begins the file: kelvo skips it, but the board-era compiler reads it as part "
         "of this line, which then matches no keyword and is skipped");
  r_.Edit(r_.EditAt(Place{r_.file, 1}, LineEdit::Kind::kText, 0, kUtf8ByteOrderMark.size(), ""));
}

void ShapeChecks::TellGlued(size_t lead, std::string_view t, std::string_view kw) {
  const size_t at = lead + kw.size();
  if (t[kw.size()] == '\t') {
    r_.Add(r_.Col(at), Code::kTabAfterKeyword,
           "a tab after " + std::string(kw) + " stays at the start of its value " +
               Quote(r_.line.value, QuoteStyle::kSingleTab));
    size_t end = kw.size();
    while (end < t.size() && IsBlankOrTab(t[end])) ++end;
    r_.Edit(r_.TextEdit(at, end - kw.size(), " "));
  } else {
    size_t end = kw.size();
    while (end < t.size() && !IsBlankOrTab(t[end])) ++end;
    r_.Add(r_.Col(at), Code::kGluedKeyword,
           Quote(t.substr(0, end), QuoteStyle::kSingleTab) + " is read as " + std::string(kw) + " with the value " +
               Quote(r_.line.value, QuoteStyle::kSingleTab));
  }
}

void ShapeChecks::TellTruncated(std::string_view text, int field_offset, int lost) {
  const FieldInfo* field = FieldAt(field_offset);
  const std::string field_name = field != nullptr ? std::string(field->name) : "?";
  const int kept = static_cast<int>(text.size()) - lost;
  const int column = static_cast<int>(r_.line.raw.size() - text.size()) + 1 + kept;
  const std::string what =
      r_.line.keyword == kArea ? "area name" : std::string(KeywordText(r_.line.keyword)) + " value";
  r_.Add(column, Code::kTruncated,
         what + " is cut to " + std::to_string(kept) + " characters in field " + field_name + ": " +
             std::to_string(lost) + (lost == 1 ? " character" : " characters") + " lost");
}

void ShapeChecks::TellOverrideOverflow(bool file_side) {
  r_.Add(r_.Col(r_.line.lead), Code::kOverrideOverflow,
         std::string(file_side ? "FILEOVERRIDE" : "MSGOVERRIDE") + " line beyond the " + std::to_string(kOverrides) +
             "th of this block is ignored: an area holds " + std::to_string(kOverrides) + " on each side");
}

void ShapeChecks::OnAccess(uint8_t keyword, std::string_view value, std::string_view locks, int16_t priv,
                           int32_t lock) {
  if (r_.line.outside) return;
  const std::string_view kw = KeywordText(keyword);
  const int value_col = static_cast<int>(r_.line.raw.size() - value.size()) + 1;
  const int locks_col = static_cast<int>(r_.line.raw.size() - locks.size()) + 1;
  if (locks.size() == value.size()) {
    // Nothing was matched: the whole value is read as lock characters.
    if (value.empty()) {
      r_.Add(value_col, Code::kNoPrivilege,
             std::string(kw) + " gives no privilege name: the privilege is " + NoNamePrivilege());
    } else {
      const Suggestion near = SuggestPrivilege(value);
      r_.Add(value_col, Code::kNoPrivilege,
             std::string(kw) + " value " + Quote(value, QuoteStyle::kSingleTab) +
                 " begins with no privilege name: the privilege is " + NoNamePrivilege() +
                 " and its letters and digits become the lock mask " + Hex32(lock) + " (locks " +
                 LockLabel(static_cast<uint32_t>(lock)) + ")" + PrivilegeHint(near));
      if (near.unique) {
        // An override's value is upper-cased: the line keeps the case written.
        const size_t at = static_cast<size_t>(value_col - 1);
        const std::string_view written = std::string_view(r_.line.raw).substr(at, near.end);
        r_.Edit(r_.TextEdit(at, near.end, SpellLike(written, KeywordText(near.keyword))));
      }
    }
    return;
  }
  // Every privilege the compile gives comes from a keyword.
  const int k = *PrivKeyword(priv);
  const std::string_view name = KeywordText(k);
  if (k > kHidden) {
    r_.Add(value_col, Code::kNoPrivilege,
           std::string(kw) + " value begins with the keyword " + std::string(name) +
               ", not a privilege name: the privilege number is " + std::to_string(priv));
    return;
  }
  const std::string_view v = value;
  if (name.size() < v.size() && IsAlnum(v[name.size()])) {
    size_t end = name.size();
    while (end < v.size() && IsAlnum(v[end])) ++end;
    r_.Add(value_col + static_cast<int>(name.size()), Code::kGluedKeyword,
           Quote(v.substr(0, end), QuoteStyle::kSingleTab) + " is read as the privilege name " + std::string(name) +
               " followed by locks " + Quote(v.substr(name.size(), end - name.size()), QuoteStyle::kSingleTab));
  }
  CheckLocks(locks, locks_col, lock, locks_col == value_col + static_cast<int>(name.size()));
}

void ShapeChecks::OnNumber(uint8_t keyword, const ShortString& text, int32_t value, int error_pos) {
  if (r_.line.outside) return;
  const std::string_view kw = KeywordText(keyword);
  if (keyword == kOrigin) {
    if (text.Empty()) {
      ShortString whole(r_.line.value);
      int err = 0;
      Val(whole, err);
      if (!whole.Empty() && err == 0) {
        r_.Add(r_.ValueCol(), Code::kOriginNoText,
               "ORIGIN value " + Quote(r_.line.value, QuoteStyle::kSingleTab) +
                   " has no blank: it is stored as the origin text and the address number is 0");
      }
    } else if (error_pos != 0) {
      r_.Add(r_.ValueCol(), Code::kOriginNotNumber,
             "ORIGIN's first word " + Quote(text.View(), QuoteStyle::kSingleTab) +
                 " is not a number: the address number is 0 and the word is dropped from the origin text");
    } else if (value < INT16_MIN || value > INT16_MAX) {
      r_.Add(r_.ValueCol(), Code::kBadNumber,
             "ORIGIN number " + std::to_string(value) + " does not fit in 16 bits: " +
                 std::to_string(static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu)) + " is stored");
    }
    return;
  }
  if (error_pos != 0) {
    r_.Add(r_.ValueCol(), Code::kBadNumber,
           text.Empty() ? std::string(kw) + " has no number: 0 is stored"
                        : std::string(kw) + " value " + Quote(text.View(), QuoteStyle::kSingleTab) +
                              " is not a number: 0 is stored");
  } else if (value < 0 || value > UINT16_MAX) {
    r_.Add(r_.ValueCol(), Code::kBadNumber,
           std::string(kw) + " value " + std::to_string(value) +
               " does not fit in 16 bits: " + std::to_string(static_cast<uint32_t>(value) & 0xFFFFu) + " is stored");
  }
}

void ShapeChecks::OnFileEnd() {
  const int lone_cr_count = static_cast<int>(lone_cr_lines_.size());
  if (!opens_area_ && NotControlFile()) return;
  if (!file_gives_) {
    const std::string why = r_.files()[r_.file].size == 0 ? "file is empty: it gives no area"
                            : file_has_nul_ ? "file holds NUL bytes, as binary files do, and gives no area"
                                            : "file gives no area: no line in it opens an area or adds to one";
    r_.AddAt(Place{r_.file, 0}, 0, Code::kNoArea, why);
  }
  if (lone_cr_count > 0) {
    const Place first{r_.file, lone_cr_lines_.front()};
    r_.AddAt(first, 0, Code::kLoneCr,
             std::to_string(lone_cr_count) + (lone_cr_count == 1 ? " line ends" : " lines end") +
                 " in CR without LF: the compiler ends a line there, most editors do not");
    // The file's own line end, the board's where the file has no other.
    const std::string end = lf_count_ > crlf_count_ ? "\n" : "\r\n";
    for (const int line : lone_cr_lines_) {
      r_.Edit(r_.EditAt(Place{r_.file, line}, LineEdit::Kind::kLineEnd, 0, 0, end));
    }
  }
  CheckCtrlZ();
}

// A line that begins with no keyword: a tab in front, a keyword written
// with odd spacing, or a word that is no keyword.  Empty lines and lines
// that begin with anything but a letter or a digit are comments.
void ShapeChecks::Unmatched(size_t lead, std::string_view t) {
  if (t.empty()) return;
  if (t[0] == '\t') {
    TellTabIndent(lead, t);
    return;
  }
  if (IsComment(t[0])) return;
  ShortString c = OneBlankApart(t);
  if (const uint8_t k = CheckKeyword(c); k != kNoKeyword) {
    TellKeywordSpacing(lead, t, k);
    return;
  }
  TellUnknownKeyword(lead, t);
}

void ShapeChecks::TellTabIndent(size_t lead, std::string_view t) {
  size_t i = 0;
  while (i < t.size() && IsBlankOrTab(t[i])) ++i;
  if (i == t.size() || IsComment(t[i])) return;
  ShortString rest(t.substr(i));
  const uint8_t k = CheckKeyword(rest);
  std::string msg = "line indented with a tab is skipped";
  if (k >= kArea) msg += ": its " + std::string(KeywordText(k)) + " is not applied";
  keyword_like_ |= k != kNoKeyword;
  r_.Add(r_.Col(lead), Code::kTabIndent, msg);
  r_.Edit(r_.TextEdit(0, lead + i, Untabbed(std::string_view(r_.line.raw).substr(0, lead + i))));
}

void ShapeChecks::TellKeywordSpacing(size_t lead, std::string_view t, uint8_t k) {
  keyword_like_ = true;
  const std::string_view kw = KeywordText(k);
  // The first tab or second blank inside the keyword's words.
  size_t i = 0, matched = 0, odd = 0;
  while (i < t.size() && matched < kw.size()) {
    if (IsBlankOrTab(t[i])) {
      size_t j = i;
      while (j < t.size() && IsBlankOrTab(t[j])) ++j;
      if (odd == 0 && (j - i > 1 || t[i] == '\t')) odd = i + (t[i] == '\t' ? 0 : 1);
      i = j;
    } else {
      ++i;
    }
    ++matched;
  }
  r_.Add(r_.Col(lead + odd), Code::kKeywordSpacing,
         std::string(kw) +
             " needs exactly one blank between its words: written with two blanks or a tab, "
             "the line matches no keyword and is skipped");
  // The keyword's words as written, one blank apart.
  std::string spaced;
  for (size_t at = 0; at < i;) {
    if (IsBlankOrTab(t[at])) {
      spaced += ' ';
      while (at < i && IsBlankOrTab(t[at])) ++at;
    } else {
      spaced += t[at++];
    }
  }
  r_.Edit(r_.TextEdit(lead, i, std::move(spaced)));
}

void ShapeChecks::TellUnknownKeyword(size_t lead, std::string_view t) {
  size_t end = 0;
  while (end < t.size() && !IsBlankOrTab(t[end])) ++end;
  std::string msg = "unknown keyword " + Quote(t.substr(0, end), QuoteStyle::kSingleTab) + ": the line is skipped";
  // Only a mark with a word behind it is taken away: a line that is the
  // mark alone would go with it, and no keyword is found by that.
  if (t.size() > kUtf8ByteOrderMark.size() && !IsBlankOrTab(t[kUtf8ByteOrderMark.size()]) &&
      t.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    msg += "; a UTF-8 byte-order mark stands before the keyword";
    r_.Add(r_.Col(lead), Code::kUnknownKeyword, msg);
    r_.Edit(r_.TextEdit(lead, kUtf8ByteOrderMark.size(), ""));
  } else if (const int k = RunTogether(t.substr(0, end))) {
    keyword_like_ = true;
    msg += "; did you mean " + std::string(KeywordText(k)) + ", with a blank between its words?";
    r_.Add(r_.Col(lead), Code::kUnknownKeyword, msg);
    // The blanks go where the keyword has them; a word the table cuts short
    // keeps its own end.
    const std::string_view kw = KeywordText(k);
    const size_t letters = kw.size() - static_cast<size_t>(std::count(kw.begin(), kw.end(), ' '));
    r_.Edit(r_.TextEdit(lead, letters, SpellLike(t.substr(0, letters), kw)));
  } else if (const Suggestion near = Suggest(t); near.keyword != 0) {
    keyword_like_ = true;
    msg += "; did you mean " + std::string(KeywordText(near.keyword)) + "?";
    r_.Add(r_.Col(lead), Code::kUnknownKeyword, msg);
    // A keyword the table cuts short has no one whole spelling to put in.
    const std::string_view kw = KeywordText(near.keyword);
    if (near.unique && kw.size() < kLongestKeyword)
      r_.Edit(r_.TextEdit(lead, near.end, SpellLike(t.substr(0, near.end), kw)));
  } else {
    r_.Add(r_.Col(lead), Code::kUnknownKeyword, msg);
  }
}

void ShapeChecks::CheckLocks(std::string_view locks, int col, int32_t mask, bool after_name) {
  // Most values give each lock once and nothing else, which tells nothing:
  // found in one pass, before the bookkeeping below is set up (that was
  // 1.5M of kelvo-check's 184M instructions at 10000 areas, callgrind).
  if (EachLockOnce(locks)) return;
  // The characters that go, by their place in `locks`.
  std::vector<size_t> dead_at, repeated_at;
  std::array<int, 32> first{};
  first.fill(-1);
  for (int i = 0; i < static_cast<int>(locks.size()); ++i) {
    const char ch = locks[static_cast<size_t>(i)];
    if (ch == ' ' || ch == '/') continue;
    const int pos = LockPosition(ch);
    if (pos < 0) {
      dead_at.push_back(static_cast<size_t>(i));
    } else if (first[pos] < 0) {
      first[pos] = i;
    } else {
      // The first repeat is told; each goes.
      if (repeated_at.empty()) TellRepeatedLock(col + i, locks[static_cast<size_t>(first[pos])], ch, pos, mask);
      repeated_at.push_back(static_cast<size_t>(i));
    }
  }
  const size_t base = static_cast<size_t>(col - 1);
  for (const size_t at : repeated_at) r_.Edit(r_.TextEdit(base + at, 1, ""));
  if (!dead_at.empty()) TellDeadLocks(locks, col, dead_at, after_name);
}

void ShapeChecks::TellRepeatedLock(int col, char first_ch, char ch, int pos, int32_t mask) {
  const char earlier = UpCase(first_ch);
  const char now = UpCase(ch);
  // Put in place piece by piece in room made once.
  std::string msg;
  msg.reserve(160);
  msg += "lock ";
  msg += Quote(std::string_view(&now, 1), QuoteStyle::kSingleTab);
  if (earlier == now) {
    msg += " is given twice";
  } else {
    msg += " counts as ";
    msg += Quote(LockLetters(uint32_t{1} << pos), QuoteStyle::kSingleTab);
    msg += ", which is given already";
  }
  msg += ": lock values add, so the mask is ";
  msg += Hex32(mask);
  msg += " (locks ";
  msg += LockLabel(static_cast<uint32_t>(mask));
  msg += ')';
  r_.Add(col, Code::kRepeatedLockLetter, std::move(msg));
}

void ShapeChecks::TellDeadLocks(std::string_view locks, int col, const std::vector<size_t>& dead_at, bool after_name) {
  // Each character that counts nothing, named once, in the order first met.
  std::string dead;
  for (const size_t at : dead_at) {
    if (dead.find(locks[at]) == std::string::npos) dead += locks[at];
  }
  std::string list;
  for (const char ch : dead) list += (list.empty() ? "" : ", ") + Quote(std::string(1, ch), QuoteStyle::kSingleTab);
  r_.Add(col + static_cast<int>(dead_at.front()), Code::kDeadLockChar,
         std::string(dead.size() == 1 ? "lock character " : "lock characters ") + list +
             (dead.size() == 1 ? " counts" : " count") + " nothing: only 1 to 8 and A to Z are locks");
  // A character that goes from right behind the privilege name would
  // leave the next lock letter glued to it: a blank takes its place.
  size_t kept = 0;
  for (const size_t at : dead_at) kept += at == kept ? 1 : 0;
  const bool blank_first = after_name && dead_at.front() == 0 && kept < locks.size() && IsAlnum(locks[kept]);
  const size_t base = static_cast<size_t>(col - 1);
  for (const size_t at : dead_at) r_.Edit(r_.TextEdit(base + at, 1, at == 0 && blank_first ? " " : ""));
}

// A Ctrl-Z ends the file for the compiler; report it when text follows.
void ShapeChecks::CheckCtrlZ() {
  const RunFile& f = r_.files()[r_.file];
  int64_t end = 0;
  int line = 1;
  int column = 1;
  if (r_.line.number > 0) {
    const int64_t stop = r_.line.info.offset + static_cast<int64_t>(r_.line.length) + r_.line.info.dropped;
    switch (r_.line.info.end) {
      case LineInfo::End::kCr:
      case LineInfo::End::kLf: end = stop + 1; break;
      case LineInfo::End::kCrLf: end = stop + 2; break;
      case LineInfo::End::kCtrlZ:
      case LineInfo::End::kEndOfData: end = stop; break;
    }
    if (r_.line.info.end == LineInfo::End::kCtrlZ) {
      line = r_.line.number;
      column = static_cast<int>(r_.line.length + r_.line.info.dropped) + 1;
    } else {
      line = r_.line.number + 1;
    }
  }
  if (end >= f.size) return;
  // The bytes the compiler never reads: is there more than padding?
  const int h = r_.disk().Open(f.name, OpenMode::kRead);
  if (h < 0) return;
  int64_t text = 0;
  char first = 0;
  if (r_.disk().Seek(h, end) == end && r_.disk().Read(h, &first, 1) == 1 && first == kCtrlZ) {
    char buf[4096];
    for (long n; (n = r_.disk().Read(h, buf, sizeof buf)) > 0;) {
      for (long i = 0; i < n; ++i) {
        const char c = buf[i];
        if (c != kCtrlZ && c != '\r' && c != '\n' && !IsBlankOrTab(c)) ++text;
      }
    }
  }
  r_.disk().Close(h);
  if (text == 0) return;
  r_.AddAt(Place{r_.file, line}, column, Code::kCtrlZ,
           "Ctrl-Z ends the file here: the " + std::to_string(f.size - end - 1) + " bytes after it are ignored");
}

}  // namespace kelvo::check

namespace kelvo::check {

namespace {

// The most of a file weighed to tell what it is.
constexpr size_t kHeadBytes = 64 * 1024;

// Whether `head` is UTF-16 text, and in which byte order: a byte-order
// mark, or text whose every other byte is NUL, as ASCII is in UTF-16.
const char* Utf16Order(std::string_view head) {
  if (head.starts_with("\xFF\xFE")) return "little-endian";
  if (head.starts_with("\xFE\xFF")) return "big-endian";
  const std::string_view part = head.substr(0, 4096);
  const size_t pairs = part.size() / 2;
  if (pairs < 2) return nullptr;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i + 1 < part.size(); i += 2) {
    even += part[i] == '\0';
    odd += part[i + 1] == '\0';
  }
  if (odd * 4 >= pairs * 3 && even * 8 < pairs) return "little-endian";
  if (even * 4 >= pairs * 3 && odd * 8 < pairs) return "big-endian";
  return nullptr;
}

// "an AREAS.BBS", as a finding names the form of kelvo-import's input.
std::string FormArticle(import::Form form) {
  switch (form) {
    case import::Form::kEchoList: return "an echo list";
    case import::Form::kHubReply: return "a hub's reply";
    case import::Form::kAreasBbs: return "an AREAS.BBS";
    case import::Form::kEchoArea: return "a tosser's EchoArea configuration";
  }
  return "an echo list";
}

bool HasLowerCase(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool ShapeChecks::NotControlFile() {
  const RunFile& f = r_.files()[r_.file];
  if (f.size <= 0) return false;
  std::string head;
  const int h = r_.disk().Open(f.name, OpenMode::kRead);
  if (h < 0) return false;
  head.resize(static_cast<size_t>(std::min<int64_t>(f.size, kHeadBytes)));
  const long got = r_.disk().Read(h, head.data(), static_cast<long>(head.size()));
  r_.disk().Close(h);
  if (got <= 0) return false;
  head.resize(static_cast<size_t>(got));
  Code code;
  std::string message;
  if (const char* order = Utf16Order(head)) {
    code = Code::kUtf16;
    message = std::string("file is UTF-16 text (") + order +
              "), which kelvo reads byte by byte: a NUL stands between its letters, so no line matches a "
              "keyword; save it as plain text in the board's code page";
  } else if (const auto what = import::NotText(head)) {
    code = Code::kBinaryFile;
    if (f.size % static_cast<int64_t>(sizeof(_area_r)) == 0 && head.starts_with(kAreaId)) {
      const int64_t n = f.size / static_cast<int64_t>(sizeof(_area_r));
      message = "file is an area data file as kelvo writes them (" + std::to_string(n) + (n == 1 ? " area" : " areas") +
                "), not a control file: kelvo-dump --ctl " + f.name + " writes its areas as control-file blocks";
    } else {
      message = "file is " + *what + ", not a control file";
    }
  } else {
    if (keyword_like_) return false;
    // A file read only in part ends at its last whole line.
    if (static_cast<int64_t>(head.size()) < f.size) head.resize(head.find_last_of("\r\n") + 1);
    const import::InputRead read = import::ReadInput(f.name, head);
    if (read.echoes.empty() || !read.problems.empty()) return false;
    // Echo tags are written in capitals; a text of words is no list.
    for (const import::EchoLine& e : read.echoes) {
      if (HasLowerCase(e.tag)) return false;
    }
    code = Code::kEchoList;
    const size_t n = read.echoes.size();
    message = "file is " + FormArticle(read.form) + " (" + std::to_string(n) + (n == 1 ? " echo" : " echoes") +
              (static_cast<int64_t>(head.size()) < f.size ? " in its first " + std::to_string(head.size()) + " bytes"
                                                          : std::string()) +
              "), not a control file: kelvo-import makes control-file blocks of it";
  }
  r_.DropFileFindingsFrom(first_finding_);
  r_.AddAt(Place{r_.file, 0}, 0, code, message);
  return true;
}

}  // namespace kelvo::check

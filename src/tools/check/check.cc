#include "tools/check/check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "compiler/access.h"
#include "compiler/driver.h"
#include "compiler/events.h"
#include "compiler/keywords.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "runtime/memfiles.h"
#include "tools/field_text.h"
#include "tools/nearest.h"
#include "tools/text.h"

namespace kelvo::check {

namespace {

// The output base name handed to the in-memory compile; nothing of it
// reaches the disk.
constexpr const char* kScratchOutput = "kelvo-check";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A line that begins with punctuation is a comment; letters, digits and
// bytes that do not show (a byte-order mark, say) begin a would-be keyword.
bool IsComment(char c) { return c > ' ' && c < 127 && !IsAlnum(c); }

// A text for a message, in single quotes, with tabs as \t and other bytes
// that would not show as \xNN.
std::string Quote(std::string_view s) {
  return Quoted(s, '\'', "", [](unsigned char c) { return c == '\t' ? std::string("\\t") : ByteEscape(c); });
}

std::string Hex32(int32_t v) { return HexWord(static_cast<uint32_t>(v), 8); }

// The privilege a value that begins with no privilege name gives, as the
// messages show it: "TWIT (-2)".
std::string NoNamePrivilege() { return PrivLabel(PrivFromKeyword(kTwit)); }

// Whether `word` is likely a slip for keyword `kw`: one edit away, two
// from a long keyword; `distance` tells how many.
bool NearMiss(std::string_view word, std::string_view kw, int& distance) {
  const size_t allowed = kw.size() >= 8 ? 2 : 1;
  // Most words are too long or too short to be near; they cost no more
  // (and a word that is compared is at most two letters longer than a
  // keyword, so the distance is reckoned on the stack).
  if (word.size() > kw.size() + allowed || word.size() + allowed < kw.size()) return false;
  distance = EditDistance(word, kw);
  return distance <= static_cast<int>(allowed);
}

// The area keyword (13 to 46) closest to the start of `text`, when one is
// near enough to be the one that was meant; 0 otherwise.
int Suggest(std::string_view text) {
  ShortString upper(text);
  CaseConvert(upper, true);
  std::vector<std::string_view> words;
  const std::string_view t = upper.View();
  for (size_t i = 0; i < t.size();) {
    while (i < t.size() && IsBlankOrTab(t[i])) ++i;
    size_t j = i;
    while (j < t.size() && !IsBlankOrTab(t[j])) ++j;
    if (j > i) words.push_back(t.substr(i, j - i));
    i = j;
  }
  int best = 0;
  int best_distance = 0;
  for (int k = kArea; k <= kKeywordCount; ++k) {
    const std::string_view kw = KeywordText(k);
    const size_t nwords = static_cast<size_t>(std::count(kw.begin(), kw.end(), ' ')) + 1;
    if (words.size() < nwords) continue;
    std::string candidate;
    for (size_t w = 0; w < nwords; ++w) {
      if (w > 0) candidate += ' ';
      candidate += words[w];
    }
    // The table cuts a few keywords short; the full words count.
    if (kw.size() == kLongestKeyword && candidate.size() > kLongestKeyword) candidate.resize(kLongestKeyword);
    int distance = 0;
    if (!NearMiss(candidate, kw, distance) || (best != 0 && distance >= best_distance)) continue;
    best = k;
    best_distance = distance;
  }
  return best;
}

// The privilege name closest to the letters `value` begins with, when one
// is near enough to be the one that was meant ("Nromal/A"); 0 otherwise.
int SuggestPrivilege(std::string_view value) {
  size_t end = 0;
  while (end < value.size() && ((value[end] >= 'A' && value[end] <= 'Z') || (value[end] >= 'a' && value[end] <= 'z'))) {
    ++end;
  }
  ShortString word(value.substr(0, end));
  CaseConvert(word, true);
  int best = 0;
  int best_distance = 0;
  for (int k = kTwit; k <= kHidden; ++k) {
    int distance = 0;
    if (!NearMiss(word.View(), KeywordText(k), distance) || (best != 0 && distance >= best_distance)) continue;
    best = k;
    best_distance = distance;
  }
  return best;
}

// "; did you mean NORMAL?" for an access value that begins with a near
// miss of a privilege name, else nothing.
std::string PrivilegeHint(std::string_view value) {
  const int k = SuggestPrivilege(value);
  return k != 0 ? "; did you mean " + std::string(KeywordText(k)) + "?" : "";
}

// Keywords whose value the parser ignores: letters glued to them or a tab
// after them change nothing.
bool ValueIgnored(int k) { return k == kEndArea || (k >= kAlias && k <= kAnonymous); }

// The host's files, read only as far as the check's budget allows: each
// byte of control text read and each finding kept is spent from it.  A read
// once all is spent fails, which ends the compile as any failed read does;
// a file that ends just there still ends normally.
class BudgetFiles : public HostFiles {
 public:
  BudgetFiles(HostFiles& host, int64_t limit) : host_(host), left_(limit) {}
  void Spend(int64_t n) { left_ -= n; }
  bool exhausted() const { return exhausted_; }

  int Open(const std::string& path, OpenMode mode) override { return host_.Open(path, mode); }
  long Read(int handle, void* buf, size_t n) override {
    if (left_ <= 0 || exhausted_) {
      char probe;
      const long got = host_.Read(handle, &probe, 1);
      if (got <= 0) return got;
      exhausted_ = true;
      return -EFBIG;
    }
    const long got = host_.Read(handle, buf, std::min(n, static_cast<size_t>(left_)));
    if (got > 0) left_ -= got;
    return got;
  }
  long Write(int handle, const void* buf, size_t n) override { return host_.Write(handle, buf, n); }
  int64_t Seek(int handle, int64_t pos) override { return host_.Seek(handle, pos); }
  int64_t Size(int handle) override { return host_.Size(handle); }
  int Close(int handle) override { return host_.Close(handle); }
  int Remove(const std::string& path) override { return host_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return host_.Rename(from, to); }

 private:
  HostFiles& host_;
  int64_t left_;
  bool exhausted_ = false;
};

// A byte count as a sysop reads it: whole GiB, MiB and KiB by name.
std::string SizeText(int64_t n) {
  constexpr std::pair<int64_t, const char*> kUnits[] = {{1 << 30, " GiB"}, {1 << 20, " MiB"}, {1 << 10, " KiB"}};
  for (const auto& [unit, name] : kUnits) {
    if (n >= unit && n % unit == 0) return std::to_string(n / unit) + name;
  }
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

struct RunFile {
  size_t arg_index;
  std::string name;
  int64_t size;
};

struct Place {
  size_t run_file = 0;
  int line = 0;
};

// What a line can set that a later line can change: a field of the record
// (by its place in the field table) or one override entry.
constexpr size_t kFieldCount = std::size(kAreaFields);
constexpr size_t kSlotCount = kFieldCount + 2 * kOverrides;

size_t OverrideSlot(bool file_side, int slot) {
  return kFieldCount + (file_side ? kOverrides : 0) + static_cast<size_t>(slot - 1);
}

// The override field of one side, as the field table has it.
const FieldInfo& OverrideField(bool file_side) {
  return *FieldAt(static_cast<int>(file_side ? offsetof(_area_r, fovr) : offsetof(_area_r, movr)));
}

// The name of slot `slot`: the field's, or "movr entry 3".
std::string SlotName(size_t slot) {
  if (slot < kFieldCount) return std::string(kAreaFields[slot].name);
  const size_t n = slot - kFieldCount;
  return std::string(OverrideField(n >= kOverrides).name) + " entry " + std::to_string(n % kOverrides + 1);
}

// The value in slot `slot` of `rec` as the views show it.
std::string SlotValue(const _area_r& rec, size_t slot) {
  const char* bytes = reinterpret_cast<const char*>(&rec);
  if (slot >= kFieldCount) {
    const size_t n = slot - kFieldCount;
    _override_r o;
    std::memcpy(&o, bytes + OverrideField(n >= kOverrides).offset + (n % kOverrides) * sizeof o, sizeof o);
    return "ch " + (o.ch == 0 ? std::string("none") : Quote(std::string(1, static_cast<char>(o.ch)))) + ", priv " +
           PrivLabel(o.priv) + ", lock " + LockLabel(static_cast<uint32_t>(o.lock));
  }
  const FieldInfo& f = kAreaFields[slot];
  const char* at = bytes + f.offset;
  auto number = [at]<class T>(T) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  switch (f.kind) {
    case FieldKind::kText: return Quote(Asc2Str(at, f.size).View());
    case FieldKind::kPriv: return PrivLabel(number(int16_t{}));
    case FieldKind::kLock: return LockLabel(number(uint32_t{}));
    case FieldKind::kType: return TypeLabel(number(uint16_t{}));
    case FieldKind::kInteger: return std::to_string(number(int16_t{}));
    case FieldKind::kWord: return std::to_string(number(uint16_t{}));
    default: return Quote(std::string_view(at, static_cast<size_t>(f.size)));
  }
}

// Where a slot of an area was last set: in which block (counted over the
// run from 1; 0 for never) and at which line.
struct SetAt {
  uint32_t block = 0;
  Place where;
};

struct AreaSeen {
  std::string name;
  Place where;
  // The run file its last block was opened in, and the line of the first
  // block there.
  size_t open_file = 0;
  int open_line = 0;
  std::vector<SetAt> set;  // kSlotCount, once a line sets anything
};

// Listens to the parser and turns what it does into findings.
class Checker : public ParseEvents {
 public:
  Checker(const std::vector<RunFile>& files, const Runtime& rt, BudgetFiles& disk, std::vector<Finding>& out)
      : files_(files), rt_(rt), disk_(disk), out_(out) {}

  bool too_many_areas() const { return too_many_; }
  // The distinct areas the compile has made.
  size_t areas() const { return areas_.size() - (too_many_ ? 1 : 0); }

  // The run has ended: a block still open ends with it.
  void Finish() { EndBlock(); }
  // The run file that was being read last.
  size_t current_file() const { return file_; }

  // A file that fails to open or read is reported from the run's failure.
  void OnFileStart(std::string_view /*file*/, bool /*opened*/) override {
    file_ = started_++;
    line_ = Line{};
    lone_cr_count_ = 0;
    lone_cr_first_ = 0;
    file_gives_ = false;
    file_has_nul_ = false;
  }

  void OnLine(int line_number, std::string_view raw, const LineInfo& info) override {
    // The line's texts keep their room from line to line.
    line_.number = line_number;
    line_.raw.assign(raw);
    line_.info = info;
    line_.keyword = 0;
    line_.value.clear();
    line_.outside = false;
    line_.lead = 0;
    stored_.clear();
    override_slot_ = 0;
    if (raw.find('\0') != std::string_view::npos) file_has_nul_ = true;
    if (info.dropped > 0) {
      Add(ShortString::kLimit + 1, "long-line",
          "line is " + std::to_string(ShortString::kLimit + info.dropped) + " bytes long: the " +
              std::to_string(info.dropped) + " bytes past 255 are ignored");
    }
    if (info.end == LineInfo::End::kCr) {
      if (lone_cr_count_++ == 0) lone_cr_first_ = line_number;
    }
  }

  void OnKeyword(uint8_t keyword, std::string_view value) override {
    line_.keyword = keyword;
    line_.value.assign(value);
    const std::string& r = line_.raw;
    size_t lead = 0;
    while (lead < r.size() && r[lead] == ' ') ++lead;
    line_.lead = lead;
    const std::string_view t = std::string_view(r).substr(lead);
    if (keyword == kNoKeyword) {
      Unmatched(lead, t);
      return;
    }
    if (keyword < kArea) {
      Add(Col(lead), "privilege-line",
          "line begins with the privilege name " + std::string(KeywordText(keyword)) + " and does nothing");
      return;
    }
    if (keyword > kEndArea && !block_open_) {
      line_.outside = true;
      Add(Col(lead), "outside-block",
          std::string(KeywordText(keyword)) + " line outside any area block reaches no record");
      return;
    }
    if (keyword > kEndArea) file_gives_ = true;
    const std::string_view kw = KeywordText(keyword);
    if (t.size() > kw.size() && t[kw.size()] != ' ' && !ValueIgnored(keyword)) {
      const size_t at = lead + kw.size();
      if (t[kw.size()] == '\t') {
        Add(Col(at), "tab-after-keyword",
            "a tab after " + std::string(kw) + " stays at the start of its value " + Quote(line_.value));
      } else {
        size_t end = kw.size();
        while (end < t.size() && !IsBlankOrTab(t[end])) ++end;
        Add(Col(at), "glued-keyword",
            Quote(t.substr(0, end)) + " is read as " + std::string(kw) + " with the value " + Quote(line_.value));
      }
    }
    if ((keyword == kMsgOverride || keyword == kFileOverride) && line_.value.find(' ') == std::string::npos) {
      Add(ValueCol(), "override-no-blank",
          std::string(kw) + " value " + Quote(line_.value) +
              " has no blank after a command letter: the override names no command");
    }
  }

  void OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block) override {
    EndBlock();
    ++block_serial_;
    file_gives_ = true;
    const Place here{file_, line_.number};
    if (closed_open_block) {
      Add(Col(line_.lead), "area-in-block",
          "AREA line inside the open block of area " + Quote(block_name_) + " (" + Where(block_place_) +
              "): that block is closed here");
    }
    const AreaKey key = MakeAreaKey(name);
    if (existed) {
      // Names that differ only in trailing blanks and still merge are the
      // same area to the sysop too.
      AreaSeen& first = areas_[key];
      ShortString a(name), b(first.name);
      TrimTrailing(a);
      TrimTrailing(b);
      if (a != b) {
        // What the block replaces is known at its end.
        merge_at_ = out_.size();
        Add(ValueCol(), "key-merge",
            "area " + Quote(name.View()) + " merges with area " + Quote(first.name) + " (" + Where(first.where) +
                "): only the first 10 characters of a name tell areas apart");
      } else if (first.open_file == file_) {
        Add(ValueCol(), "repeated-area",
            "area " + Quote(name.View()) + " is opened again in this file (first at line " +
                std::to_string(first.open_line) + "): both blocks fill one record");
      }
      if (first.open_file != file_) {
        first.open_file = file_;
        first.open_line = line_.number;
      }
      area_ = &first;
    } else {
      AreaSeen& seen = areas_[key];
      seen = AreaSeen{name.Str(), here, file_, line_.number, {}};
      area_ = &seen;
      ShortString trimmed(name);
      TrimTrailing(trimmed);
      auto& same = by_trimmed_[MakeAreaKey(trimmed)];
      for (const AreaKey& other : same) {
        if (other == key) continue;
        const AreaSeen& o = areas_[other];
        Add(ValueCol(), "trailing-blank-name",
            "area " + Quote(name.View()) + " and area " + Quote(o.name) + " (" + Where(o.where) +
                ") differ only in trailing blanks: they are two areas");
        break;
      }
      same.insert(key);
    }
    block_open_ = true;
    block_name_ = name.Str();
    block_place_ = here;
  }

  void OnAreaClose(bool was_open) override {
    if (!was_open) Add(Col(line_.lead), "end-without-area", "END AREA with no open area block is ignored");
    if (was_open) {
      file_gives_ = true;
      EndBlock();
    }
    block_open_ = false;
  }

  void OnTextStored(int field_offset, std::string_view text, int lost) override {
    if (line_.outside) return;
    if (line_.keyword > kEndArea) stored_.push_back(field_offset);
    if (lost <= 0) return;
    const FieldInfo* field = FieldAt(field_offset);
    const std::string field_name = field != nullptr ? std::string(field->name) : "?";
    const int kept = static_cast<int>(text.size()) - lost;
    const int column = static_cast<int>(line_.raw.size() - text.size()) + 1 + kept;
    const std::string what =
        line_.keyword == kArea ? "area name" : std::string(KeywordText(line_.keyword)) + " value";
    Add(column, "truncated",
        what + " is cut to " + std::to_string(kept) + " characters in field " + field_name + ": " +
            std::to_string(lost) + (lost == 1 ? " character" : " characters") + " lost");
  }

  void OnOverride(bool file_side, int slot, bool ignored) override {
    if (line_.outside) return;
    if (!ignored) override_slot_ = OverrideSlot(file_side, slot) + 1;
    if (!ignored) return;
    Add(Col(line_.lead), "override-overflow",
        std::string(file_side ? "FILEOVERRIDE" : "MSGOVERRIDE") + " line beyond the " +
            std::to_string(kOverrides) + "th of this block is ignored: an area holds " +
            std::to_string(kOverrides) + " on each side");
  }

  void OnAccess(uint8_t keyword, std::string_view value, std::string_view locks, int16_t priv,
                int32_t lock) override {
    if (line_.outside) return;
    const std::string kw(KeywordText(keyword));
    const int value_col = static_cast<int>(line_.raw.size() - value.size()) + 1;
    const int locks_col = static_cast<int>(line_.raw.size() - locks.size()) + 1;
    if (locks.size() == value.size()) {
      // Nothing was matched: the whole value is read as lock characters.
      if (value.empty()) {
        Add(value_col, "no-privilege", kw + " gives no privilege name: the privilege is " + NoNamePrivilege());
      } else {
        Add(value_col, "no-privilege",
            kw + " value " + Quote(value) +
                " begins with no privilege name: the privilege is " + NoNamePrivilege() +
                " and its letters and digits become the lock mask " + Hex32(lock) + " (locks " +
                LockLabel(static_cast<uint32_t>(lock)) + ")" + PrivilegeHint(value));
      }
      return;
    }
    // Every privilege the compile gives comes from a keyword.
    const int k = *PrivKeyword(priv);
    const std::string_view name = KeywordText(k);
    if (k > kHidden) {
      Add(value_col, "no-privilege",
          kw + " value begins with the keyword " + std::string(name) +
              ", not a privilege name: the privilege number is " + std::to_string(priv));
      return;
    }
    const std::string_view v = value;
    if (name.size() < v.size() && IsAlnum(v[name.size()])) {
      size_t end = name.size();
      while (end < v.size() && IsAlnum(v[end])) ++end;
      Add(value_col + static_cast<int>(name.size()), "glued-keyword",
          Quote(v.substr(0, end)) + " is read as the privilege name " + std::string(name) + " followed by locks " +
              Quote(v.substr(name.size(), end - name.size())));
    }
    CheckLocks(locks, locks_col, lock);
  }

  void OnNumber(uint8_t keyword, const ShortString& text, int32_t value, int error_pos) override {
    if (line_.outside) return;
    const std::string kw(KeywordText(keyword));
    if (keyword == kOrigin) {
      if (text.Empty()) {
        ShortString whole(line_.value);
        int err = 0;
        Val(whole, err);
        if (!whole.Empty() && err == 0) {
          Add(ValueCol(), "origin-no-text",
              "ORIGIN value " + Quote(line_.value) +
                  " has no blank: it is stored as the origin text and the address number is 0");
        }
      } else if (error_pos != 0) {
        Add(ValueCol(), "origin-not-number",
            "ORIGIN's first word " + Quote(text.View()) +
                " is not a number: the address number is 0 and the word is dropped from the origin text");
      } else if (value < INT16_MIN || value > INT16_MAX) {
        Add(ValueCol(), "bad-number",
            "ORIGIN number " + std::to_string(value) + " does not fit in 16 bits: " +
                std::to_string(static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu)) + " is stored");
      }
      return;
    }
    if (error_pos != 0) {
      Add(ValueCol(), "bad-number",
          text.Empty() ? kw + " has no number: 0 is stored"
                       : kw + " value " + Quote(text.View()) + " is not a number: 0 is stored");
    } else if (value < 0 || value > UINT16_MAX) {
      Add(ValueCol(), "bad-number",
          kw + " value " + std::to_string(value) + " does not fit in 16 bits: " +
              std::to_string(static_cast<uint32_t>(value) & 0xFFFFu) + " is stored");
    }
  }

  // The fields the line set, against what earlier blocks of the area set.
  void OnLineDone(const _area_r& rec) override {
    if (line_.keyword > kEndArea && !line_.outside && area_ != nullptr) {
      for (const int offset : stored_) {
        if (const FieldInfo* f = FieldAt(offset)) Compare(static_cast<size_t>(f - kAreaFields), rec);
      }
      for (size_t i = 0; i < kFieldCount; ++i) {
        const FieldInfo& f = kAreaFields[i];
        // The texts were told as stored; overrides go by their entry.
        const bool number = f.kind != FieldKind::kText && f.kind != FieldKind::kOverrides;
        if (number && f.keyword == line_.keyword) Compare(i, rec);
      }
      if (override_slot_ != 0) Compare(override_slot_ - 1, rec);
    }
    std::memcpy(&before_, &rec, sizeof before_);
  }

  void OnTooManyAreas(const ShortString& name) override {
    too_many_ = true;
    Add(ValueCol(), Severity::kError, "too-many-areas",
        "area " + Quote(name.View()) + " would be area " + std::to_string(kMaxAreas + 1) + ": the index holds " +
            std::to_string(kMaxAreas) + ", so the compile stops here and nothing after this line is read");
  }

  void OnFileEnd(std::string_view /*file*/, bool block_open) override {
    // After a failed file operation the reader stops early: where it
    // stopped says nothing about the file.
    if (rt_.io_status() != 0) return;
    if (!file_gives_) {
      const std::string why = files_[file_].size == 0 ? "file is empty: it gives no area"
                              : file_has_nul_   ? "file holds NUL bytes, as binary files do, and gives no area"
                                                : "file gives no area: no line in it opens an area or adds to one";
      AddAt(Place{file_, 0}, 0, Severity::kWarning, "no-area", why);
    }
    if (lone_cr_count_ > 0) {
      const Place first{file_, lone_cr_first_};
      AddAt(first, 0, Severity::kWarning, "lone-cr",
            std::to_string(lone_cr_count_) + (lone_cr_count_ == 1 ? " line ends" : " lines end") +
                " in CR without LF: the compiler ends a line there, most editors do not");
    }
    CheckCtrlZ();
    if (block_open) {
      const bool last = file_ + 1 >= files_.size();
      const int at_line = std::max(line_.number, 1);
      std::string msg = "the block of area " + Quote(block_name_) + " (" + Where(block_place_) +
                        ") is still open at the end of the file: ";
      msg += last ? "it is closed after the last file" : "it goes on in " + files_[file_ + 1].name;
      AddAt(Place{file_, at_line}, 1, Severity::kWarning, "open-at-eof", msg);
    }
  }

 private:
  struct Line {
    int number = 0;
    std::string raw;
    LineInfo info;
    uint8_t keyword = 0;
    std::string value;
    bool outside = false;
    size_t lead = 0;  // blanks before the keyword
  };

  // Column of byte `index` (0-based) of the raw line.
  int Col(size_t index) const { return static_cast<int>(index) + 1; }
  // Column where the line's value starts (the value is a tail of the line).
  int ValueCol() const { return static_cast<int>(line_.raw.size() - line_.value.size()) + 1; }

  std::string Where(const Place& p) const {
    if (p.run_file == file_) return "line " + std::to_string(p.line);
    return files_[p.run_file].name + ":" + std::to_string(p.line);
  }

  void Add(int column, const std::string& code, const std::string& message) {
    Add(column, Severity::kWarning, code, message);
  }
  void Add(int column, Severity sev, const std::string& code, const std::string& message) {
    AddAt(Place{file_, line_.number}, column, sev, code, message);
  }
  void AddAt(const Place& p, int column, Severity sev, const std::string& code, const std::string& message) {
    Finding f;
    f.file_index = files_[p.run_file].arg_index;
    f.file = files_[p.run_file].name;
    f.line = p.line;
    f.column = p.line == 0 ? 0 : std::max(column, 1);
    f.severity = sev;
    f.code = code;
    f.message = message;
    disk_.Spend(static_cast<int64_t>(sizeof f + f.file.size() + f.code.size() + f.message.size()));
    out_.push_back(std::move(f));
  }

  // Slot `slot` was set by the current line: a different value from the one
  // a line of an earlier block set is overwritten.
  void Compare(size_t slot, const _area_r& rec) {
    if (area_->set.empty()) area_->set.resize(kSlotCount);
    SetAt& s = area_->set[slot];
    if (s.block != 0 && s.block != block_serial_) {
      const std::string was = SlotValue(before_, slot);
      const std::string now = SlotValue(rec, slot);
      if (was != now) {
        Add(ValueCol(), "overwritten",
            std::string(KeywordText(line_.keyword)) + " overwrites field " + SlotName(slot) + " of area " +
                Quote(area_->name) + ": " + was + " (set at " + files_[s.where.run_file].name + ":" +
                std::to_string(s.where.line) + ") becomes " + now);
        if (merge_at_ != kNone) replaced_.insert(slot);
      }
    }
    s = SetAt{block_serial_, Place{file_, line_.number}};
  }

  // A block ends: a key-merge finding for it says what it replaced.
  void EndBlock() {
    if (merge_at_ == kNone) return;
    std::string& msg = out_[merge_at_].message;
    if (replaced_.empty()) {
      msg += "; this block replaces none of the first name's fields";
    } else {
      msg += "; this block replaces the first name's ";
      size_t n = 0;
      for (const size_t slot : replaced_) {
        msg += (n == 0 ? "" : n + 1 == replaced_.size() ? " and " : ", ") + SlotName(slot);
        ++n;
      }
    }
    merge_at_ = kNone;
    replaced_.clear();
  }

  // A line that begins with no keyword: a tab in front, a keyword written
  // with odd spacing, or a word that is no keyword.  Empty lines and lines
  // that begin with anything but a letter or a digit are comments.
  void Unmatched(size_t lead, std::string_view t) {
    if (t.empty()) return;
    if (t[0] == '\t') {
      size_t i = 0;
      while (i < t.size() && IsBlankOrTab(t[i])) ++i;
      if (i == t.size() || IsComment(t[i])) return;
      ShortString rest(t.substr(i));
      const uint8_t k = CheckKeyword(rest);
      std::string msg = "line indented with a tab is skipped";
      if (k >= kArea) msg += ": its " + std::string(KeywordText(k)) + " is not applied";
      Add(Col(lead), "tab-indent", msg);
      return;
    }
    if (IsComment(t[0])) return;
    // The line read with every run of blanks and tabs as one blank.
    std::string collapsed;
    for (size_t i = 0; i < t.size();) {
      if (IsBlankOrTab(t[i])) {
        collapsed += ' ';
        while (i < t.size() && IsBlankOrTab(t[i])) ++i;
      } else {
        collapsed += t[i++];
      }
    }
    ShortString c(collapsed);
    if (const uint8_t k = CheckKeyword(c); k != kNoKeyword) {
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
      Add(Col(lead + odd), "keyword-spacing",
          std::string(kw) + " needs exactly one blank between its words: written with two blanks or a tab, "
                            "the line matches no keyword and is skipped");
      return;
    }
    size_t end = 0;
    while (end < t.size() && !IsBlankOrTab(t[end])) ++end;
    std::string msg = "unknown keyword " + Quote(t.substr(0, end)) + ": the line is skipped";
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (t.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      msg += "; a UTF-8 byte-order mark stands before the keyword";
    } else if (const int k = Suggest(t)) {
      msg += "; did you mean " + std::string(KeywordText(k)) + "?";
    }
    Add(Col(lead), "unknown-keyword", msg);
  }

  void CheckLocks(std::string_view locks, int col, int32_t mask) {
    std::array<int, 32> first{};
    first.fill(-1);
    std::string dead;
    int dead_col = 0;
    bool repeated = false;
    for (int i = 0; i < static_cast<int>(locks.size()); ++i) {
      const char ch = locks[static_cast<size_t>(i)];
      if (ch == ' ' || ch == '/') continue;
      const int pos = LockPosition(ch);
      if (pos < 0) {
        if (dead.empty()) dead_col = col + i;
        if (dead.find(ch) == std::string::npos) dead += ch;
        continue;
      }
      if (first[pos] < 0) {
        first[pos] = i;
        continue;
      }
      if (repeated) continue;
      repeated = true;
      const char earlier = UpCase(locks[static_cast<size_t>(first[pos])]);
      const char now = UpCase(ch);
      const std::string counts_as = LockLetters(uint32_t{1} << pos);
      std::string msg = "lock " + Quote(std::string(1, now));
      msg += earlier == now ? " is given twice" : " counts as " + Quote(counts_as) + ", which is given already";
      msg += ": lock values add, so the mask is " + Hex32(mask) + " (locks " + LockLabel(static_cast<uint32_t>(mask)) +
             ")";
      Add(col + i, "repeated-lock-letter", msg);
    }
    if (!dead.empty()) {
      std::string list;
      for (const char ch : dead) list += (list.empty() ? "" : ", ") + Quote(std::string(1, ch));
      Add(dead_col, "dead-lock-char",
          std::string(dead.size() == 1 ? "lock character " : "lock characters ") + list +
              (dead.size() == 1 ? " counts" : " count") + " nothing: only 1 to 8 and A to Z are locks");
    }
  }

  // A Ctrl-Z ends the file for the compiler; report it when text follows.
  void CheckCtrlZ() {
    const RunFile& f = files_[file_];
    int64_t end = 0;
    int line = 1;
    int column = 1;
    if (line_.number > 0) {
      const int64_t stop = line_.info.offset + static_cast<int64_t>(line_.raw.size()) + line_.info.dropped;
      switch (line_.info.end) {
        case LineInfo::End::kCr:
        case LineInfo::End::kLf: end = stop + 1; break;
        case LineInfo::End::kCrLf: end = stop + 2; break;
        case LineInfo::End::kCtrlZ:
        case LineInfo::End::kEndOfData: end = stop; break;
      }
      if (line_.info.end == LineInfo::End::kCtrlZ) {
        line = line_.number;
        column = static_cast<int>(line_.raw.size() + line_.info.dropped) + 1;
      } else {
        line = line_.number + 1;
      }
    }
    if (end >= f.size) return;
    // The bytes the compiler never reads: is there more than padding?
    const int h = disk_.Open(f.name, OpenMode::kRead);
    if (h < 0) return;
    int64_t text = 0;
    char first = 0;
    if (disk_.Seek(h, end) == end && disk_.Read(h, &first, 1) == 1 && first == kCtrlZ) {
      char buf[4096];
      for (long n; (n = disk_.Read(h, buf, sizeof buf)) > 0;) {
        for (long i = 0; i < n; ++i) {
          const char c = buf[i];
          if (c != kCtrlZ && c != '\r' && c != '\n' && !IsBlankOrTab(c)) ++text;
        }
      }
    }
    disk_.Close(h);
    if (text == 0) return;
    AddAt(Place{file_, line}, column, Severity::kWarning, "ctrl-z",
          "Ctrl-Z ends the file here: the " + std::to_string(f.size - end - 1) + " bytes after it are ignored");
  }

  const std::vector<RunFile>& files_;
  const Runtime& rt_;
  BudgetFiles& disk_;
  std::vector<Finding>& out_;

  size_t started_ = 0;
  size_t file_ = 0;
  Line line_;
  int lone_cr_count_ = 0;
  int lone_cr_first_ = 0;

  bool file_gives_ = false;  // an area is opened, closed or filled in the file
  bool file_has_nul_ = false;

  bool block_open_ = false;
  std::string block_name_;
  Place block_place_;
  uint32_t block_serial_ = 0;
  AreaSeen* area_ = nullptr;  // the area of the block last opened
  _area_r before_{};          // the record as the line before left it
  std::vector<int> stored_;   // text fields the line set
  size_t override_slot_ = 0;  // override slot the line set, plus 1; 0 for none
  static constexpr size_t kNone = SIZE_MAX;
  size_t merge_at_ = kNone;   // the open block's key-merge finding
  std::set<size_t> replaced_; // the slots that block replaced
  std::map<AreaKey, AreaSeen> areas_;
  std::map<AreaKey, std::set<AreaKey>> by_trimmed_;
  bool too_many_ = false;
};

const char* Label(Severity s, bool werror) { return s == Severity::kError || werror ? "error" : "warning"; }


constexpr const char* kUsage =
    "usage: kelvo-check [--json] [--werror] [--disable CODE[,CODE...]] FILE...\n"
    "Reads the control files as the compiler would (same order, same reader and parser) and reports\n"
    "every line it would silently skip, cut, merge or misread.\n"
    "  --json     print the findings as a JSON array\n"
    "  --werror   report warnings as errors\n"
    "  --disable CODE[,CODE...]\n"
    "             leave out the warnings with these codes (the code stands in [] after each)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 nothing found, 1 findings, 2 usage or I/O errors.\n";

constexpr FindingCode kFindingCodes[] = {
    {"unknown-keyword", Severity::kWarning},      {"privilege-line", Severity::kWarning},
    {"tab-indent", Severity::kWarning},           {"keyword-spacing", Severity::kWarning},
    {"glued-keyword", Severity::kWarning},        {"tab-after-keyword", Severity::kWarning},
    {"lone-cr", Severity::kWarning},              {"ctrl-z", Severity::kWarning},
    {"long-line", Severity::kWarning},            {"truncated", Severity::kWarning},
    {"key-merge", Severity::kWarning},            {"overwritten", Severity::kWarning},
    {"repeated-area", Severity::kWarning},        {"trailing-blank-name", Severity::kWarning},
    {"no-privilege", Severity::kWarning},         {"dead-lock-char", Severity::kWarning},
    {"repeated-lock-letter", Severity::kWarning}, {"bad-number", Severity::kWarning},
    {"origin-not-number", Severity::kWarning},    {"origin-no-text", Severity::kWarning},
    {"override-overflow", Severity::kWarning},    {"override-no-blank", Severity::kWarning},
    {"area-in-block", Severity::kWarning},        {"end-without-area", Severity::kWarning},
    {"outside-block", Severity::kWarning},        {"open-at-eof", Severity::kWarning},
    {"no-area", Severity::kWarning},              {"too-many-areas", Severity::kError},
    {"cannot-open", Severity::kError},            {"cannot-read", Severity::kError},
};

// Reads the codes of a --disable value into `disabled`; on a fault gives
// the message for it.
std::string ParseDisable(std::string_view list, std::set<std::string>& disabled) {
  for (size_t at = 0;;) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string code(list.substr(at, comma - at));
    const auto known = std::find_if(std::begin(kFindingCodes), std::end(kFindingCodes),
                                    [&](const FindingCode& c) { return c.code == code; });
    if (code.empty()) return "--disable needs a code between its commas";
    if (known == std::end(kFindingCodes)) return "unknown finding code '" + code + "' for --disable";
    if (known->severity == Severity::kError) return "'" + code + "' is an error and cannot be disabled";
    disabled.insert(code);
    if (comma == list.size()) return "";
    at = comma + 1;
  }
}

}  // namespace

std::span<const FindingCode> FindingCodes() { return kFindingCodes; }

CheckResult CheckFiles(const std::vector<std::string>& files, HostFiles& host, int64_t hold_limit) {
  CheckResult result;
  result.files = files.size();
  BudgetFiles disk(host, hold_limit);
  std::vector<RunFile> run;
  // A control file that cannot be opened would end the compile; it is
  // reported, and the others are checked as one compile of them.
  for (size_t i = 0; i < files.size(); ++i) {
    const int h = disk.Open(files[i], OpenMode::kRead);
    if (h < 0) {
      result.findings.push_back(Finding{i, files[i], 0, 0, Severity::kError, "cannot-open",
                                        "cannot open: " + std::string(std::strerror(-h))});
      result.io_error = true;
      continue;
    }
    const int64_t size = disk.Size(h);
    disk.Close(h);
    run.push_back(RunFile{i, files[i], size < 0 ? 0 : size});
  }
  if (!run.empty()) {
    MemFiles memory(&disk);
    StringSink console;
    StringSink report;
    Runtime rt(memory, console, report, false);
    Checker checker(run, rt, disk, result.findings);
    std::vector<std::string> args;
    for (const RunFile& f : run) args.push_back(f.name);
    args.push_back(kScratchOutput);
    const int status = RunKelvo(args, rt, &checker);
    checker.Finish();
    result.areas = checker.areas();
    // A control file failed while it was read, or there was more to hold
    // than a check holds.
    const FailureNote& note = rt.first_failure();
    size_t at = checker.current_file();
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i].name == note.file) at = i;
    }
    auto fail = [&](const char* code, const std::string& message) {
      result.findings.push_back(Finding{run[at].arg_index, run[at].name, 0, 0, Severity::kError, code, message});
      result.io_error = true;
    };
    if (disk.exhausted()) {
      fail("cannot-read", "cannot read further: a check holds at most " + SizeText(hold_limit) +
                              " in all, of control text and findings, and stops here");
    } else if (status != 0 && !checker.too_many_areas()) {
      fail(note.op == FileOp::kOpen ? "cannot-open" : "cannot-read",
           std::string(note.op == FileOp::kOpen ? "cannot open: " : "cannot read: ") +
               (note.set ? note.reason : std::string("failed")) +
               " (the compile fails here: nothing after it is read)");
    }
  }
  std::stable_sort(result.findings.begin(), result.findings.end(), [](const Finding& a, const Finding& b) {
    if (a.file_index != b.file_index) return a.file_index < b.file_index;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  return result;
}

std::string FormatText(const CheckResult& result, bool werror) {
  std::string text;
  size_t warnings = 0;
  size_t errors = 0;
  for (const Finding& f : result.findings) {
    text += f.file + ":";
    if (f.line > 0) text += std::to_string(f.line) + ":" + std::to_string(f.column) + ":";
    text += std::string(" ") + Label(f.severity, werror) + ": " + f.message + " [" + f.code + "]\n";
    (f.severity == Severity::kError || werror ? errors : warnings) += 1;
  }
  text += std::to_string(result.files) + (result.files == 1 ? " file" : " files") + " checked: " +
          std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") + std::to_string(errors) +
          (errors == 1 ? " error\n" : " errors\n");
  return text;
}

std::string FormatJson(const CheckResult& result, bool werror) {
  std::string j = "[";
  for (size_t i = 0; i < result.findings.size(); ++i) {
    const Finding& f = result.findings[i];
    j += i == 0 ? "\n" : ",\n";
    j += "  {\"file\": " + JsonString(f.file) + ", \"line\": " + std::to_string(f.line) +
         ", \"column\": " + std::to_string(f.column) + ", \"severity\": \"" + Label(f.severity, werror) +
         "\", \"code\": " + JsonString(f.code) + ", \"message\": " + JsonString(f.message) + "}";
  }
  j += result.findings.empty() ? "]\n" : "\n]\n";
  return j;
}

int RunCheckTool(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  bool json = false;
  bool werror = false;
  bool options = true;
  std::vector<std::string> files;
  std::set<std::string> disabled;
  constexpr std::string_view kDisable = "--disable";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == kDisable || a.starts_with(std::string(kDisable) + "="))) {
      if (a == kDisable && i + 1 == args.size()) {
        err.Put(std::string("kelvo-check: --disable needs a list of finding codes\n") + kUsage);
        return 2;
      }
      const std::string list = a == kDisable ? args[++i] : a.substr(kDisable.size() + 1);
      if (const std::string fault = ParseDisable(list, disabled); !fault.empty()) {
        err.Put("kelvo-check: " + fault + "\n" + kUsage);
        return 2;
      }
    } else if (options && a == "--") {
      options = false;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && a == "--werror") {
      werror = true;
    } else if (options && (a == "--help" || a == "-h")) {
      out.Put(kUsage);
      return 0;
    } else if (options && a == "--version") {
      out.Put(std::string("kelvo-check ") + KELVO_VERSION + "\n");
      return 0;
    } else if (options && a == "--list-codes") {
      // Not in the help: the codes --disable takes, one a line, for the
      // bash completion to offer.
      for (const FindingCode& c : kFindingCodes) {
        if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
      }
      return 0;
    } else if (options && a.size() > 1 && a[0] == '-') {
      err.Put("kelvo-check: unknown option '" + a + "'\n" + kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err.Put(std::string("kelvo-check: no control file given\n") + kUsage);
    return 2;
  }
  CheckResult result = CheckFiles(files, disk);
  std::erase_if(result.findings, [&](const Finding& f) { return disabled.count(f.code) != 0; });
  out.Put(json ? FormatJson(result, werror) : FormatText(result, werror));
  if (result.io_error) return 2;
  return result.findings.empty() ? 0 : 1;
}

}  // namespace kelvo::check

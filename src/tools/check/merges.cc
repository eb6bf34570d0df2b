#include "tools/check/merges.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "routines/routines.h"
#include "runtime/grow.h"
#include "tools/check/first_equal.h"
#include "tools/field_text.h"
#include "tools/text.h"

namespace kelvo::check {

namespace {

constexpr size_t kFieldCount = std::size(kAreaFields);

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

// The value in slot `slot` of `rec`, in the views' terms.
std::string SlotValue(const _area_r& rec, size_t slot) {
  if (slot >= kFieldCount) {
    const size_t n = slot - kFieldCount;
    _override_r o;
    std::memcpy(&o, FieldBytes(rec, OverrideField(n >= kOverrides)).data() + (n % kOverrides) * sizeof o, sizeof o);
    return OverrideText(o, FieldStyle::kMessage);
  }
  return FieldText(rec, kAreaFields[slot], FieldStyle::kMessage);
}

}  // namespace

MergeTracker::TextRef MergeTracker::AddText(std::string_view text) {
  const TextRef t{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
  if (texts_.size() + text.size() > texts_.capacity()) {
    ReserveInTwoSteps(texts_, texts_.size() + text.size(), size_t{4} << 10, kMostTexts);
  }
  texts_.append(text);
  return t;
}

MergeTracker::SetAt* MergeTracker::FindSet(const AreaSeen& seen, size_t slot) {
  if ((seen.set_mask >> slot & 1) == 0) return nullptr;
  for (uint32_t at = seen.first_set; at != kNoSet; at = sets_[at].next()) {
    if (sets_[at].slot() == slot) return &sets_[at];
  }
  return nullptr;
}

void MergeTracker::OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block) {
  EndBlock();
  block_mask_ = 0;
  reopened_ = existed;
  if (closed_open_block) TellAreaInBlock();
  const AreaKey key = MakeAreaKey(name);
  if (const uint16_t found = existed ? by_key_.Find(key) : 0; found != 0) {
    ReopenArea(areas_[found - 1], name);
  } else {
    AddArea(name, key);
  }
}

void MergeTracker::TellAreaInBlock() {
  r_.Add(r_.Col(r_.line.lead), Code::kAreaInBlock,
         "AREA line inside the open block of area " + Quote(r_.block.name.View(), QuoteStyle::kSingleTab) + " (" +
             r_.Where(r_.block.place) + "): that block is closed here");
  // A block opened in an earlier file may have been meant to go on into
  // this one: only the sysop knows.
  if (r_.block.place.run_file == r_.file) EndBlockLine(r_.last_content_line);
}

void MergeTracker::ReopenArea(AreaSeen& first, const ShortString& name) {
  // Names that differ only in trailing blanks and still merge are the
  // same area to the sysop too.
  ShortString a(name), b(Text(first.name));
  TrimTrailing(a);
  TrimTrailing(b);
  if (a != b) {
    // What the block replaces is known at its end.
    merge_at_ = r_.count();
    r_.Add(r_.ValueCol(), Code::kKeyMerge,
           "area " + Quote(name.View(), QuoteStyle::kSingleTab) + " merges with area " +
               Quote(Text(first.name), QuoteStyle::kSingleTab) + " (" + r_.Where(first.where) +
               "): only the first 10 characters of a name tell areas apart");
  } else if (first.open_file == r_.file) {
    r_.Add(r_.ValueCol(), Code::kRepeatedArea,
           "area " + Quote(name.View(), QuoteStyle::kSingleTab) + " is opened again in this file (first at line " +
               std::to_string(first.open_line) + "): both blocks fill one record");
  }
  if (first.open_file != r_.file) {
    first.open_file = static_cast<uint32_t>(r_.file);
    first.open_line = r_.line.number;
  }
  area_ = &first;
}

void MergeTracker::AddArea(const ShortString& name, const AreaKey& key) {
  // Room for the areas a run can have, as address space: the areas stay
  // where they are, and only what they fill is touched.  (area_ is
  // pointed at the new area below, past the one growth.)
  ReserveInTwoSteps(areas_, areas_.size() + 1, 64, size_t{kMaxAreas} + 1);
  AreaSeen& seen = areas_.emplace_back();
  seen.name = AddText(name.View());
  seen.key = key;
  seen.where = Place{r_.file, r_.line.number};
  seen.open_file = static_cast<uint32_t>(r_.file);
  seen.open_line = r_.line.number;
  const size_t serial = areas_.size();
  // The area past the index's limit stops the run: nothing looks for it.
  if (serial <= kMaxAreas) by_key_.Add(key, static_cast<uint16_t>(serial));
  const std::string_view raw = r_.line.raw;
  size_t end = raw.size();
  while (end > r_.line.lead + KeywordText(kArea).size() && raw[end - 1] == ' ') --end;
  seen.trail_at = static_cast<uint32_t>(end);
  seen.trail = static_cast<uint32_t>(raw.size() - end);
  area_ = &seen;
  CheckTrailingBlanks(name, key, seen, serial);
  CheckBeforeNul(name, key, serial);
}

void MergeTracker::CheckTrailingBlanks(const ShortString& name, const AreaKey& key, const AreaSeen& seen,
                                       size_t serial) {
  ShortString trimmed(name);
  TrimTrailing(trimmed);
  const AreaKey trimmed_key = MakeAreaKey(trimmed);
  if (const uint16_t group = by_trimmed_.Find(trimmed_key); group != 0) {
    // The finding names the area of least key among those that are one
    // with it.
    uint32_t& least = least_of_trimmed_[group];
    const AreaSeen& o = areas_[least - 1];
    r_.Add(r_.ValueCol(), Code::kTrailingBlankName,
           "area " + Quote(name.View(), QuoteStyle::kSingleTab) + " and area " +
               Quote(Text(o.name), QuoteStyle::kSingleTab) + " (" + r_.Where(o.where) +
               ") differ only in trailing blanks: they are two areas");
    TrimName(o);
    TrimName(seen);
    if (key < o.key) least = static_cast<uint32_t>(serial);
  } else if (serial <= kMaxAreas) {
    least_of_trimmed_.push_back(static_cast<uint32_t>(serial));
    by_trimmed_.Add(trimmed_key, static_cast<uint16_t>(least_of_trimmed_.size() - 1));
  }
}

namespace {

// The key up to its first NUL, NULs after it: the key the board reads,
// which compares keys as texts that end at a NUL.
AreaKey KeyBeforeNul(const AreaKey& key) {
  AreaKey cut{};
  const void* nul = std::memchr(key.data(), 0, kKeySize);
  const size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - key.data()) : kKeySize;
  std::memcpy(cut.data(), key.data(), n);
  return cut;
}

}  // namespace

void MergeTracker::CheckBeforeNul(const ShortString& name, const AreaKey& key, size_t serial) {
  // A name with a NUL is one to the board with every name that is the same
  // up to it; the compiler, which compares whole keys, keeps them apart.
  const AreaKey cut = KeyBeforeNul(key);
  const bool after_nul = cut != key;
  // A key with nothing after a NUL meets only the keys that have something
  // there, which most runs have none of.
  if (!after_nul && first_before_nul_.size() == 1) return;
  uint32_t first = 0;  // the earlier area of the board's key
  if (const uint16_t group = by_before_nul_.Find(cut); group != 0) {
    first = first_before_nul_[group];
  } else if (after_nul) {
    // An area whose key is the board's key itself (as a name that ends at
    // the NUL has it), or none.
    first = by_key_.Find(cut);
    if (serial <= kMaxAreas) {
      first_before_nul_.push_back(first != 0 ? first : static_cast<uint32_t>(serial));
      by_before_nul_.Add(cut, static_cast<uint16_t>(first_before_nul_.size() - 1));
    }
  }
  if (first == 0) return;
  const AreaSeen& o = areas_[first - 1];
  r_.Add(r_.ValueCol(), Code::kSameBeforeNul,
         "area " + Quote(name.View(), QuoteStyle::kSingleTab) + " and area " +
             Quote(Text(o.name), QuoteStyle::kSingleTab) + " (" + r_.Where(o.where) +
             ") differ only after a NUL byte: they are two areas, which the board, reading a name up to its NUL, "
             "takes for one area " +
             Quote(std::string_view(cut.data(), strnlen(cut.data(), kKeySize)), QuoteStyle::kSingleTab));
}

void MergeTracker::OnAreaClose(bool was_open) {
  if (was_open) {
    EndBlock();
  } else {
    r_.Add(r_.Col(r_.line.lead), Code::kEndWithoutArea, "END AREA with no open area block is ignored");
  }
}

// The fields the line set, against what earlier blocks of the area set.
namespace {

// The slot of the field at byte `offset` of a record (kFieldCount for
// none): FieldAt's answer, found once for every offset.  Why: each text a
// line stores asks, and the search of each was 3.8M of kelvo-check's 230M
// instructions at 10000 areas (callgrind).
size_t FieldSlotAt(int offset) {
  static const auto kByOffset = [] {
    std::array<uint8_t, kRecordSize> by{};
    for (int at = 0; at < kRecordSize; ++at) {
      const FieldInfo* f = FieldAt(at);
      by[static_cast<size_t>(at)] = static_cast<uint8_t>(f != nullptr ? f - kAreaFields : kFieldCount);
    }
    return by;
  }();
  return offset >= 0 && offset < kRecordSize ? kByOffset[static_cast<size_t>(offset)] : kFieldCount;
}

// The fields other than texts and overrides that a line of `keyword` sets
// (the texts are told as stored; overrides go by their entry), looked up
// once for each keyword rather than on every line.
const std::vector<size_t>& NumberFieldsOf(uint8_t keyword) {
  static const auto kByKeyword = [] {
    std::array<std::vector<size_t>, 256> by;
    for (size_t i = 0; i < kFieldCount; ++i) {
      const FieldInfo& f = kAreaFields[i];
      if (f.kind != FieldKind::kText && f.kind != FieldKind::kOverrides) by[f.keyword].push_back(i);
    }
    return by;
  }();
  return kByKeyword[keyword];
}

}  // namespace

void MergeTracker::OnLineDone(const _area_r& rec) {
  if (r_.line.keyword > kEndArea && !r_.line.outside && area_ != nullptr) {
    for (const int offset : stored_) {
      if (const size_t slot = FieldSlotAt(offset); slot < kFieldCount) RecordWhereSet(slot, rec);
    }
    for (const size_t i : NumberFieldsOf(r_.line.keyword)) RecordWhereSet(i, rec);
    if (override_slot_ != 0) RecordWhereSet(override_slot_ - 1, rec);
    RecordSides(rec);
  }
  if (reopened_ && r_.line.keyword == kArea) std::memcpy(&earlier_, &rec, sizeof earlier_);
}

void MergeTracker::OnFileEnd(bool block_open) {
  if (block_open) {
    const bool last = r_.file + 1 >= r_.files().size();
    const int at_line = std::max(r_.line.number, 1);
    std::string msg = "the block of area " + Quote(r_.block.name.View(), QuoteStyle::kSingleTab) + " (" +
                      r_.Where(r_.block.place) + ") is still open at the end of the file: ";
    msg += last ? "it is closed after the last file" : "it goes on in " + r_.files()[r_.file + 1].name;
    r_.AddAt(Place{r_.file, at_line}, 1, Code::kOpenAtEof, msg);
    // A block that goes on in the next file may be meant to.
    if (last && r_.block.place.run_file == r_.file) {
      EndBlockLine(r_.line.content ? r_.line.number : r_.last_content_line);
    }
  }
}

void MergeTracker::TrimName(const AreaSeen& seen) {
  if (seen.trail == 0) return;
  r_.Edit(r_.EditAt(seen.where, LineEdit::Kind::kText, seen.trail_at, seen.trail, ""));
}

std::string MergeTracker::EndAreaLine() const {
  const std::string indent = r_.block.indent.Str();
  if (!r_.end_area_spelling.empty()) return indent + r_.end_area_spelling;
  const std::string_view w = r_.block.word.View();
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!w.empty() && std::all_of(w.begin(), w.end(), lower)) return indent + "end area";
  if (!w.empty() && !lower(w[0]) && std::all_of(w.begin() + 1, w.end(), lower)) return indent + "End Area";
  return indent + "END AREA";
}

void MergeTracker::EndBlockLine(int after_line) {
  r_.Edit(r_.EditAt(Place{r_.file, after_line}, LineEdit::Kind::kLineAfter, 0, 0, EndAreaLine()));
}

// Slot `slot` was set by the current line: a different value from the one
// a line of an earlier block set is overwritten.
void MergeTracker::RecordWhereSet(size_t slot, const _area_r& rec) {
  const uint64_t bit = uint64_t{1} << slot;
  SetAt* s = FindSet(*area_, slot);
  if (s != nullptr && (block_mask_ & bit) == 0) TellOverwritten(slot, rec, *s);
  if (s == nullptr) {
    if (sets_.size() == sets_.capacity()) {
      ReserveInTwoSteps(sets_, sets_.size() + 1, size_t{4} << 10, kSlotCount * (size_t{kMaxAreas} + 1));
    }
    s = &sets_.emplace_back();
    s->slot_next = static_cast<uint32_t>(slot) << kNextBits | area_->first_set;
    area_->first_set = static_cast<uint32_t>(sets_.size() - 1);
    area_->set_mask |= bit;
  }
  s->line = static_cast<uint32_t>(r_.line.number);
  s->run_file = static_cast<uint32_t>(r_.file);
  block_mask_ |= bit;
}

void MergeTracker::TellOverwritten(size_t slot, const _area_r& rec, const SetAt& s) {
  const std::string was = SlotValue(earlier_, slot);
  const std::string now = SlotValue(rec, slot);
  if (was == now) return;
  // Put in place piece by piece in room made once (a run of sums made
  // the message anew at each step that outgrew it).
  std::string m;
  m.reserve(96 + was.size() + now.size());
  m += KeywordText(r_.line.keyword);
  m += " overwrites field ";
  m += SlotName(slot);
  m += " of area ";
  m += Quote(Text(area_->name), QuoteStyle::kSingleTab);
  m += ": ";
  m += was;
  m += " (set at ";
  m += r_.files()[s.run_file].name;
  m += ':';
  m += std::to_string(s.line);
  m += ") becomes ";
  m += now;
  r_.Add(r_.ValueCol(), Code::kOverwritten, std::move(m));
  if (merge_at_ != kNone) replaced_.insert(slot);
}

// A block ends: a key-merge finding for it says what it replaced.
void MergeTracker::EndBlock() {
  if (merge_at_ == kNone) return;
  std::string& msg = r_.message(merge_at_);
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

}  // namespace kelvo::check

namespace kelvo::check {

namespace {

// The text of a record's text field, up to its NUL.
template <size_t N>
std::string_view StoredText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

}  // namespace

void MergeTracker::RecordSides(const _area_r& rec) {
  const uint8_t k = r_.line.keyword;
  AreaSeen& a = *area_;
  const auto block = [&] { return BlockAt{r_.block.place, r_.block.indent.Length() + 1}; };
  if (k >= kConference && k <= kAnonymous && a.msg_block.where.line == 0) a.msg_block = block();
  if (k >= kDownload && k <= kUpload && a.file_block.where.line == 0) a.file_block = block();
  const auto here = [&](std::string_view text) {
    return TextAt{AddText(text), Place{r_.file, r_.line.number}, r_.ValueCol()};
  };
  switch (k) {
    case kConference:
    case kEchomail:
    case kLocal:
    case kMatrix: a.msgpath = here(StoredText(rec.msgpath)); break;
    case kMsgName: a.msgname = here(StoredText(rec.msgname)); break;
    case kDownload: a.filepath = here(StoredText(rec.filepath)); break;
    case kMsgAccess: a.msg_access = true; break;
    default: break;
  }
  a.msgpriv = rec.msgpriv;
}

std::string MergeTracker::WhereFrom(const Place& from, const Place& p) const {
  if (p.run_file == from.run_file) return "line " + std::to_string(p.line);
  return r_.files()[p.run_file].name + ":" + std::to_string(p.line);
}

void MergeTracker::CheckAreas() {
  CheckShared(&AreaSeen::msgpath, Code::kSharedBase, "the message base path", "both areas write into one message base");
  CheckShared(&AreaSeen::msgname, Code::kSharedTag, "the echo tag (MSGNAME)",
              "the tosser takes both areas for one echo");
  const int16_t hidden = PrivFromKeyword(kHidden);
  for (const AreaSeen& a : areas_) {
    const auto area = [&] { return "area " + Quote(Text(a.name), QuoteStyle::kSingleTab); };
    if (const BlockAt& b = a.msg_block; b.where.line != 0) {
      if (a.msgpath.text.size == 0) {
        r_.AddAt(b.where, b.column, Code::kNoBase,
                 area() + " is a message area with no message base path: " +
                     (a.msgpath.where.line == 0
                          ? std::string("no LOCAL, ECHOMAIL, CONFERENCE or MATRIX line gives it one")
                          : "the line that gives it (" + WhereFrom(b.where, a.msgpath.where) + ") is empty"));
      }
      if (!a.msg_access && a.msgpriv == hidden) {
        r_.AddAt(b.where, b.column, Code::kHiddenArea,
                 area() + " has no MSGACCESS line: it keeps the privilege " + PrivLabel(hidden) +
                     " a new area starts with, above " + PrivLabel(PrivFromKeyword(kSysop)) +
                     ", so users will not see it");
      }
    }
    if (const BlockAt& b = a.file_block; b.where.line != 0 && a.filepath.text.size == 0) {
      r_.AddAt(b.where, b.column, Code::kNoDownload,
               area() + " is a file area with no download path: " +
                   (a.filepath.where.line == 0
                        ? std::string("no DOWNLOAD line gives it one")
                        : "its DOWNLOAD line (" + WhereFrom(b.where, a.filepath.where) + ") is empty"));
    }
  }
}

void MergeTracker::CheckShared(TextAt AreaSeen::*field, Code code, const std::string& what,
                               const std::string& outcome) {
  // An area with no message base writes nowhere, whatever its tag.
  std::vector<const AreaSeen*> set;
  size_t text_bytes = 0;
  for (const AreaSeen& a : areas_) {
    if ((a.*field).text.size == 0 || a.msgpath.text.size == 0) continue;
    set.push_back(&a);
    text_bytes += (a.*field).text.size;
  }
  // Each text's key, all in one buffer made before any view of it is taken.
  std::string keys(text_bytes, '\0');
  std::vector<std::string_view> views;
  views.reserve(set.size());
  for (size_t at = 0; const AreaSeen* a : set) {
    const size_t n = WriteSameKey(keys.data() + at, Text((a->*field).text));
    views.emplace_back(keys.data() + at, n);
    at += (a->*field).text.size;
  }
  // Of the areas with one key, the one whose text was set first (no two
  // areas' texts are set on one line) is named at each of the others,
  // which get the finding at the line that set theirs.  The findings are
  // put in order with the others, by place.
  const std::vector<uint32_t> group = FirstEqual(views);
  const auto place = [&](uint32_t i) {
    const Spot& w = (set[i]->*field).where;
    return std::pair(w.run_file, w.line);
  };
  std::vector<uint32_t> earliest(group);
  for (uint32_t i = 0; i < set.size(); ++i) {
    uint32_t& e = earliest[group[i]];
    if (place(i) < place(e)) e = i;
  }
  for (uint32_t i = 0; i < set.size(); ++i) {
    const uint32_t e = earliest[group[i]];
    if (e == i) continue;
    const AreaSeen* a = set[i];
    const TextAt& t = a->*field;
    const AreaSeen& o = *set[e];
    const TextAt& ot = o.*field;
    r_.AddAt(t.where, t.column, code,
             "area " + Quote(Text(a->name), QuoteStyle::kSingleTab) + " has " + what + " of area " +
                 Quote(Text(o.name), QuoteStyle::kSingleTab) + " (" + WhereFrom(t.where, ot.where) +
                 (Text(ot.text) == Text(t.text) ? "" : ", written " + Quote(Text(ot.text), QuoteStyle::kSingleTab)) +
                 "): " + outcome);
  }
}

}  // namespace kelvo::check

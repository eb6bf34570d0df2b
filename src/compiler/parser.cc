#include "compiler/parser.h"

#include <algorithm>
#include <cstring>

#include "compiler/access.h"
#include "compiler/keyword_match.h"
#include "compiler/keywords.h"

namespace kelvo {

namespace {

constexpr Location kAtIndexFull{0x0003, 0x0211};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The hook when one was given, else nullptr.  Why: the steps taken for
// every line and every text told the quiet hook too (three calls a line,
// and the line's facts gathered for them), 3.5 M of the 70.9 M user-space
// instructions of a 10000-area compile (callgrind); they ask this first.
ParseEvents* Listener(const CompileState& st) { return st.listened() ? st.events : nullptr; }

// Stores `value` in the text field at `field` of `n` bytes, telling the
// hook how much was cut.
void StoreText(CompileState& st, std::string_view value, char* field, int n) {
  Str2Asc(value, field, n);
  if (ParseEvents* hook = Listener(st)) {
    const int length = static_cast<int>(value.size());
    const int lost = length > n - 1 ? length - (n - 1) : 0;
    hook->OnTextStored(static_cast<int>(field - reinterpret_cast<char*>(&st.AreaDat)), value, lost);
  }
}

// A line from the reader has set bytes behind it for the keyword matcher's
// look at its head and for a short move of its value.
static_assert(TextFile::kSlack >= kKeywordHead && TextFile::kSlack >= kShortMove);
// So has every tail of an upper-cased copy, for the keyword matcher; and a
// line's value has what the copy reads behind it.
static_assert(UpperCopy::kSlackOf >= kKeywordHead && TextFile::kSlack >= 8);

// Copies a line's value into `copy`, for the steps that change it.
void Take(ShortString& copy, std::string_view value) {
  // The value has the line's slack behind it; `copy` holds 255 bytes.
  const size_t room = std::min(value.size() + TextFile::kSlack, size_t{ShortString::kLimit});
  MoveShort(copy.MutableData(), value.data(), value.size(), room);
  copy.SetLength(static_cast<int>(value.size()));
}

// Converts `text` for a number field, keeping the low 16 bits.
uint16_t Number(CompileState& st, uint8_t keyword, const ShortString& text) {
  int error_pos = 0;
  const int32_t v = Val(text, error_pos);
  st.events->OnNumber(keyword, text, v, error_pos);
  return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

void NewArea(CompileState& st, const ShortString& name, const AreaKey& key) {
  if (st.hiNdx >= kMaxAreas) {
    st.events->OnTooManyAreas(name);
    st.TellFailure(st.Import.name() + ":" + std::to_string(st.line_number) + ": too many areas: the index holds " +
                   std::to_string(kMaxAreas));
    st.rt.RunError(kMemoryExhausted, kAtIndexFull);
  }
  ++st.hiNdx;
  st.CurNdx = st.hiNdx;
  st.datfile.Seek(st.datfile.FileSize());
  _andx& entry = st.entries.emplace_back();
  std::memset(&entry, 0, sizeof entry);
  entry.offset = static_cast<int32_t>(st.datfile.FilePos());
  st.Ndx.push_back(&entry);  // slot CurNdx
  st.by_key.Add(key, st.CurNdx);

  _area_r& rec = st.AreaDat;
  std::memcpy(rec.id, kAreaId.data(), sizeof rec.id);
  rec.struct_len = kRecordSize;
  StoreText(st, name.View(), rec.name, sizeof rec.name);
  std::memcpy(entry.name, rec.name, kKeySize);
  rec.areano[0] = rec.name[1];
  rec.areano[1] = rec.name[0];
  rec.msgpriv = kHiddenPriv;
  rec.filepriv = kHiddenPriv;
  rec.msgtype = 1;
}

// Where the steps that change a value work: `copy` for the ShortString
// helpers, `upper` for an upper-cased value.
struct Scratch {
  ShortString copy;
  UpperCopy upper;
};

void OpenBlock(CompileState& st, std::string_view value, Scratch& scratch) {
  const bool was_open = st.block_open;
  if (was_open) CloseBlock(st);
  st.spinner.Flicker(st.rt);
  st.movrSlot = 1;
  st.fovrSlot = 1;
  // The name is the value upper-cased; blanks inside it and at its end stay.
  ShortString& name = scratch.copy;
  name = scratch.upper.Of(value);
  std::memset(&st.AreaDat, 0, sizeof st.AreaDat);
  const AreaKey key = MakeAreaKey(name);
  const uint16_t found = st.by_key.Find(key);
  const bool existed = found != 0;
  st.events->OnAreaOpen(name, existed, was_open);
  if (existed) {
    st.CurNdx = found;
    const int32_t offset = st.Ndx[st.CurNdx]->offset;
    st.datfile.Seek(offset);
    st.datfile.BlockRead(&st.AreaDat, sizeof st.AreaDat);
    st.datfile.Seek(offset);
  } else {
    NewArea(st, name, key);
  }
  st.block_open = true;
}

// An access value: the privilege name it begins with, as PrivLevel reads
// it, and then the lock characters.  The name's cut takes the blanks after
// it, so the locks begin with none.  The keyword matcher reads the value's
// head: it lies in the line read, or in the parser's upper-cased copy.
struct Access {
  int16_t priv;
  int32_t lock;
};
Access AccessValue(CompileState& st, uint8_t keyword, std::string_view value) {
  std::string_view locks = value;
  const int16_t p = PrivFromKeyword(MatchKeyword(locks));
  const int32_t l = BitSetting(locks);
  st.events->OnAccess(keyword, value, locks, p, l);
  return {p, l};
}

// The override value's steps work on views of its upper-cased copy.
void OverrideLine(CompileState& st, std::string_view value, UpperCopy& upper, bool file_side) {
  uint8_t& slot = file_side ? st.fovrSlot : st.movrSlot;
  const bool ignored = slot > kOverrides;
  st.events->OnOverride(file_side, slot, ignored);
  if (ignored) return;
  _override_r& entry = (file_side ? st.AreaDat.fovr : st.AreaDat.movr)[slot - 1];
  value = upper.Of(value);
  // The override's character begins the word before the first blank; with
  // no blank there is none, and the whole value is the access value.
  const std::string_view first_word = FwordOf(value, ' ');
  entry.ch = first_word.empty() ? '\0' : first_word[0];
  value = TrimLeadingOf(value);
  // The record's fields are packed: they take values, not references.
  const Access a = AccessValue(st, file_side ? kFileOverride : kMsgOverride, value);
  entry.priv = a.priv;
  entry.lock = a.lock;
  ++slot;
}

void OriginLine(CompileState& st, std::string_view value) {
  const std::string_view first = FwordOf(value, ' ');
  value = TrimLeadingOf(value);
  st.AreaDat.origin_aka = static_cast<int16_t>(Number(st, kOrigin, first));
  StoreText(st, value, st.AreaDat.origin, sizeof st.AreaDat.origin);
}

uint16_t NumberLine(CompileState& st, uint8_t keyword, ShortString& value) {
  TrimAll(value);
  return Number(st, keyword, value);
}

// A message-path line: the attribute its keyword adds, then the path.
void PathLine(CompileState& st, uint8_t keyword, std::string_view value) {
  if (const auto bits = AttributeValue(keyword)) Mtype(st.AreaDat, *bits);
  StoreText(st, value, st.AreaDat.msgpath, sizeof st.AreaDat.msgpath);
}

// The steps that change the value work on a copy of it; the others read it
// where it lies.
void Act(CompileState& st, uint8_t keyword, std::string_view value, Scratch& scratch) {
  ShortString& copy = scratch.copy;
  _area_r& r = st.AreaDat;
  switch (keyword) {
    case kArea: OpenBlock(st, value, scratch); break;
    case kEndArea:
      st.events->OnAreaClose(st.block_open);
      if (st.block_open) CloseBlock(st);
      break;
    case kConference:
    case kEchomail:
    case kLocal:
    case kMatrix: PathLine(st, keyword, value); break;
    case kFileAccess:
    case kMsgAccess: {
      const Access a = AccessValue(st, keyword, value);
      if (keyword == kMsgAccess) {
        r.msgpriv = a.priv;
        r.msglock = a.lock;
      } else {
        r.filepriv = a.priv;
        r.filelock = a.lock;
      }
      break;
    }
    case kMsgBarricade: StoreText(st, value, r.msgbar, sizeof r.msgbar); break;
    case kMsgInfo: StoreText(st, value, r.msginfo, sizeof r.msginfo); break;
    case kMsgMenuName: StoreText(st, value, r.msgmenuname, sizeof r.msgmenuname); break;
    case kMsgName: StoreText(st, value, r.msgname, sizeof r.msgname); break;
    case kFileOverride:
    case kMsgOverride: OverrideLine(st, value, scratch.upper, keyword == kFileOverride); break;
    case kOrigin: OriginLine(st, value); break;
    case kRenumDays:
    case kRenumMax: {
      Take(copy, value);
      const uint16_t number = NumberLine(st, keyword, copy);
      if (keyword == kRenumDays) r.killbyage = number;
      else r.killbynum = number;
      break;
    }
    case kType: r.msgtype = (!value.empty() && value[0] == '*') ? 1 : 2; break;
    case kDownload: StoreText(st, value, r.filepath, sizeof r.filepath); break;
    case kFileBarricade: StoreText(st, value, r.filebar, sizeof r.filebar); break;
    case kFileInfo: StoreText(st, value, r.fileinfo, sizeof r.fileinfo); break;
    case kFileList: StoreText(st, value, r.filesbbs, sizeof r.filesbbs); break;
    case kFileMenuName: StoreText(st, value, r.filemenuname, sizeof r.filemenuname); break;
    case kUpload: StoreText(st, value, r.uppath, sizeof r.uppath); break;
    default:
      // The attribute keywords; the privilege names, "PRIVATE AND PUB",
      // "PUBLIC AND PRIV" and lines with no keyword do nothing.
      if (const auto bits = AttributeValue(keyword)) Mtype(r, *bits);
      break;
  }
}

}  // namespace

void CloseBlock(CompileState& st) {
  st.datfile.BlockWrite(&st.AreaDat, sizeof st.AreaDat);
  st.block_open = false;
}

void ParseLine(CompileState& st) {
  Scratch scratch;
  std::memset(scratch.copy.MutableData(), 0, ShortString::kLimit);  // every byte set
  std::string_view line;
  LineInfo info;
  ParseEvents* const hook = Listener(st);
  st.line_number = 0;
  while (st.Import.ReadLine(line, hook != nullptr ? &info : nullptr)) {
    ++st.line_number;
    // A Windows editor saving as UTF-8 puts a byte-order mark before the
    // first line; read as part of it, the first AREA line would match no
    // keyword and its area would be lost.
    if (st.line_number == 1 && line.starts_with(kByteOrderMark)) {
      line.remove_prefix(kByteOrderMark.size());
      if (hook != nullptr) {
        info.offset += static_cast<int64_t>(kByteOrderMark.size());
        hook->OnByteOrderMark();
      }
    }
    if (hook != nullptr) hook->OnLine(st.line_number, line, info);
    // Trim the leading blanks; match the keyword, which goes with the blanks
    // after it; act on what is left, the value.
    std::string_view value = line;
    value.remove_prefix(static_cast<size_t>(LeadingBlanks(line.data(), static_cast<int>(line.size()))));
    const uint8_t keyword = MatchKeyword(value);
    if (hook != nullptr) hook->OnKeyword(keyword, value);
    Act(st, keyword, value, scratch);
    if (hook != nullptr) hook->OnLineDone(st.AreaDat);
  }
}

}  // namespace kelvo

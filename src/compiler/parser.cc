#include "compiler/parser.h"

#include <algorithm>
#include <cstring>

#include "compiler/access.h"
#include "compiler/keyword_match.h"
#include "compiler/keywords.h"

namespace kelvo {

namespace {

constexpr Location kAtIndexFull{0x0003, 0x0211};

// Stores `value` in the text field at `field` of `n` bytes, telling the
// hook how much was cut.
void StoreText(CompileState& st, std::string_view value, char* field, int n) {
  Str2Asc(value, field, n);
  const int length = static_cast<int>(value.size());
  const int lost = length > n - 1 ? length - (n - 1) : 0;
  st.events->OnTextStored(static_cast<int>(field - reinterpret_cast<char*>(&st.AreaDat)), value, lost);
}

// A line's value, where it lies: `readable` bytes from its start may be
// read, every one of them set.
struct Value {
  std::string_view text;
  int readable;
};

// Puts the value into `line`, for the steps that change it in place; the
// line's buffer stays set throughout.
void Take(ShortString& line, const Value& value) {
  const size_t n = value.text.size();
  if (value.text.data() == line.Data()) return;  // the value is the line already
  // A short value is copied as a fixed 64 bytes when they may be read.
  if (n <= 64 && value.readable >= 64) std::memcpy(line.MutableData(), value.text.data(), 64);
  else std::memcpy(line.MutableData(), value.text.data(), n);
  line.SetLength(static_cast<int>(n));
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
    st.rt.Notice("kelvo: " + st.Import.name() + ":" + std::to_string(st.line_number) +
                 ": too many areas: the index holds " + std::to_string(kMaxAreas));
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
  std::memcpy(rec.id, "ADAT", 4);
  rec.struct_len = kRecordSize;
  StoreText(st, name.View(), rec.name, sizeof rec.name);
  std::memcpy(entry.name, rec.name, kKeySize);
  rec.areano[0] = rec.name[1];
  rec.areano[1] = rec.name[0];
  rec.msgpriv = kHiddenPriv;
  rec.filepriv = kHiddenPriv;
  rec.msgtype = 1;
}

void OpenBlock(CompileState& st, ShortString& name) {
  const bool was_open = st.block_open;
  if (was_open) CloseBlock(st);
  st.spinner.Flicker(st.rt);
  st.movrSlot = 1;
  st.fovrSlot = 1;
  CaseConvert(name, true);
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
// it, so the locks begin with none.
struct Access {
  int16_t priv;
  int32_t lock;
};
Access AccessValue(CompileState& st, uint8_t keyword, const Value& value) {
  const char* text = value.text.data();
  const int n = static_cast<int>(value.text.size());
  int cut = 0;
  const int16_t p = PrivFromKeyword(MatchKeywordIn(text, n, value.readable, cut));
  const std::string_view locks(text + cut, static_cast<size_t>(n - cut));
  const int32_t l = BitSetting(locks);
  st.events->OnAccess(keyword, std::string_view(text, static_cast<size_t>(n)), locks, p, l);
  return {p, l};
}

void OverrideLine(CompileState& st, ShortString& value, bool file_side) {
  uint8_t& slot = file_side ? st.fovrSlot : st.movrSlot;
  const bool ignored = slot > kOverrides;
  st.events->OnOverride(file_side, slot, ignored);
  if (ignored) return;
  _override_r& entry = (file_side ? st.AreaDat.fovr : st.AreaDat.movr)[slot - 1];
  CaseConvert(value, true);
  // The override's character is the word before the first blank (Fword);
  // with no blank there is none, and the whole value is the access value.
  const char* text = value.Data();
  const int n = value.Length();
  const void* blank = std::memchr(text, ' ', static_cast<size_t>(n));
  int start = 0;
  entry.ch = 0;
  if (blank != nullptr && blank != text) {
    entry.ch = text[0];
    start = static_cast<int>(static_cast<const char*>(blank) - text);
  }
  start += LeadingBlanks(text + start, n - start);
  const Value access{std::string_view(text + start, static_cast<size_t>(n - start)), ShortString::kLimit - start};
  // The record's fields are packed: they take values, not references.
  const Access a = AccessValue(st, file_side ? kFileOverride : kMsgOverride, access);
  entry.priv = a.priv;
  entry.lock = a.lock;
  ++slot;
}

void OriginLine(CompileState& st, ShortString& value) {
  const ShortString first = Fword(value, ' ');
  TrimLeading(value);
  st.AreaDat.origin_aka = static_cast<int16_t>(Number(st, kOrigin, first));
  StoreText(st, value.View(), st.AreaDat.origin, sizeof st.AreaDat.origin);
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

// The steps that change the value work on `line`, which may hold it
// already; the others read it where it lies.
void Act(CompileState& st, uint8_t keyword, const Value& value, ShortString& line) {
  _area_r& r = st.AreaDat;
  const std::string_view v = value.text;
  switch (keyword) {
    case kArea:
      Take(line, value);
      OpenBlock(st, line);
      break;
    case kEndArea:
      st.events->OnAreaClose(st.block_open);
      if (st.block_open) CloseBlock(st);
      break;
    case kConference:
    case kEchomail:
    case kLocal:
    case kMatrix: PathLine(st, keyword, v); break;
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
    case kMsgBarricade: StoreText(st, v, r.msgbar, sizeof r.msgbar); break;
    case kMsgInfo: StoreText(st, v, r.msginfo, sizeof r.msginfo); break;
    case kMsgMenuName: StoreText(st, v, r.msgmenuname, sizeof r.msgmenuname); break;
    case kMsgName: StoreText(st, v, r.msgname, sizeof r.msgname); break;
    case kFileOverride:
    case kMsgOverride:
      Take(line, value);
      OverrideLine(st, line, keyword == kFileOverride);
      break;
    case kOrigin:
      Take(line, value);
      OriginLine(st, line);
      break;
    case kRenumDays:
    case kRenumMax: {
      Take(line, value);
      const uint16_t number = NumberLine(st, keyword, line);
      if (keyword == kRenumDays) r.killbyage = number;
      else r.killbynum = number;
      break;
    }
    case kType: r.msgtype = (!v.empty() && v[0] == '*') ? 1 : 2; break;
    case kDownload: StoreText(st, v, r.filepath, sizeof r.filepath); break;
    case kFileBarricade: StoreText(st, v, r.filebar, sizeof r.filebar); break;
    case kFileInfo: StoreText(st, v, r.fileinfo, sizeof r.fileinfo); break;
    case kFileList: StoreText(st, v, r.filesbbs, sizeof r.filesbbs); break;
    case kFileMenuName: StoreText(st, v, r.filemenuname, sizeof r.filemenuname); break;
    case kUpload: StoreText(st, v, r.uppath, sizeof r.uppath); break;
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
  ShortString line;
  // Every byte of the line's buffer is set, so that the keyword search may
  // read the head of a short line in one piece.
  std::memset(line.MutableData(), 0, ShortString::kLimit);
  LineInfo info;
  st.line_number = 0;
  for (;;) {
    // Most lines are read where they lie in the reader's buffer, and their
    // values are read there too; the others are read into `line` and the
    // keyword is cut from there.  A line read in place is never at the end
    // of the text, so only the others need the end-of-text test.
    std::string_view raw;
    const bool in_place = st.Import.ReadLnInPlace(raw, &info);
    if (!in_place) {
      if (st.Import.Eof()) break;
      st.Import.ReadLn(line, &info);
      raw = line.View();
    }
    ++st.line_number;
    st.events->OnLine(st.line_number, raw, info);
    // The leading blanks, the keyword as written and the blanks after it go
    // in one cut: what TrimLeading and then CheckKeyword leave.
    const int n = static_cast<int>(raw.size());
    const int readable = in_place ? static_cast<int>(TextFile::kReadAhead) : ShortString::kLimit;
    const int lead = LeadingBlanks(raw.data(), n);
    int cut = 0;
    const uint8_t keyword = MatchKeywordIn(raw.data() + lead, n - lead, readable - lead, cut);
    Value value{raw.substr(static_cast<size_t>(lead + cut)), readable - lead - cut};
    if (!in_place) {
      Delete(line, 1, lead + cut);
      value = Value{line.View(), ShortString::kLimit};
    }
    st.events->OnKeyword(keyword, value.text);
    Act(st, keyword, value, line);
    st.events->OnLineDone(st.AreaDat);
  }
}

}  // namespace kelvo

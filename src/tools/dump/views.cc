// The table, the detailed view of one area and the JSON view.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "routines/routines.h"
#include "tools/dump/dump.h"
#include "tools/dump/json_memo.h"
#include "tools/json_writer.h"
#include "tools/text.h"

namespace kelvo::dump {

namespace {

// The message type's cell in the table: its base, "?" for a value that
// stands for none.
const char* TypeCell(unsigned t) { return TypeName(t) != nullptr ? TypeName(t) : "?"; }

// The columns `s` takes on a terminal: one a character, the bytes that go
// on a UTF-8 character not counted.
size_t Columns(std::string_view s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `columns` characters of `s`.
std::string_view FirstColumns(std::string_view s, size_t columns) {
  size_t at = 0;
  for (size_t seen = 0; at < s.size(); ++at) {
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == columns) break;
  }
  return s.substr(0, at);
}

// Bytes for a table cell: printable ASCII as it stands, and on a terminal
// that shows UTF-8 (`utf8`) each byte above 127 as the character code page
// 437 gives it; every other byte (a TAB, another control byte, DEL, or one
// above 126 where the terminal is not known to show UTF-8) as '?', and
// `marked` set when one was.
std::string Plain(std::string_view bytes, bool utf8, bool& marked) {
  std::string s;
  s.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      s += ch;
    } else if (c >= 128 && utf8) {
      AppendUtf8(s, Cp437Char(c));
    } else {
      s += '?';
      marked = true;
    }
  }
  return s;
}

// `s` cut or filled to `width` columns; a cut is marked with "~".
std::string Cell(std::string s, size_t width) {
  const size_t columns = Columns(s);
  if (columns > width) return std::string(FirstColumns(s, width - 1)) + "~";
  s.append(width - columns, ' ');
  return s;
}

// Unlike Cell this never cuts: text as wide as `width` or wider comes back whole, and testing that
// first keeps the subtraction from wrapping below zero.
std::string RightCell(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Short codes for the attribute keywords in the table, explained under it.
// The legend names each attribute whole: the keyword as the compiler matches
// it, or, where that is cut to 15 characters, the name a sysop writes.
struct AttribCode {
  int keyword;
  char code;
  // Empty means that KeywordText already gives the full name; WholeName tests for this.
  std::string_view whole = {};
};
// A new attribute keyword needs a line here, or its rows and its legend item both show "?". The
// codes must stay distinct from each other and from '+', which AttribCodes adds for bits without a
// keyword.
constexpr AttribCode kAttribCodes[] = {
    {kConference, 'C'},
    {kEchomail, 'E'},
    {kMatrix, 'M'},
    {kAlias, 'A'},
    {kNoRealnameKludge, 'K', "NO REALNAME KLUDGE"},
    {kPrivateOnly, 'V'},
    {kPublicOnly, 'P'},
    {kReadOnly, 'R'},
    {kUseRealname, 'U'},
    {kHighBitAllowed, 'H', "HIGH BIT ALLOWED"},
    {kAnonymous, 'Y'},
};

char CodeOf(int keyword) {
  for (const AttribCode& c : kAttribCodes) {
    if (c.keyword == keyword) return c.code;
  }
  return '?';
}

// Falls back to KeywordText both for a keyword with no `whole` and for one that the table lacks.
std::string_view WholeName(int keyword) {
  for (const AttribCode& c : kAttribCodes) {
    if (c.keyword == keyword && !c.whole.empty()) return c.whole;
  }
  return KeywordText(keyword);
}

// The table's legend: `head` and `items`, one blank apart, wrapped before
// `limit` columns; a further line starts with `indent` blanks.
void PutLegend(std::string& out, std::string head, const std::vector<std::string>& items, size_t indent, size_t limit) {
  std::string line = std::move(head);
  bool fresh = false;  // the line holds only its indent
  for (const std::string& item : items) {
    // The 1 is the blank that joins the item, so a line may be exactly `limit` long. An item too
    // long for any line is still put on a fresh one; without the `fresh` test it would first push
    // out a line of nothing but indent.
    if (!fresh && line.size() + 1 + item.size() > limit) {
      out += line + "\n";
      line = std::string(indent, ' ');
      fresh = true;
    }
    line += (fresh ? "" : " ") + item;
    fresh = false;
  }
  out += line + "\n";
}

// The tag column's room, and the least room it leaves the paths, under which
// the column is left out.
constexpr size_t kTagMaxWidth = 20;
constexpr size_t kPathRoom = 16;

// Gives the codes of one area and adds to `used` each keyword not yet there, so that the legend
// explains only codes that occur. The result is never empty, and a '+' is always its last
// character; TableView relies on both when it looks at back().
std::string AttribCodes(uint16_t bits, std::vector<int>& used) {
  std::string codes;
  for (int k : AttributeKeywords(bits)) {
    codes += CodeOf(k);
    if (std::find(used.begin(), used.end(), k) == used.end()) used.push_back(k);
  }
  if ((bits & ~ExpressibleAttributes()) != 0) codes += '+';
  return codes.empty() ? "-" : codes;
}

// The JSON view's values, each put by `w` as it is made (a view of 10000
// areas has millions of them).
void PutJsonPriv(JsonWriter& w, int priv) {
  w.BeginObject();
  w.NumberMember("value", priv);
  w.Key("name");
  if (const auto name = PrivName(priv)) {
    w.String(*name);
  } else {
    w.Null();
  }
  w.End();
}

void PutJsonLock(JsonWriter& w, int32_t lock) {
  const uint32_t u = static_cast<uint32_t>(lock);
  w.BeginObject();
  w.NumberMember("value", u);
  w.Key("hex");
  w.Plain(HexWord(u, 8));
  w.StringMember("letters", LockLetters(u));
  w.End();
}

void PutJsonText(JsonWriter& w, const char* field, int n) {
  // Most texts have nothing behind their NUL: they go out as they stand,
  // without SplitText's copies (a sixth of --json's instructions under
  // callgrind).
  const ShortString stored = Asc2Str(field, n);
  const std::string_view text = stored.View();
  const char* behind = field + std::min<size_t>(text.size() + 1, static_cast<size_t>(n));
  w.BeginObject();
  w.Key("text");
  if (std::all_of(behind, field + n, [](char c) { return c == 0; })) {
    w.String(text);
    w.End();
    return;
  }
  const TextParts parts = SplitText(field, n);
  w.String(parts.text);
  if (!parts.tail.empty()) {
    w.StringMember("behind_nul", HexBytes(parts.tail));
  }
  w.End();
}

}  // namespace

void PutOverrideJson(JsonWriter& w, const _override_r& o) {
  w.BeginObject();
  w.NumberMember("ch", o.ch);
  w.StringMember("ch_text", o.ch == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(&o.ch), 1));
  w.Key("priv");
  PutJsonPriv(w, o.priv);
  w.Key("lock");
  PutJsonLock(w, o.lock);
  w.NumberMember("fill", o.fill);
  w.End();
}

namespace {

// The memos of the JSON view's fields that repeat most.
struct FieldMemos {
  OverrideJsonMemo overrides;
  JsonMemo privs;
  JsonMemo locks;
};

// `memos`, where there are some, give the texts of the fields that repeat.
void PutFieldJson(JsonWriter& w, const _area_r& r, const FieldInfo& f, FieldMemos* memos = nullptr) {
  switch (f.kind) {
    case FieldKind::kPriv: {
      const int16_t priv = FieldValue<int16_t>(r, f);
      if (memos == nullptr) return PutJsonPriv(w, priv);
      return memos->privs.Put(w, static_cast<uint16_t>(priv), [&](JsonWriter& text) { PutJsonPriv(text, priv); });
    }
    case FieldKind::kLock: {
      const int32_t lock = FieldValue<int32_t>(r, f);
      if (memos == nullptr) return PutJsonLock(w, lock);
      return memos->locks.Put(w, static_cast<uint32_t>(lock), [&](JsonWriter& text) { PutJsonLock(text, lock); });
    }
    case FieldKind::kChars: return w.String(FieldBytes(r, f));
    case FieldKind::kText: return PutJsonText(w, FieldBytes(r, f).data(), f.size);
    case FieldKind::kByte: return w.Number(FieldValue<uint8_t>(r, f));
    case FieldKind::kWord:
    case FieldKind::kType: return w.Number(FieldValue<uint16_t>(r, f));
    case FieldKind::kInteger: return w.Number(FieldValue<int16_t>(r, f));
    case FieldKind::kAttrib: {
      w.BeginObject();
      w.Key("words");
      w.BeginArray();
      for (int k = 0; k < kAttribWords; ++k) w.Number(r.attrib[k]);
      w.End();
      w.NumberMember("value", r.attrib[0]);
      w.Key("hex");
      w.Plain(HexWord(r.attrib[0], 4));
      w.Key("names");
      w.BeginArray();
      for (int k : AttributeKeywords(r.attrib[0])) w.String(KeywordText(k));
      w.End();
      w.NumberMember("other_bits", r.attrib[0] & ~ExpressibleAttributes());
      w.End();
      return;
    }
    case FieldKind::kOverrides: {
      const _override_r* ovr = Overrides(r, f);
      w.BeginObject();
      w.NumberMember("used", UsedOverrides(ovr));
      w.Key("entries");
      w.BeginArray({.items = 10});
      for (int k = 0; k < kOverrides; ++k) {
        if (memos != nullptr) {
          memos->overrides.Put(w, ovr[k]);
        } else {
          PutOverrideJson(w, ovr[k]);
        }
      }
      w.End();
      w.End();
      return;
    }
  }
  w.Null();
}

// The privileges of a record's two sides, as the table shows them: the
// names, or the numbers that have none; "-" for a side with no path that
// keeps a new area's privilege (a side the area does not have).
std::string PrivCell(const _area_r& r) {
  auto one = [](int priv, const char* path) {
    // Both conditions must hold for "-": a side without a path but with some other privilege still
    // shows it, since that value was set to something.
    return path[0] == 0 && priv == kHiddenPriv ? std::string("-") : PrivName(priv).value_or(Num(priv));
  };
  // An area with msgpriv 2, no file path and a hidden file privilege reads "NORMAL/-".
  return one(r.msgpriv, r.msgpath) + "/" + one(r.filepriv, r.filepath);
}

// A file area with no message side: no message path, a file path.
bool FileOnly(const _area_r& r) { return r.msgpath[0] == 0 && r.filepath[0] != 0; }

}  // namespace

std::string OverrideJson(const _override_r& o) {
  std::string out;
  JsonWriter w(out);
  PutOverrideJson(w, o);
  return out;
}

std::string FieldJson(const _area_r& r, const FieldInfo& f) {
  std::string out;
  JsonWriter w(out);
  PutFieldJson(w, r, f);
  return out;
}

namespace {

// The table's text as it is written: each line cut to `limit` columns,
// and whether some cell held a byte the table cannot show.
struct TableText {
  TableText(int width, bool shows_utf8, size_t rows)
      : limit(width > 0 ? static_cast<size_t>(width) : std::string::npos),
        utf8(shows_utf8),
        // Positions right-aligned under "POS", as wide as the last one needs.
        pos_width(std::max<size_t>(3, Num(static_cast<int64_t>(rows == 0 ? 0 : rows - 1)).size())) {}

  // Appends `line`, its trailing blanks dropped, cut to the limit.
  void Put(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (Columns(line) > limit) line = std::string(FirstColumns(line, limit - 1)) + "~";
    out += line + "\n";
  }
  std::string Shown(std::string_view bytes) { return Plain(bytes, utf8, marked); }
  std::string Pos(size_t i) const { return RightCell(Num(static_cast<int64_t>(i)), pos_width) + " "; }
  void PutMarkNote() {
    if (!marked) return;
    Put(utf8 ? "?: a byte the table cannot show (a TAB, another control byte, DEL)."
             : "?: a byte the table cannot show (a TAB, another control byte, one above 126).");
  }

  std::string out;
  const size_t limit;
  const bool utf8;
  const size_t pos_width;
  bool marked = false;
};

// A pair with no data file: the index entries alone.
void PutIndexTable(TableText& t, const std::vector<_andx>& entries) {
  t.Put(RightCell("POS", t.pos_width) + " KEY        OFFSET");
  for (size_t i = 0; i < entries.size(); ++i) {
    t.Put(t.Pos(i) + Cell(t.Shown(Asc2Str(entries[i].name, kKeySize).View()), 10) + " " + Num(entries[i].offset));
  }
}

// The echo tag's cell: "-" for none, "=" for the area's own name.  The
// tag (MSGNAME) gets a column when some area's differs from its name, and
// the width leaves the paths room beside it.
std::string TagCell(const _area_r& r) {
  const ShortString tag = Asc2Str(r.msgname, sizeof r.msgname);
  if (tag.View().empty()) return "-";
  return tag.View() == Asc2Str(r.name, sizeof r.name).View() ? "=" : tag.Str();
}

// The widths of the table's columns, from the cells they hold.
struct TableColumns {
  size_t priv_width = 4;
  size_t name_width = 13;
  size_t tag_width = 0;  // 0: no area's tag differs from its name
  bool tag_shown = false;
};

TableColumns MeasureColumns(const Records& records, const TableText& t) {
  TableColumns c;
  // The privilege names take what room they need.
  for (const _area_r& r : records) c.priv_width = std::max(c.priv_width, PrivCell(r).size());
  // Without a limit the names and tags stand whole; within one a tag takes
  // at most kTagMaxWidth columns and a name 13.  One byte is one column in
  // either form of the cells.
  const bool whole = t.limit == std::string::npos;
  for (const _area_r& r : records) {
    const std::string tag = TagCell(r);
    if (tag != "-" && tag != "=")
      c.tag_width = std::max(c.tag_width, std::max<size_t>(3, whole ? tag.size() : std::min(kTagMaxWidth, tag.size())));
    if (whole) c.name_width = std::max(c.name_width, Asc2Str(r.name, sizeof r.name).View().size());
  }
  const size_t fixed = t.pos_width + 1 + 11 + 14 + 7 + c.priv_width + 1 + 6 + 6;
  c.tag_shown = c.tag_width > 0 && (whole || fixed + c.tag_width + 1 + kPathRoom <= t.limit);
  return c;
}

void PutHeader(TableText& t, const TableColumns& c) {
  const std::string tag_head = c.tag_shown ? Cell("TAG", c.tag_width) + " " : "";
  t.Put(RightCell("POS", t.pos_width) + " KEY        " + Cell("NAME", c.name_width) + " " + tag_head + "TYPE   " +
        Cell("PRIV", c.priv_width) + " OVR   ATTR  MSGPATH | FILEPATH");
}

// The attribute codes the rows used, for the legend.
struct UsedAttributes {
  std::vector<int> keywords;
  bool unnamed_bits = false;
};

// The row of record `i`.
void PutRow(TableText& t, const TableColumns& c, const Pair& pair, size_t i, UsedAttributes& used) {
  const _area_r& r = pair.records[i];
  const std::string key = i < pair.entries.size() ? Asc2Str(pair.entries[i].name, kKeySize).Str() : "";
  const std::string msgpath = Asc2Str(r.msgpath, sizeof r.msgpath).Str();
  const std::string filepath = Asc2Str(r.filepath, sizeof r.filepath).Str();
  std::string paths = msgpath.empty() ? "-" : msgpath;
  if (!filepath.empty()) paths += " | " + filepath;
  const std::string codes = AttribCodes(r.attrib[0], used.keywords);
  if (codes.back() == '+') used.unnamed_bits = true;
  t.Put(t.Pos(i) + Cell(t.Shown(key), 10) + " " + Cell(t.Shown(Asc2Str(r.name, sizeof r.name).View()), c.name_width) +
        " " + (c.tag_shown ? Cell(t.Shown(TagCell(r)), c.tag_width) + " " : "") +
        Cell(FileOnly(r) ? "-" : TypeCell(r.msgtype), 6) + " " + Cell(PrivCell(r), c.priv_width) + " " +
        Cell(Num(UsedOverrides(r.movr)) + "/" + Num(UsedOverrides(r.fovr)), 5) + " " + Cell(codes, 5) + " " +
        t.Shown(paths));
}

// What the columns and codes of the rows above mean.
void PutRowsLegend(TableText& t, size_t records, const TableColumns& c, UsedAttributes& used) {
  // The legend is prose: it keeps to 80 columns even when the rows do not.
  const size_t legend_limit = std::min<size_t>(t.limit, 80);
  PutLegend(t.out, Num(static_cast<int64_t>(records)) + " areas. ",
            {"PRIV: privileges,", "OVR: overrides;", "message side/file side,", "- for none."}, 0, legend_limit);
  if (c.tag_shown) {
    t.Put("TAG: the echo tag (MSGNAME) where it differs from NAME; = the same.");
  } else if (c.tag_width > 0) {
    t.Put("Some echo tags (MSGNAME) differ from the names: --wide shows them.");
  }
  if (used.keywords.empty() && !used.unnamed_bits) return;
  std::vector<int>& keywords = used.keywords;
  std::sort(keywords.begin(), keywords.end());
  std::vector<std::string> items;
  for (size_t k = 0; k < keywords.size(); ++k) {
    items.push_back(std::string(1, CodeOf(keywords[k])) + " " + std::string(WholeName(keywords[k])) +
                    (k + 1 < keywords.size() || used.unnamed_bits ? "," : ""));
  }
  if (used.unnamed_bits) items.push_back("+ bits no keyword sets");
  PutLegend(t.out, "ATTR:", items, 6, legend_limit);
}

}  // namespace

std::string TableView(const Pair& pair, int width, bool utf8) {
  TableText t(width, utf8, std::max(pair.records.size(), pair.entries.size()));
  if (!pair.has_dat) {
    PutIndexTable(t, pair.entries);
  } else {
    const TableColumns columns = MeasureColumns(pair.records, t);
    PutHeader(t, columns);
    UsedAttributes used;
    for (size_t i = 0; i < pair.records.size(); ++i) PutRow(t, columns, pair, i, used);
    PutRowsLegend(t, pair.records.size(), columns, used);
  }
  t.PutMarkNote();
  return std::move(t.out);
}

std::string DetailView(const Pair& pair, size_t position) {
  const _area_r& r = pair.records[position];
  std::string out = "area " + Quote(Asc2Str(r.name, sizeof r.name).View(), QuoteStyle::kDouble) + ", record " +
                    Num(static_cast<int64_t>(position)) + " of " + Num(static_cast<int64_t>(pair.records.size())) +
                    " in " + pair.dat_name + " (byte " + Num(static_cast<int64_t>(position) * kRecordSize) + ")\n";
  auto row = [&](std::string_view label, const std::string& value) {
    std::string l(label);
    l.resize(std::max<size_t>(l.size() + 1, 14), ' ');
    out += "  " + l + value + "\n";
  };
  if (position < pair.entries.size()) {
    const _andx& e = pair.entries[position];
    row("index entry",
        "offset " + Num(e.offset) + ", key " + Quote(Asc2Str(e.name, kKeySize).View(), QuoteStyle::kDouble));
  }
  for (const FieldInfo& f : kAreaFields) {
    switch (f.kind) {
      case FieldKind::kText: {
        const TextParts parts = SplitText(FieldBytes(r, f).data(), f.size);
        row(f.name, Quote(parts.text, QuoteStyle::kDouble));
        if (!parts.tail.empty()) row("", "behind the NUL: " + HexBytes(parts.tail));
        break;
      }
      case FieldKind::kOverrides: {
        const _override_r* ovr = Overrides(r, f);
        const int used = UsedOverrides(ovr);
        if (used == 0) row(f.name, "none");
        for (int k = 0; k < used; ++k)
          row(std::string(f.name) + " " + Num(k + 1), OverrideText(ovr[k], FieldStyle::kView));
        break;
      }
      default: row(f.name, FieldText(r, f, FieldStyle::kView)); break;
    }
  }
  return out;
}

namespace {

// The JSON view, put by `w` as it is made; the field texts that repeat
// from `memos`, where there are some.
void PutJson(const Pair& pair, const std::vector<Fault>& faults, JsonWriter& w, FieldMemos* memos) {
  w.BeginObject(JsonLines(2));
  w.HostMember("base", pair.base);
  if (pair.has_dat) {
    w.Key("dat");
    w.BeginObject();
    w.HostMember("file", pair.dat_name);
    w.NumberMember("size", pair.dat_size);
    w.NumberMember("records", pair.records.size());
    w.End();
  }
  if (pair.has_ndx) {
    w.Key("ndx");
    w.BeginObject();
    w.HostMember("file", pair.ndx_name);
    w.NumberMember("size", pair.ndx_size);
    w.NumberMember("entries", pair.entries.size());
    w.End();
  }
  w.BoolMember("sound", faults.empty());
  w.Key("faults");
  w.BeginArray(JsonLines(4));
  for (const Fault& f : faults) f.PutJson(w);
  w.End();
  w.Key("areas");
  w.BeginArray(JsonLines(4));
  const size_t n = std::max(pair.records.size(), pair.entries.size());
  for (size_t i = 0; i < n; ++i) {
    w.BeginObject(JsonLines(6));
    w.NumberMember("position", i);
    if (i < pair.entries.size()) {
      const _andx& e = pair.entries[i];
      w.Key("index");
      w.BeginObject();
      w.NumberMember("offset", e.offset);
      w.StringMember("key", Asc2Str(e.name, kKeySize).View());
      w.StringMember("key_bytes", HexBytes(std::string_view(e.name, kKeySize)));
      w.End();
    }
    if (i < pair.records.size()) {
      w.Key("record");
      w.BeginObject(JsonLines(8));
      for (const FieldInfo& f : kAreaFields) {
        w.Key(f.name);  // the layout's names need no escapes
        PutFieldJson(w, pair.records[i], f, memos);
      }
      w.End();
    }
    w.End();
  }
  w.End();
  w.End();
  w.Finish();
}

}  // namespace

void PutJsonView(const Pair& pair, const std::vector<Fault>& faults, ByteSink& out) {
  FieldMemos memos;
  JsonWriter w(out);
  PutJson(pair, faults, w, &memos);
}

std::string JsonView(const Pair& pair, const std::vector<Fault>& faults) {
  std::string out;
  JsonWriter w(out);
  PutJson(pair, faults, w, nullptr);
  return out;
}

}  // namespace kelvo::dump

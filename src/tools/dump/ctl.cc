// Turning records back into control-file blocks.
//
// Every area becomes one block, compiled onto a new (all-zero) record, so
// each field needs only the lines that put its bytes there.  A text field
// is written by stores of decreasing length: each store writes its
// characters and a NUL, and leaves the bytes behind that NUL alone, so the
// longest store lays down the bytes furthest back and each shorter one puts
// a NUL where the record holds one.  The last, shortest store is the text.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "compiler/sorter.h"
#include "routines/routines.h"
#include "runtime/textfile.h"
#include "tools/dump/dump.h"
#include "tools/text.h"

namespace kelvo::dump {

namespace {

// Stands for a NUL inside a longer store; a later, shorter store puts the
// NUL there.
constexpr char kStandIn = '.';
constexpr const char* kIndent = "    ";

// Bytes that end a control line where they stand (a Ctrl-Z ends the file),
// so no value can carry them.
bool LineBreaking(unsigned char c) { return c == '\r' || c == '\n' || c == static_cast<unsigned char>(kCtrlZ); }

constexpr std::string_view kEol = "\r\n";

// Appends a keyword line to `out`: the keyword and, when there is one, a
// blank and the value (`prefix`, then `value`).  The lines of a block go
// straight into the text, so that a block of many lines costs no string
// for each.
void PutLine(std::string& out, std::string_view keyword, std::string_view value, std::string_view prefix = {}) {
  out += kIndent;
  out += keyword;
  if (!prefix.empty() || !value.empty()) {
    out += ' ';
    out += prefix;
    out += value;
  }
  out += kEol;
}

void PutComment(std::string& out, std::string_view text) {
  out += kIndent;
  out += text;
  out += kEol;
}

// The stores that, in order, leave a zero field holding its bytes: each is
// the first `length` bytes of `shown`, longest first.
struct TextStoreList {
  std::string shown;  // the field's bytes up to its last that is not NUL, NULs as stand-ins
  std::vector<int> lengths;
  bool empty() const { return lengths.empty(); }
  std::string_view operator[](size_t i) const {
    return std::string_view(shown).substr(0, static_cast<size_t>(lengths[i]));
  }
};

// One past the last byte of `f` that is not NUL.  Most fields hold a text
// and NULs after it: the C library's scans find that end, where a byte at
// a time from the end was a third of --ctl's instructions under callgrind;
// the plain loop stays for the fields that hold more.
size_t EndOfBytes(std::string_view f) {
  static constexpr char kZeros[256] = {};
  if (const void* nul = std::memchr(f.data(), 0, f.size())) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - f.data());
    const size_t rest = f.size() - at;
    if (rest <= sizeof kZeros && std::memcmp(f.data() + at, kZeros, rest) == 0) return at;
  }
  size_t top = f.size();
  while (top > 0 && f[top - 1] == 0) --top;
  return top;
}

// The stores that, in order, leave a zero field holding `f`.
TextStoreList TextStores(std::string_view f, std::string_view field, std::vector<std::string>& problems) {
  TextStoreList stores;
  const int n = static_cast<int>(f.size());
  if (f[n - 1] != 0) {
    problems.push_back(std::string(field) + ": its last byte is " + HexBytes(f.substr(n - 1)) +
                       "; a value always leaves a NUL there (written as NUL)");
  }
  // One past the last byte that is not NUL, the last byte aside.
  const int top = static_cast<int>(EndOfBytes(f.substr(0, static_cast<size_t>(n - 1))));
  if (top == 0) return stores;
  std::string& bytes = stores.shown;
  bytes.assign(f.substr(0, static_cast<size_t>(top)));
  for (int p = 0; p < top; ++p) {
    if (LineBreaking(static_cast<unsigned char>(bytes[p]))) {
      problems.push_back(std::string(field) + ": byte " + Num(p) + " is " + HexBytes(bytes.substr(p, 1)) +
                         ", which ends a control line (written as '?')");
      bytes[p] = '?';
    }
  }
  if (bytes[0] == ' ') {
    problems.push_back(std::string(field) +
                       ": begins with a blank, which the compiler drops from the front of every value");
  }
  // Each shorter store puts a NUL where the field holds one.
  stores.lengths.push_back(top);
  if (std::memchr(bytes.data(), 0, static_cast<size_t>(top)) == nullptr) return stores;  // a text alone
  for (int len = top - 1; len >= 0; --len) {
    if (bytes[len] != 0) continue;
    bytes[len] = kStandIn;
    stores.lengths.push_back(len);
  }
  return stores;
}

// The lock field (kind kLock) that the access line of privilege field
// `priv` sets too.
const FieldInfo& LockField(const FieldInfo& priv) {
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind == FieldKind::kLock && f.keyword == priv.keyword) return f;
  }
  return priv;  // the table gives every privilege its lock
}

// The nearest privilege number a value can give.
int NearestPriv(int priv) {
  int best = -2;
  for (int k = 1; k <= kKeywordCount; ++k) {
    const int p = PrivFromKeyword(k);
    if (std::abs(p - priv) < std::abs(best - priv) || (std::abs(p - priv) == std::abs(best - priv) && p < best)) {
      best = p;
    }
  }
  return best;
}

// An access value: the keyword that gives `priv`, then the lock letters.
std::string AccessValue(int priv, uint32_t lock, const std::string& field, std::vector<std::string>& problems) {
  auto k = PrivKeyword(priv);
  if (!k) {
    const int near = NearestPriv(priv);
    k = PrivKeyword(near);
    problems.push_back(field + ": privilege " + Num(priv) +
                       " comes from no value (no name gives 9 or -1, none anything outside -2..45); written as " +
                       PrivLabel(near));
  }
  std::string v(KeywordText(*k));
  if (lock != 0) v += "/" + LockLetters(lock);
  return v;
}

std::string OverrideValue(const _override_r& o, const std::string& field, std::vector<std::string>& problems) {
  const std::string access = AccessValue(o.priv, static_cast<uint32_t>(o.lock), field + " priv", problems);
  if (o.fill != 0) problems.push_back(field + ": fill is " + Num(o.fill) + "; no line writes it (written as 0)");
  unsigned char c = o.ch;
  if (c == 0) {
    // No blank in the value: the line names no character.
    if (access.find(' ') != std::string::npos) {
      problems.push_back(field + ": ch 0 needs a value with no blank, and privilege " + Num(o.priv) +
                         " comes only from \"" + access.substr(0, access.find('/')) + "\", which has one");
    }
    return access;
  }
  if (c >= 'a' && c <= 'z') {
    problems.push_back(field + ": ch " + Quote(std::string(1, static_cast<char>(c)), QuoteStyle::kDouble) +
                       " is lower case; override values are upper-cased (written in upper case)");
    c = static_cast<unsigned char>(c - 32);
  } else if (c == ' ') {
    problems.push_back(field + ": ch is a blank; the first word of a value never begins with one (written as 0)");
    return access;
  } else if (LineBreaking(c)) {
    problems.push_back(field + ": ch is " + HexBytes(std::string(1, static_cast<char>(c))) +
                       ", which ends a control line (written as '?')");
    c = '?';
  }
  return std::string(1, static_cast<char>(c)) + " " + access;
}

void OverrideLines(const _override_r* ovr, int keyword, std::string_view side, std::string& out,
                   std::vector<std::string>& problems) {
  const int used = UsedOverrides(ovr);
  for (int k = 0; k < used; ++k) {
    const std::string field = std::string(side) + " entry " + Num(k + 1);
    PutLine(out, KeywordText(keyword), OverrideValue(ovr[k], field, problems));
  }
}

constexpr std::string_view kBehindNul = "; the lines below leave bytes behind the NUL";

void Stores(const TextStoreList& stores, std::string_view keyword, std::string& out, std::string_view prefix = {}) {
  if (stores.lengths.size() > 1) PutComment(out, kBehindNul);
  for (size_t i = 0; i < stores.lengths.size(); ++i) PutLine(out, keyword, stores[i], prefix);
}

// The AREA line of `rec`, at the end of `out`; what of the name the line
// cannot carry goes to `problems`.
void NameLine(const _area_r& rec, std::string& out, std::vector<std::string>& problems) {
  const TextParts name = SplitText(rec.name, sizeof rec.name);
  std::string value = name.text;
  if (!name.tail.empty()) {
    problems.push_back("name: bytes behind its NUL (" + HexBytes(name.tail) +
                       "); an area's name is stored once, on a new record");
  }
  if (!value.empty() && value[0] == ' ') {
    problems.push_back("name: begins with a blank, which the compiler drops from the front of every value");
  }
  for (char& c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') {
      problems.push_back("name: holds lower-case letters; area names are upper-cased (written as they stand)");
      break;
    }
  }
  for (char& c : value) {
    if (LineBreaking(static_cast<unsigned char>(c))) {
      problems.push_back("name: holds " + HexBytes(std::string(1, c)) + ", which ends a control line (written as '?')");
      c = '?';
    }
  }
  out += KeywordText(kArea);
  if (!value.empty()) {
    out += ' ';
    out += value;
  }
  out += kEol;
}

// The bytes of `rec` that no line writes, where CheckRecord finds them
// other than the compiler writes them: the areano first, beside the name
// it is made from, then in the order of the layout.  (The attribute words,
// the override entries' fill and the last byte of a text are told where
// their lines are written.)
void UnwrittenBytes(const _area_r& rec, std::vector<std::string>& problems) {
  std::vector<RecordFault> faults;
  CheckRecord(rec, faults);
  if (faults.empty()) return;
  const auto faulty = [&](std::string_view field) {
    return std::any_of(faults.begin(), faults.end(), [field](const RecordFault& f) { return f.field == field; });
  };
  if (faulty("areano")) {
    problems.push_back("areano: " + HexBytes(std::string_view(rec.areano, 2)) +
                       " is not the name's second and first characters, which the compiler always puts there");
  }
  if (faulty("id")) problems.push_back("id: not \"ADAT\", which the compiler always writes");
  if (faulty("struct_len")) problems.push_back("struct_len: " + Num(rec.struct_len) + ", not 1120");
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind == FieldKind::kByte && faulty(f.name))
      problems.push_back(std::string(f.name) + ": not 0; no line writes it");
  }
}

// The fields in the order a block writes them: message side, then file
// side, each much as a sysop would write it.  Looked up by name once, not
// for each record (a tenth of --ctl's instructions under callgrind).
const std::array<const FieldInfo*, 20>& BlockFieldOrder() {
  static const std::array<const FieldInfo*, 20> kOrder = [] {
    static constexpr std::string_view kNames[] = {"msgpath",   "msgname",   "msginfo",      "msgbar",   "msgmenuname",
                                                  "msgtype",   "msgpriv",   "attrib",       "origin",   "movr",
                                                  "killbyage", "killbynum", "filepath",     "uppath",   "filesbbs",
                                                  "fileinfo",  "filebar",   "filemenuname", "filepriv", "fovr"};
    std::array<const FieldInfo*, 20> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = FieldNamed(kNames[i]);
    return order;
  }();
  return kOrder;
}

// The attribute keywords of a block.  Only one of CONFERENCE, ECHOMAIL
// and MATRIX (the path keywords) can stand on the message path's line.
struct BlockAttributes {
  int path_keyword = kLocal;  // the one for the message path's line
  std::vector<int> others;    // each on a line of its own
};

// The attribute keywords of `rec`; the lines of the path keywords that are
// not `path_keyword` go to `out` here.  Attributes come first in a block:
// the path keywords among them store a path too, which the message path's
// own lines then replace.
BlockAttributes AttributeLines(const _area_r& rec, std::string& out, std::vector<std::string>& problems) {
  const uint16_t bits = rec.attrib[0];
  for (int k = 1; k < kAttribWords; ++k) {
    if (rec.attrib[k] != bits) {
      problems.push_back("attrib: its twelve words differ; every line sets all twelve (written from word 1)");
      break;
    }
  }
  if (const uint16_t other = static_cast<uint16_t>(bits & ~ExpressibleAttributes()); other != 0) {
    problems.push_back("attrib: bits " + HexWord(other, 4) + " are set by no keyword (left out)");
  }
  BlockAttributes attributes;
  for (int k : AttributeKeywords(bits)) {
    if (k >= kConference && k <= kMatrix) {
      if (attributes.path_keyword != kLocal) PutLine(out, KeywordText(attributes.path_keyword), "");
      attributes.path_keyword = k;
    } else {
      attributes.others.push_back(k);
    }
  }
  return attributes;
}

// The lines of text field `f`.
void TextLines(const _area_r& rec, const FieldInfo& f, int path_keyword, std::string& out,
               std::vector<std::string>& problems) {
  TextStoreList stores = TextStores(FieldBytes(rec, f), f.name, problems);
  if (f.keyword == kConference) {
    // The message path: its last store comes from the path keyword
    // among the attributes, the longer ones before it from LOCAL.
    if (stores.empty() && path_keyword != kLocal) stores.lengths.push_back(0);
    const size_t count = stores.lengths.size();
    if (count > 1) PutComment(out, kBehindNul);
    for (size_t i = 0; i < count; ++i) {
      PutLine(out, KeywordText(i + 1 == count ? path_keyword : kLocal), stores[i]);
    }
  } else if (f.keyword == kOrigin) {
    // Each ORIGIN line stores the address number too.
    if (stores.empty() && rec.origin_aka != 0) stores.lengths.push_back(0);
    Stores(stores, KeywordText(kOrigin), out, Num(rec.origin_aka) + " ");
  } else {
    Stores(stores, KeywordText(f.keyword), out);
  }
}

void TypeLine(const _area_r& rec, const FieldInfo& f, std::string& out, std::vector<std::string>& problems) {
  const uint16_t type = FieldValue<uint16_t>(rec, f);
  if (type == 2) {
    PutLine(out, KeywordText(f.keyword), "Squish");
  } else if (type != 1) {
    problems.push_back(std::string(f.name) + ": " + Num(type) + "; a TYPE line gives only 1 or 2 (written as " +
                       (type > 1 ? "2)" : "1)"));
    if (type > 1) PutLine(out, KeywordText(f.keyword), "Squish");
  }
}

// The access line gives the privilege and the lock of its side.
void AccessLine(const _area_r& rec, const FieldInfo& f, std::string& out, std::vector<std::string>& problems) {
  const int priv = FieldValue<int16_t>(rec, f);
  const uint32_t lock = FieldValue<uint32_t>(rec, LockField(f));
  if (priv != kHiddenPriv || lock != 0) {
    PutLine(out, KeywordText(f.keyword), AccessValue(priv, lock, std::string(f.name), problems));
  }
}

// Appends the block of `rec` to `out`, each line ending in CR LF.
void WriteBlock(const _area_r& rec, std::string& out, std::vector<std::string>& problems) {
  NameLine(rec, out, problems);
  UnwrittenBytes(rec, problems);
  const BlockAttributes attributes = AttributeLines(rec, out, problems);
  for (const FieldInfo* field_info : BlockFieldOrder()) {
    const FieldInfo& f = *field_info;
    switch (f.kind) {
      case FieldKind::kAttrib:
        for (int k : attributes.others) PutLine(out, KeywordText(k), "");
        break;
      case FieldKind::kText: TextLines(rec, f, attributes.path_keyword, out, problems); break;
      case FieldKind::kType: TypeLine(rec, f, out, problems); break;
      case FieldKind::kPriv: AccessLine(rec, f, out, problems); break;
      case FieldKind::kOverrides: OverrideLines(Overrides(rec, f), f.keyword, f.name, out, problems); break;
      case FieldKind::kWord: {  // the RENUM numbers
        const uint16_t v = FieldValue<uint16_t>(rec, f);
        if (v != 0) PutLine(out, KeywordText(f.keyword), Num(v));
        break;
      }
      case FieldKind::kChars:
      case FieldKind::kInteger:
      case FieldKind::kByte:
      case FieldKind::kLock: break;  // written with the lines above, or by none
    }
  }
  out += KeywordText(kEndArea);
  out += kEol;
}

}  // namespace

std::vector<std::string> AreaBlock(const _area_r& rec, std::vector<std::string>& problems) {
  std::string text;
  WriteBlock(rec, text, problems);
  std::vector<std::string> lines;
  // No line holds a CR: the bytes that end a line are written as '?'.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find(kEol, at);
    lines.push_back(text.substr(at, end - at));
    at = end + kEol.size();
  }
  return lines;
}

std::vector<size_t> BlockOrder(const Records& records) {
  // The sort's order of equal keys follows from its steps and the order of
  // its input, never from anything else: sorting the records' own keys once
  // shows where each input place lands, and the blocks go to the places
  // that land on their record's position.
  const size_t n = records.size();
  std::vector<_andx> entries(n);
  std::vector<_ptrandx> slots(n + 1, nullptr);
  for (size_t i = 0; i < n; ++i) {
    entries[i].offset = static_cast<int32_t>(i);
    std::memcpy(entries[i].name, PaddedKey(records[i].name).data(), kKeySize);
    slots[i + 1] = &entries[i];
  }
  if (n > 0) QuickSortSlots(slots.data(), 1, static_cast<int>(n));
  std::vector<size_t> order(n);
  for (size_t j = 0; j < n; ++j) order[static_cast<size_t>(slots[j + 1]->offset)] = j;
  return order;
}

CtlResult Decompile(const Pair& pair) {
  CtlResult result;
  const std::string eol(kEol);
  std::string blocks;
  std::vector<std::string> problems;
  for (size_t pos : BlockOrder(pair.records)) {
    const _area_r& rec = pair.records[pos];
    problems.clear();
    blocks += eol;
    WriteBlock(rec, blocks, problems);
    if (problems.empty()) continue;
    const std::string where = pair.dat_name + ": record " + std::to_string(pos) + ": area " +
                              Quote(Asc2Str(rec.name, sizeof rec.name).View(), QuoteStyle::kDouble) + ": ";
    for (const std::string& p : problems) result.problems.push_back(where + p);
  }
  result.text =
      "; Area control file written by kelvo-dump from " + pair.dat_name + " (" + std::to_string(pair.records.size()) +
      " areas)." + eol +
      (result.problems.empty() ? "; Compiled by kelvo, it gives the same areas byte for byte."
                               : "; Some bytes of the areas cannot be written here; see kelvo-dump's messages.") +
      eol + blocks;
  return result;
}

}  // namespace kelvo::dump

// The table, the detailed view of one area and the JSON view.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "routines/routines.h"
#include "tools/dump/dump.h"
#include "tools/text.h"

namespace kelvo::dump {

namespace {

const char* TypeLabel(unsigned t) { return t == 1 ? "*.MSG" : t == 2 ? "Squish" : "?"; }

// Printable ASCII as it stands, every other byte as '?', for table cells.
std::string Plain(std::string_view bytes) {
  std::string s(bytes);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
  }
  return s;
}

// `s` cut or filled to `width`; a cut is marked with "~".
std::string Cell(std::string s, size_t width) {
  if (s.size() > width) s = s.substr(0, width - 1) + "~";
  s.resize(width, ' ');
  return s;
}

std::string RightCell(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Short codes for the attribute keywords in the table, explained under it.
struct AttribCode {
  int keyword;
  char code;
};
constexpr AttribCode kAttribCodes[] = {
    {kConference, 'C'}, {kEchomail, 'E'},       {kMatrix, 'M'},     {kAlias, 'A'},
    {kNoRealnameKludge, 'K'}, {kPrivateOnly, 'V'}, {kPublicOnly, 'P'}, {kReadOnly, 'R'},
    {kUseRealname, 'U'}, {kHighBitAllowed, 'H'}, {kAnonymous, 'Y'},
};

char CodeOf(int keyword) {
  for (const AttribCode& c : kAttribCodes) {
    if (c.keyword == keyword) return c.code;
  }
  return '?';
}

std::string AttribCodes(uint16_t bits, std::vector<int>& used) {
  std::string codes;
  for (int k : AttributeKeywords(bits)) {
    codes += CodeOf(k);
    if (std::find(used.begin(), used.end(), k) == used.end()) used.push_back(k);
  }
  if ((bits & ~ExpressibleAttributes()) != 0) codes += '+';
  return codes.empty() ? "-" : codes;
}

std::string JsonPriv(int priv) {
  const auto name = PrivName(priv);
  return "{\"value\": " + Num(priv) + ", \"name\": " + (name ? JsonString(*name) : "null") + "}";
}

std::string JsonLock(int32_t lock) {
  const uint32_t u = static_cast<uint32_t>(lock);
  return "{\"value\": " + Num(u) + ", \"hex\": \"" + HexWord(u, 8) + "\", \"letters\": " + JsonString(LockLetters(u)) +
         "}";
}

std::string JsonText(const char* field, int n) {
  const TextParts parts = SplitText(field, n);
  std::string j = "{\"text\": " + JsonString(parts.text);
  if (!parts.tail.empty()) j += ", \"behind_nul\": " + JsonString(Hex(parts.tail));
  return j + "}";
}

std::string JsonOverride(const _override_r& o) {
  return "{\"ch\": " + Num(o.ch) +
         ", \"ch_text\": " + JsonString(o.ch == 0 ? "" : std::string(1, static_cast<char>(o.ch))) +
         ", \"priv\": " + JsonPriv(o.priv) + ", \"lock\": " + JsonLock(o.lock) + ", \"fill\": " + Num(o.fill) + "}";
}

std::string JsonField(const _area_r& r, const FieldInfo& f) {
  const char* p = FieldBytes(r, f).data();
  switch (f.kind) {
    case FieldKind::kPriv: return JsonPriv(FieldValue<int16_t>(r, f));
    case FieldKind::kLock: return JsonLock(FieldValue<int32_t>(r, f));
    case FieldKind::kChars: return JsonString(FieldBytes(r, f));
    case FieldKind::kText: return JsonText(p, f.size);
    case FieldKind::kByte: return Num(FieldValue<uint8_t>(r, f));
    case FieldKind::kWord:
    case FieldKind::kType: return Num(FieldValue<uint16_t>(r, f));
    case FieldKind::kInteger: return Num(FieldValue<int16_t>(r, f));
    case FieldKind::kAttrib: {
      std::string words;
      for (int k = 0; k < kAttribWords; ++k) words += (k ? ", " : "") + Num(r.attrib[k]);
      std::string names;
      for (int k : AttributeKeywords(r.attrib[0])) names += (names.empty() ? "" : ", ") + JsonString(KeywordText(k));
      return "{\"words\": [" + words + "], \"value\": " + Num(r.attrib[0]) + ", \"hex\": \"" +
             HexWord(r.attrib[0], 4) + "\", \"names\": [" + names + "], \"other_bits\": " +
             Num(r.attrib[0] & ~ExpressibleAttributes()) + "}";
    }
    case FieldKind::kOverrides: {
      const _override_r* ovr = Overrides(r, f);
      std::string list;
      for (int k = 0; k < kOverrides; ++k) list += std::string(k ? ",\n" : "\n") + "          " + JsonOverride(ovr[k]);
      return "{\"used\": " + Num(UsedOverrides(ovr)) + ", \"entries\": [" + list + "]}";
    }
  }
  return "null";
}

}  // namespace

std::string TableView(const Pair& pair, int width) {
  const size_t limit = width > 0 ? static_cast<size_t>(width) : std::string::npos;
  auto fit = [&](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() > limit) line = line.substr(0, limit - 1) + "~";
    return line + "\n";
  };
  std::string out;
  const size_t n = std::max(pair.records.size(), pair.entries.size());
  if (!pair.has_dat) {
    out += fit("POS KEY        OFFSET");
    for (size_t i = 0; i < n; ++i) {
      out += fit(RightCell(Num(static_cast<int64_t>(i)), 3) + " " +
                 Cell(Plain(Asc2Str(pair.entries[i].name, kKeySize).View()), 10) + " " + Num(pair.entries[i].offset));
    }
    return out;
  }
  out += fit("POS KEY        NAME          TYPE   PRIV  OVR   ATTR  MSGPATH | FILEPATH");
  std::vector<int> used;
  for (size_t i = 0; i < pair.records.size(); ++i) {
    const _area_r& r = pair.records[i];
    const std::string key = i < pair.entries.size() ? Asc2Str(pair.entries[i].name, kKeySize).Str() : "";
    const std::string msgpath = Asc2Str(r.msgpath, sizeof r.msgpath).Str();
    const std::string filepath = Asc2Str(r.filepath, sizeof r.filepath).Str();
    std::string paths = msgpath.empty() ? "-" : msgpath;
    if (!filepath.empty()) paths += " | " + filepath;
    out += fit(RightCell(Num(static_cast<int64_t>(i)), 3) + " " + Cell(Plain(key), 10) + " " +
               Cell(Plain(Asc2Str(r.name, sizeof r.name).View()), 13) + " " + Cell(TypeLabel(r.msgtype), 6) + " " +
               Cell(Num(r.msgpriv) + "/" + Num(r.filepriv), 5) + " " +
               Cell(Num(UsedOverrides(r.movr)) + "/" + Num(UsedOverrides(r.fovr)), 5) + " " +
               Cell(AttribCodes(r.attrib[0], used), 5) + " " + Plain(paths));
  }
  out += fit(Num(static_cast<int64_t>(pair.records.size())) +
             " areas.  PRIV: privilege numbers, OVR: overrides; message side/file side.");
  if (!used.empty()) {
    std::sort(used.begin(), used.end());
    std::string legend = "ATTR:";
    for (size_t k = 0; k < used.size(); ++k) {
      const std::string item = std::string(" ") + CodeOf(used[k]) + " " + std::string(KeywordText(used[k])) +
                               (k + 1 < used.size() ? "," : "");
      if (width > 0 && legend.size() + item.size() > static_cast<size_t>(width)) {
        out += legend + "\n";
        legend = "     ";
      }
      legend += item;
    }
    out += legend + "\n";
  }
  return out;
}

std::string DetailView(const Pair& pair, size_t position) {
  const _area_r& r = pair.records[position];
  std::string out = "area " + Quote(Asc2Str(r.name, sizeof r.name).View()) + ", record " +
                    Num(static_cast<int64_t>(position)) + " of " + Num(static_cast<int64_t>(pair.records.size())) +
                    " in " + pair.dat_name + " (byte " + Num(static_cast<int64_t>(position) * kRecordSize) + ")\n";
  auto row = [&](std::string_view label, const std::string& value) {
    std::string l(label);
    l.resize(std::max<size_t>(l.size() + 1, 14), ' ');
    out += "  " + l + value + "\n";
  };
  if (position < pair.entries.size()) {
    const _andx& e = pair.entries[position];
    row("index entry", "offset " + Num(e.offset) + ", key " + Quote(Asc2Str(e.name, kKeySize).View()));
  }
  for (const FieldInfo& f : kAreaFields) {
    switch (f.kind) {
      case FieldKind::kPriv: row(f.name, PrivLabel(FieldValue<int16_t>(r, f))); break;
      case FieldKind::kLock: {
        const uint32_t lock = FieldValue<uint32_t>(r, f);
        row(f.name, (lock == 0 ? std::string("none") : LockLetters(lock)) + " (" + HexWord(lock, 8) + ")");
        break;
      }
      case FieldKind::kType: {
        const uint16_t type = FieldValue<uint16_t>(r, f);
        row(f.name, Num(type) + " (" + TypeLabel(type) + ")");
        break;
      }
      case FieldKind::kChars: row(f.name, Quote(FieldBytes(r, f))); break;
      case FieldKind::kText: {
        const TextParts parts = SplitText(FieldBytes(r, f).data(), f.size);
        row(f.name, Quote(parts.text));
        if (!parts.tail.empty()) row("", "behind the NUL: " + Hex(parts.tail));
        break;
      }
      case FieldKind::kAttrib: {
        std::string value = AttribLabel(r.attrib[0]);
        value = (value.empty() ? std::string("none") : value) + " (" + HexWord(r.attrib[0], 4) + ")";
        for (int k = 1; k < kAttribWords; ++k) {
          if (r.attrib[k] != r.attrib[0]) {
            value += "; words differ:";
            for (int w = 0; w < kAttribWords; ++w) value += " " + HexWord(r.attrib[w], 4);
            break;
          }
        }
        row(f.name, value);
        break;
      }
      case FieldKind::kOverrides: {
        const _override_r* ovr = Overrides(r, f);
        const int used = UsedOverrides(ovr);
        if (used == 0) row(f.name, "none");
        for (int k = 0; k < used; ++k) {
          const _override_r& o = ovr[k];
          std::string value = "ch " +
                              (o.ch == 0 ? std::string("none") : Quote(std::string(1, static_cast<char>(o.ch)))) +
                              ", priv " + PrivLabel(o.priv) + ", lock " +
                              (o.lock == 0 ? std::string("none") : LockLetters(static_cast<uint32_t>(o.lock)));
          if (o.fill != 0) value += ", fill " + Num(o.fill);
          row(std::string(f.name) + " " + Num(k + 1), value);
        }
        break;
      }
      case FieldKind::kByte:
      case FieldKind::kWord:
      case FieldKind::kInteger: row(f.name, JsonField(r, f)); break;
    }
  }
  return out;
}

std::string JsonView(const Pair& pair, const std::vector<std::string>& faults) {
  std::string out = "{\n  \"base\": " + JsonString(pair.base) + ",\n";
  if (pair.has_dat) {
    out += "  \"dat\": {\"file\": " + JsonString(pair.dat_name) +
           ", \"size\": " + Num(static_cast<int64_t>(pair.dat_size)) +
           ", \"records\": " + Num(static_cast<int64_t>(pair.records.size())) + "},\n";
  }
  if (pair.has_ndx) {
    out += "  \"ndx\": {\"file\": " + JsonString(pair.ndx_name) +
           ", \"size\": " + Num(static_cast<int64_t>(pair.ndx_size)) +
           ", \"entries\": " + Num(static_cast<int64_t>(pair.entries.size())) + "},\n";
  }
  out += std::string("  \"sound\": ") + (faults.empty() ? "true" : "false") + ",\n  \"faults\": [";
  for (size_t i = 0; i < faults.size(); ++i) out += (i ? ",\n    " : "\n    ") + JsonString(faults[i]);
  out += faults.empty() ? "],\n" : "\n  ],\n";
  out += "  \"areas\": [";
  const size_t n = std::max(pair.records.size(), pair.entries.size());
  for (size_t i = 0; i < n; ++i) {
    out += std::string(i ? "," : "") + "\n    {\n      \"position\": " + Num(static_cast<int64_t>(i));
    if (i < pair.entries.size()) {
      const _andx& e = pair.entries[i];
      out += ",\n      \"index\": {\"offset\": " + Num(e.offset) + ", \"key\": " +
             JsonString(Asc2Str(e.name, kKeySize).View()) + ", \"key_bytes\": " +
             JsonString(Hex(std::string_view(e.name, kKeySize))) + "}";
    }
    if (i < pair.records.size()) {
      out += ",\n      \"record\": {";
      bool first = true;
      for (const FieldInfo& f : kAreaFields) {
        out += std::string(first ? "\n" : ",\n") + "        " + JsonString(f.name) + ": " +
               JsonField(pair.records[i], f);
        first = false;
      }
      out += "\n      }";
    }
    out += "\n    }";
  }
  out += n == 0 ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace kelvo::dump

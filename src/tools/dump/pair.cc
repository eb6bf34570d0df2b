// Reading and checking a pair.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "compiler/area_key.h"
#include "compiler/driver.h"
#include "compiler/leftover.h"
#include "routines/routines.h"
#include "runtime/host.h"
#include "tools/dump/dump.h"
#include "tools/text.h"
#include "usage/nearest.h"

namespace kelvo::dump {

namespace {

// Why `name` could not be opened, from the open's result `h`.  A directory
// is refused by the open; the message has always said that it cannot be
// read.
std::string OpenFailure(HostFiles& files, const std::string& name, int h) {
  return (h == -EISDIR ? "cannot read '" : "cannot open '") + name + "': " + files.ErrorText(-h);
}

// Why `name` is refused once a byte past `limit` is read.
std::string TooLong(const std::string& name, const char* what, size_t limit) {
  return "cannot read '" + name + "': it is longer than " + std::to_string(kMaxAreas) + " " + what + " (" +
         std::to_string(limit) + " bytes), the most a pair holds";
}

// Reads all of `name` into `items`, and its size into `size`.  A sound
// pair holds at most 10000 items (`what` names them); a longer file, or one
// that never ends, is refused once a byte past that is read.  On failure a
// message naming the file.  The bytes are read straight into the items, in
// room sized from the file's size where the host tells it: read into a
// growing text and copied, a pair of 10000 areas took twice its size
// (peak RSS) and a tenth of --check's instructions under callgrind.
template <class T, class Allocator>
std::optional<std::string> ReadPairFile(HostFiles& files, const std::string& name, const char* what, uint64_t& size,
                                        std::vector<T, Allocator>& items) {
  const size_t limit = sizeof(T) * kMaxAreas;
  const int h = files.Open(name, OpenMode::kRead);
  if (h < 0) return OpenFailure(files, name, h);
  std::optional<std::string> failure;
  // Room for the file and the byte past it that tells it has ended.
  const int64_t hint = files.RegularSize(name);
  const size_t first = hint >= 0 ? std::min(static_cast<size_t>(hint), limit) + 1 : 65536;
  items.resize(first / sizeof(T) + 1);
  size_t have = 0;
  while (!failure) {
    size_t room = items.size() * sizeof(T) - have;
    if (room == 0) {
      items.resize(std::min(items.size() * 2, static_cast<size_t>(kMaxAreas) + 1));
      room = items.size() * sizeof(T) - have;
    }
    const size_t want = std::min(room, limit + 1 - have);
    const long n = files.Read(h, reinterpret_cast<char*>(items.data()) + have, want);
    if (n < 0) failure = "cannot read '" + name + "': " + files.ErrorText(static_cast<int>(-n));
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have > limit) {
      failure = TooLong(name, what, limit);
    }
  }
  files.Close(h);
  if (failure) {
    items.clear();
    return failure;
  }
  size = have;
  items.resize(have / sizeof(T));
  return std::nullopt;
}

// An area key, quoted for a fault: its text up to a NUL.
std::string QuotedKey(const char* key) { return Quote(Asc2Str(key, kKeySize).View(), QuoteStyle::kDouble); }

}  // namespace

void CheckRecord(const _area_r& r, std::vector<RecordFault>& out) {
  if (std::memcmp(r.id, "ADAT", 4) != 0) {
    out.push_back({"id", "id is " + Quote(std::string_view(r.id, 4), QuoteStyle::kDouble) + " (" +
                             HexBytes(std::string_view(r.id, 4)) + "), not \"ADAT\""});
  }
  if (r.struct_len != kRecordSize) out.push_back({"struct_len", "struct_len is " + Num(r.struct_len) + ", not 1120"});
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind != FieldKind::kByte) continue;  // the fill bytes
    const uint8_t b = static_cast<uint8_t>(FieldBytes(r, f)[0]);
    if (b != 0) out.push_back({std::string(f.name), std::string(f.name) + " is " + Num(b) + ", not 0"});
  }
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind != FieldKind::kOverrides) continue;
    const _override_r* ovr = Overrides(r, f);
    for (int k = 0; k < kOverrides; ++k) {
      if (ovr[k].fill != 0) {
        out.push_back({std::string(f.name),
                       std::string(f.name) + " entry " + Num(k + 1) + ": fill is " + Num(ovr[k].fill) + ", not 0"});
      }
    }
  }
  for (int k = 1; k < kAttribWords; ++k) {
    if (r.attrib[k] != r.attrib[0]) {
      out.push_back({"attrib", "attrib words differ: word 1 is " + HexWord(r.attrib[0], 4) + ", word " + Num(k + 1) +
                                   " is " + HexWord(r.attrib[k], 4)});
      break;
    }
  }
  if (r.areano[0] != r.name[1] || r.areano[1] != r.name[0]) {
    out.push_back({"areano", "areano is " + HexBytes(std::string_view(r.areano, 2)) +
                                 ", not the name's second and first characters (" +
                                 HexBytes(std::string_view(r.name, 2)) + " swapped)"});
  }
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind != FieldKind::kText) continue;
    if (reinterpret_cast<const char*>(&r)[f.offset + f.size - 1] != 0) {
      out.push_back(
          {std::string(f.name), std::string(f.name) + ": no NUL in its last byte; the text runs to the field's end"});
    }
  }
}

PairNames NamesOf(HostFiles& files, const std::string& word) {
  if (word.size() > 4 && files.RegularSize(word) >= 0) {
    const std::string suffix = word.substr(word.size() - 4);
    std::string lower = suffix;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lower == ".dat" || lower == ".ndx") {
      // The partner's suffix in the case of the word's own: "AREA.OLD.DAT"
      // goes with "AREA.OLD.NDX".
      const std::string other = lower == ".dat" ? ".ndx" : ".dat";
      std::string partner = word.substr(0, word.size() - 4);
      for (size_t i = 0; i < 4; ++i) partner += suffix[i] == lower[i] ? other[i] : UpCase(other[i]);
      const bool dat = lower == ".dat";
      return PairNames{word.substr(0, word.size() - 4), dat ? word : partner, dat ? partner : word};
    }
  }
  const std::string base = OutputBaseName(word);
  return PairNames{base, base + ".dat", base + ".ndx"};
}

std::optional<std::string> LoadPair(HostFiles& files, const PairNames& names, bool want_dat, bool want_ndx,
                                    Pair& pair) {
  pair = Pair{};
  pair.base = names.base;
  pair.dat_name = names.dat;
  pair.ndx_name = names.ndx;
  if (want_dat) {
    if (auto err = ReadPairFile(files, pair.dat_name, "records", pair.dat_size, pair.records)) return err;
    pair.has_dat = true;
  }
  if (want_ndx) {
    if (auto err = ReadPairFile(files, pair.ndx_name, "entries", pair.ndx_size, pair.entries)) return err;
    pair.has_ndx = true;
  }
  return std::nullopt;
}

std::optional<std::string> LoadPair(HostFiles& files, const std::string& base, bool want_dat, bool want_ndx,
                                    Pair& pair) {
  return LoadPair(files, PairNames{base, base + ".dat", base + ".ndx"}, want_dat, want_ndx, pair);
}

std::string Fault::Text() const {
  std::string line = file + ": ";
  // The position means something only along with a unit; a fault of the whole file has neither.
  if (unit != nullptr) line += std::string(unit) + " " + Num(position) + ": ";
  return line + message;
}

std::string Fault::Json() const {
  std::string j;
  JsonWriter w(j);
  PutJson(w);
  return j;
}

void Fault::PutJson(JsonWriter& w) const {
  w.BeginObject();
  w.HostMember("file", file);
  if (unit != nullptr) {
    w.NumberMember(unit, position);
  }
  w.Key("field");
  if (field.empty()) {
    w.Null();
  } else {
    w.String(field);
  }
  w.StringMember("message", message);
  w.End();
}

namespace {

Fault InFile(const std::string& file, std::string message) { return Fault{file, nullptr, -1, "", std::move(message)}; }

Fault At(const std::string& file, const char* unit, size_t position, std::string field, std::string message) {
  return Fault{file, unit, static_cast<int64_t>(position), std::move(field), std::move(message)};
}

// The faults of record `i`, `r`, of the data file `dat_name`, at the end of
// `faults`; `seen` holds the keys of the records before it, and gets its.
void CheckRecordAt(const std::string& dat_name, const _area_r& r, size_t i, std::map<AreaKey, size_t>& seen,
                   std::vector<Fault>& faults) {
  std::vector<RecordFault> found;
  CheckRecord(r, found);
  AreaKey key;
  std::memcpy(key.data(), r.name, kKeySize);
  const auto [first, fresh] = seen.emplace(key, i);
  if (!fresh) {
    found.push_back({"name", "area key " + QuotedKey(r.name) + " is record " +
                                 Num(static_cast<int64_t>(first->second)) +
                                 "'s too; the compiler makes one record per key"});
  }
  for (RecordFault& f : found) faults.push_back(At(dat_name, "record", i, std::move(f.field), std::move(f.message)));
}

// The files' sizes that are not whole records or entries.
void SizeFaults(const Pair& pair, size_t records, std::vector<Fault>& faults) {
  if (pair.has_dat && pair.dat_size % kRecordSize != 0) {
    faults.push_back(InFile(pair.dat_name, "size " + Num(static_cast<int64_t>(pair.dat_size)) +
                                               " is not a whole number of 1120-byte records (" +
                                               Num(static_cast<int64_t>(pair.dat_size % kRecordSize)) +
                                               " bytes after record " + Num(static_cast<int64_t>(records)) +
                                               " begin)"));
  }
  if (pair.has_ndx && pair.ndx_size % kIndexEntrySize != 0) {
    faults.push_back(InFile(pair.ndx_name, "size " + Num(static_cast<int64_t>(pair.ndx_size)) +
                                               " is not a whole number of 14-byte entries (" +
                                               Num(static_cast<int64_t>(pair.ndx_size % kIndexEntrySize)) +
                                               " bytes after entry " + Num(static_cast<int64_t>(pair.entries.size())) +
                                               " begin)"));
  }
}

// The index against the `records` records: its count, and each entry's
// offset and key.
template <class KeyAt>
void IndexFaults(const Pair& pair, size_t records, KeyAt key_at, std::vector<Fault>& faults) {
  if (pair.has_dat && pair.has_ndx && pair.entries.size() != records) {
    faults.push_back(InFile(pair.ndx_name, "holds " + Num(static_cast<int64_t>(pair.entries.size())) +
                                               " entries, the data file " + Num(static_cast<int64_t>(records)) +
                                               " records"));
  }
  for (size_t i = 0; i < pair.entries.size(); ++i) {
    const _andx& e = pair.entries[i];
    const int64_t expected = static_cast<int64_t>(i) * kRecordSize;
    if (e.offset != expected) {
      std::string f = "offset " + Num(e.offset) + ", expected " + Num(expected);
      if (e.offset >= 0 && e.offset % kRecordSize == 0) {
        f += " (it points at record " + Num(e.offset / kRecordSize) + ")";
      }
      faults.push_back(At(pair.ndx_name, "entry", i, "offset", f));
    }
    if (i < records) {
      const char* name = key_at(i);
      const AreaKey want = WrittenKey(name);
      if (std::memcmp(want.data(), e.name, kKeySize) != 0) {
        faults.push_back(At(pair.ndx_name, "entry", i, "name",
                            "key " + QuotedKey(e.name) + " does not belong to record " + Num(static_cast<int64_t>(i)) +
                                ", area " + Quote(Asc2Str(name, kKeySize).View(), QuoteStyle::kDouble) +
                                " (its key is " + QuotedKey(want.data()) + ")"));
      }
    }
  }
}

// Sort order: by the padded keys the compiler sorts by, taken from the
// records' names where there are records, else from the written keys.
template <class KeyAt>
void OrderFaults(const Pair& pair, size_t records, KeyAt key_at, std::vector<Fault>& faults) {
  const size_t n = pair.has_dat ? records : pair.entries.size();
  for (size_t i = 1; i < n; ++i) {
    const char* prev = pair.has_dat ? key_at(i - 1) : pair.entries[i - 1].name;
    const char* cur = pair.has_dat ? key_at(i) : pair.entries[i].name;
    const AreaKey a = PaddedKey(prev);
    const AreaKey b = PaddedKey(cur);
    if (std::memcmp(a.data(), b.data(), kKeySize) > 0) {
      const char* unit = pair.has_dat ? "record" : "entry";
      faults.push_back(At(pair.has_dat ? pair.dat_name : pair.ndx_name, unit, i, "name",
                          "out of order: key " + QuotedKey(cur) + " sorts before " + QuotedKey(prev) + " of " + unit +
                              " " + Num(static_cast<int64_t>(i - 1))));
    }
  }
}

// Every fault of the pair, given the faults of its `records` records
// alone and the area key of record i as `key_at(i)`: the files' sizes,
// the records' faults, the index against the records, the sort order.
template <class KeyAt>
std::vector<Fault> PairFaults(const Pair& pair, size_t records, KeyAt key_at, std::vector<Fault> record_faults) {
  std::vector<Fault> faults;
  SizeFaults(pair, records, faults);
  for (Fault& f : record_faults) faults.push_back(std::move(f));
  IndexFaults(pair, records, key_at, faults);
  OrderFaults(pair, records, key_at, faults);
  return faults;
}

}  // namespace

std::vector<Fault> Validate(const Pair& pair) {
  std::vector<Fault> record_faults;
  std::map<AreaKey, size_t> seen;
  for (size_t i = 0; i < pair.records.size(); ++i)
    CheckRecordAt(pair.dat_name, pair.records[i], i, seen, record_faults);
  return PairFaults(
      pair, pair.records.size(), [&](size_t i) { return pair.records[i].name; }, std::move(record_faults));
}

std::optional<std::string> CheckPair(HostFiles& files, const PairNames& names, bool want_ndx, Pair& pair,
                                     std::vector<Fault>& faults, size_t& records) {
  pair = Pair{};
  pair.base = names.base;
  pair.dat_name = names.dat;
  pair.ndx_name = names.ndx;
  faults.clear();
  records = 0;
  const size_t limit = kRecordSize * kMaxAreas;
  const int h = files.Open(pair.dat_name, OpenMode::kRead);
  if (h < 0) return OpenFailure(files, pair.dat_name, h);
  // 58 records, just under 64 KiB: small enough to come from the heap's
  // reused pages rather than fresh ones, and a whole number of records, so
  // that only the file's end leaves a piece of one.
  std::vector<_area_r> piece(65536 / kRecordSize);
  const size_t piece_bytes = piece.size() * kRecordSize;
  std::vector<AreaKey> keys;
  std::map<AreaKey, size_t> seen;
  std::vector<Fault> record_faults;
  std::optional<std::string> failure;
  uint64_t have = 0;
  bool ended = false;
  while (!failure && !ended) {
    size_t fill = 0;
    while (fill < piece_bytes && have <= limit) {
      const size_t want = std::min(piece_bytes - fill, static_cast<size_t>(limit + 1 - have));
      const long n = files.Read(h, reinterpret_cast<char*>(piece.data()) + fill, want);
      if (n < 0) failure = "cannot read '" + pair.dat_name + "': " + files.ErrorText(static_cast<int>(-n));
      if (n <= 0) break;
      fill += static_cast<size_t>(n);
      have += static_cast<size_t>(n);
    }
    if (failure) break;
    if (have > limit) {
      failure = TooLong(pair.dat_name, "records", limit);
      break;
    }
    ended = fill < piece_bytes;
    for (size_t k = 0; k < fill / kRecordSize; ++k) {
      CheckRecordAt(pair.dat_name, piece[k], keys.size(), seen, record_faults);
      AreaKey key;
      std::memcpy(key.data(), piece[k].name, kKeySize);
      keys.push_back(key);
    }
  }
  files.Close(h);
  if (failure) return failure;
  pair.has_dat = true;
  pair.dat_size = have;
  if (want_ndx) {
    if (auto err = ReadPairFile(files, pair.ndx_name, "entries", pair.ndx_size, pair.entries)) return err;
    pair.has_ndx = true;
  }
  records = keys.size();
  faults = PairFaults(
      pair, keys.size(), [&](size_t i) { return keys[i].data(); }, std::move(record_faults));
  return std::nullopt;
}

namespace {

// The key an AREA line with `name` gives.
AreaKey LineKey(std::string_view name) {
  // Blanks have to go before the key is made, or they would take up places in it.
  ShortString value(name);
  TrimLeading(value);
  CaseConvert(value, true);
  return MakeAreaKey(value);
}

}  // namespace

std::vector<size_t> FindArea(const Pair& pair, std::string_view name) {
  const AreaKey key = LineKey(name);
  std::vector<size_t> found;
  for (size_t i = 0; i < pair.records.size(); ++i) {
    // Exact bytes are compared, and every match is kept, since a pair with faults may hold a key
    // more than once.
    if (std::memcmp(pair.records[i].name, key.data(), kKeySize) == 0) found.push_back(i);
  }
  return found;
}

std::vector<size_t> NearestAreas(const Pair& pair, std::string_view name, size_t most) {
  const AreaKey key = LineKey(name);
  const std::string want = Asc2Str(key.data(), kKeySize).Str();
  NearestRanking ranking(most);
  std::set<AreaKey> seen;
  for (size_t i = 0; i < pair.records.size(); ++i) {
    AreaKey k;
    std::memcpy(k.data(), pair.records[i].name, kKeySize);
    if (!seen.insert(k).second) continue;  // the first record of a key answers for it
    ranking.Weigh(want, Asc2Str(k.data(), kKeySize).View(), i);
  }
  return ranking.indices();
}

std::vector<std::string> LeftoverNotes(HostFiles& files, const std::string& base) {
  std::vector<std::string> notes;
  {
    // The work file a run leaves when it stops part-way, beside the pair as
    // it was named: only a run that stops again writes over it, and no run
    // removes it.
    const std::string dir = SplitPath(base).first;
    std::vector<std::string> here;
    files.List(dir, here);
    if (std::find(here.begin(), here.end(), kWorkFileName) != here.end()) {
      const std::string path = JoinPath(dir, kWorkFileName);
      notes.push_back("kelvo-dump: note: '" + path +
                      "' is the work file a kelvo run left when it stopped part-way; the board does not read it, "
                      "and no kelvo run removes it: to remove it from a shell, " +
                      RemoveCommand(path));
    }
  }
  // Beside the files the outputs' names lead to, where kelvo writes them.
  for (const bool index : {false, true}) {
    const auto [dir, file] = SplitPath(RealPlace(files, base + (index ? ".ndx" : ".dat")));
    std::vector<std::string> names;
    files.List(dir, names);
    std::sort(names.begin(), names.end());
    const std::string output_file = base + (index ? ".ndx" : ".dat");
    for (const std::string& name : names) {
      std::optional<LeftoverName> left = ParseTempName(name, file);
      if (!left) continue;
      left->index = index;
      const std::string path = JoinPath(dir, name);
      const std::string output = "'" + base + "'";
      const std::string run = "a kelvo run into " + output + " (process " + Num(left->pid) + ")";
      const char* kind = left->index ? "index file" : "data file";
      const std::string what = left->second_name
                                   ? std::string("the second name of the old ") + kind + ", kept for a rollback by "
                                   : std::string("a temporary ") + kind + " of ";
      std::string note = "kelvo-dump: note: '" + path + "' is " + what + run;
      // A live run holds its temporaries; on a host without holds, the
      // process number in the name has to tell.  A file that cannot be
      // opened to look for a hold is said to be that, not guessed at.
      const int held = files.Held(path);
      // Asked only where the answer is told.
      const auto only_old_areas = [&] { return left->second_name && !index && files.RegularSize(output_file) < 0; };
      if (held == 1 || (WithoutHolds(held) && files.Running(left->pid))) {
        note += ", which is still at work";
      } else if (held < 0 && held != -ENOENT && !WithoutHolds(held)) {
        note += "; it cannot be opened (" + files.ErrorText(-held) + ") to tell whether a run holds it";
        if (only_old_areas()) {
          note += ", and '" + output_file + "' is missing, so this may hold the board's old areas";
        }
      } else if (only_old_areas()) {
        note += " that was cut short; '" + output_file +
                "' is missing, so this holds the board's old areas: rename it to '" + output_file + "'";
      } else {
        note += " that was cut short; the board does not read it, and the next kelvo run into " + output +
                " that succeeds removes it";
      }
      notes.push_back(note);
    }
  }
  return notes;
}

}  // namespace kelvo::dump

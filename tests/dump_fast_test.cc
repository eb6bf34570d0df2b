// kelvo-dump's fast paths against their plain versions: the remembered
// texts of the JSON view, the view put out a few areas at a time, and
// --check's records checked as they are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "compiler/area_key.h"
#include "compiler/records.h"
#include "json_syntax.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "tools/dump/dump.h"
#include "tools/dump/json_memo.h"
#include "tools/field_text.h"
#include "tools/text.h"

namespace kelvo::test {
namespace {

_override_r Entry(int16_t priv, int32_t lock, uint8_t ch, uint8_t fill = 0) {
  _override_r o;
  o.priv = priv;
  o.lock = lock;
  o.ch = ch;
  o.fill = fill;
  return o;
}

// The memo gives each entry the text OverrideJson gives it, whatever came
// before: the same entry again, entries that share a slot, entries that
// differ in one byte.
TEST(OverrideJsonMemo, GivesWhatThePlainVersionGives) {
  std::vector<_override_r> entries = {
      Entry(0, 0, 0),    Entry(0, 0, 0),          Entry(10, 0, 'R'),      Entry(10, 0, 'W'),
      Entry(10, 1, 'R'), Entry(-1, -1, 255, 255), Entry(0, 0, 0, 1),      Entry(30000, 0x7FFFFFFF, '"'),
      Entry(0, 0, '\\'), Entry(0, 0, 0),          Entry(-32768, 0, 0x80), Entry(10, 0, 'R'),
  };
  // Random entries from a small pool, so that entries come back after
  // others have taken their slots, and from the whole range.
  std::mt19937 rng(7);
  std::vector<_override_r> pool;
  for (int i = 0; i < 200; ++i) {
    pool.push_back(Entry(static_cast<int16_t>(rng()), static_cast<int32_t>(rng()), static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0)));
  }
  for (int i = 0; i < 5000; ++i) entries.push_back(pool[rng() % pool.size()]);
  dump::OverrideJsonMemo memo;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string out = "head";
    JsonWriter w(out);
    memo.Put(w, entries[i]);
    ASSERT_EQ(out, "head" + dump::OverrideJson(entries[i])) << "entry " << i;
  }
}

// A text field's JSON, texts with nothing behind their NUL taken the short
// way, is what the plain split of the field gives.
TEST(DumpFieldJson, TextsAsTheirSplitGivesThem) {
  const FieldInfo& f = *FieldNamed("msginfo");
  struct Case {
    const char* what;
    std::string bytes;  // the field's first bytes; the rest are 0
  };
  const Case cases[] = {
      {"empty", ""},
      {"a text", "General chat"},
      {"a quote and a backslash", "say \"hi\" \\ there"},
      {"a byte above 127", "caf\x82"},
      {"a byte behind the NUL", std::string("ab\0c", 4)},
      {"a byte just behind the NUL", std::string("ab\0\0\0x", 6)},
      {"only bytes behind a leading NUL", std::string("\0\0z", 3)},
      {"no NUL at all", std::string(static_cast<size_t>(f.size), 'x')},
      {"a byte in the last place", std::string("t\0", 2) + std::string(static_cast<size_t>(f.size) - 3, '\0') + "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _area_r r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(reinterpret_cast<char*>(&r) + f.offset, c.bytes.data(), c.bytes.size());
    const TextParts parts = SplitText(reinterpret_cast<const char*>(&r) + f.offset, f.size);
    std::string want = "{\"text\": " + JsonString(parts.text);
    if (!parts.tail.empty()) want += ", \"behind_nul\": " + JsonString(HexBytes(parts.tail));
    EXPECT_EQ(dump::FieldJson(r, f), want + "}");
  }
}

// A sink that keeps each piece apart.
class PieceSink : public ByteSink {
 public:
  void Put(std::string_view bytes) override {
    largest = std::max(largest, bytes.size());
    ++pieces;
    text.append(bytes);
  }
  size_t largest = 0;
  size_t pieces = 0;
  std::string text;
};

// The view of many areas goes out in pieces no larger than a few areas'
// text, however many areas there are, and with its remembered texts is the
// view built whole without them: privileges, locks and override entries
// drawn from a few values, so that they repeat, and from the whole range.
TEST(DumpJsonView, GoesOutInPiecesOfAFewAreasAsTheWholeViewIs) {
  std::mt19937 rng(11);
  auto few_or_any = [&](uint32_t few) { return rng() % 3 == 0 ? rng() : rng() % few; };
  // Values apart only in their high bytes, for a memo that keys by fewer.
  static constexpr int32_t kLocks[] = {0, 1, 0x10000, 0x10001, -1, 0x7FFF0000};
  static constexpr int16_t kPrivs[] = {0, 1, 256, 257, -1, -32768};
  auto lock = [&] { return rng() % 4 == 0 ? static_cast<int32_t>(rng()) : kLocks[rng() % std::size(kLocks)]; };
  auto priv = [&] { return rng() % 4 == 0 ? static_cast<int16_t>(rng()) : kPrivs[rng() % std::size(kPrivs)]; };
  dump::Pair pair;
  pair.base = "area";
  pair.dat_name = "area.dat";
  pair.has_dat = true;
  for (int i = 0; i < 600; ++i) {
    _area_r r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.id, "ADAT", 4);
    std::snprintf(r.name, sizeof r.name, "A%04d", i);
    r.msgpriv = priv();
    r.filepriv = priv();
    r.msglock = lock();
    r.filelock = lock();
    for (_override_r& o : r.movr) o = rng() % 4 == 0 ? Entry(priv(), lock(), 'R') : Entry(0, 0, 0);
    for (_override_r& o : r.fovr)
      o = Entry(static_cast<int16_t>(few_or_any(2)), 0, static_cast<uint8_t>(few_or_any(2)));
    pair.records.push_back(r);
  }
  pair.dat_size = pair.records.size() * sizeof(_area_r);
  const std::vector<dump::Fault> faults = dump::Validate(pair);
  PieceSink sink;
  dump::PutJsonView(pair, faults, sink);
  const std::string whole = dump::JsonView(pair, faults);
  // Where they part, not the whole megabytes.
  const size_t at = static_cast<size_t>(
      std::mismatch(sink.text.begin(), sink.text.end(), whole.begin(), whole.end()).first - sink.text.begin());
  EXPECT_EQ(sink.text.substr(at > 200 ? at - 200 : 0, 400), whole.substr(at > 200 ? at - 200 : 0, 400));
  EXPECT_EQ(sink.text.size(), whole.size());
  EXPECT_EQ(JsonSyntaxError(sink.text), "");
  EXPECT_GT(sink.pieces, 10u);
  EXPECT_LT(sink.largest, size_t{96} << 10);
}

// A pair of `n` sound records named A00000, A00001, ... and its index.
void MakePair(size_t n, std::string& dat, std::string& ndx) {
  dat.clear();
  ndx.clear();
  for (size_t i = 0; i < n; ++i) {
    _area_r r{};
    std::memcpy(r.id, "ADAT", 4);
    r.struct_len = kRecordSize;
    std::snprintf(r.name, sizeof r.name, "A%05zu", i);
    r.areano[0] = r.name[1];
    r.areano[1] = r.name[0];
    dat.append(reinterpret_cast<const char*>(&r), sizeof r);
    _andx e{};
    e.offset = static_cast<int32_t>(i * kRecordSize);
    const AreaKey key = WrittenKey(r.name);
    std::memcpy(e.name, key.data(), kKeySize);
    ndx.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
}

std::vector<std::string> JsonLines(const std::vector<dump::Fault>& faults) {
  std::vector<std::string> lines;
  for (const dump::Fault& f : faults) lines.push_back(f.Json());
  return lines;
}

// CheckPair gives what LoadPair and Validate give on the pair in `files`:
// the same failure, or the same faults (file, position, field, message)
// and the same number of records and entries.
void ExpectSameCheck(MemFiles& files, bool want_ndx) {
  const dump::PairNames names{"area", "area.dat", "area.ndx"};
  dump::Pair whole;
  const std::optional<std::string> load_failure = dump::LoadPair(files, names, true, want_ndx, whole);
  dump::Pair streamed;
  std::vector<dump::Fault> faults;
  size_t records = 0;
  const std::optional<std::string> failure = dump::CheckPair(files, names, want_ndx, streamed, faults, records);
  ASSERT_EQ(failure, load_failure);
  if (failure) return;
  EXPECT_EQ(JsonLines(faults), JsonLines(dump::Validate(whole)));
  EXPECT_EQ(records, whole.records.size());
  EXPECT_EQ(streamed.entries.size(), whole.entries.size());
  EXPECT_EQ(streamed.dat_size, whole.dat_size);
}

// The piece --check reads the data file through holds 58 records: the
// damage sits at its edges, inside the first piece and in the last.
TEST(DumpCheckPair, FindsWhatTheWholePairGives) {
  constexpr size_t kPiece = 58 * kRecordSize;
  struct Case {
    const char* what;
    size_t records;
    std::function<void(std::string& dat, std::string& ndx, MemFiles& files)> apply;
  };
  const auto flip = [](std::string& b, size_t at) { b[at] = static_cast<char>(b[at] ^ 0x41); };
  const auto put_record = [](std::string& dat, size_t to, size_t from) {
    const std::string r = dat.substr(from * kRecordSize, kRecordSize);
    dat.replace(to * kRecordSize, kRecordSize, r);
  };
  const Case cases[] = {
      {"sound, several pieces", 200, [](std::string&, std::string&, MemFiles&) {}},
      {"sound, whole pieces", 116, [](std::string&, std::string&, MemFiles&) {}},
      {"empty", 0, [](std::string&, std::string&, MemFiles&) {}},
      {"cut short at a piece's end", 200, [&](std::string& dat, std::string&, MemFiles&) { dat.resize(kPiece - 1); }},
      {"cut short in a record", 200, [](std::string& dat, std::string&, MemFiles&) { dat.resize(dat.size() - 100); }},
      {"extra bytes", 200, [](std::string& dat, std::string&, MemFiles&) { dat += "xyz"; }},
      {"extra bytes after whole pieces", 116, [](std::string& dat, std::string&, MemFiles&) { dat += "x"; }},
      {"index cut short", 200, [](std::string&, std::string& ndx, MemFiles&) { ndx.resize(ndx.size() - 5); }},
      {"index with extra entries", 200, [](std::string&, std::string& ndx, MemFiles&) { ndx += ndx.substr(0, 28); }},
      {"wrong offsets", 200,
       [&](std::string&, std::string& ndx, MemFiles&) {
         for (size_t e : {0, 57, 58, 199}) flip(ndx, e * kIndexEntrySize + 1);
       }},
      {"wrong key in the index", 200, [&](std::string&, std::string& ndx, MemFiles&) { flip(ndx, 58 * 14 + 5); }},
      {"damaged records at a piece's edges", 200,
       [&](std::string& dat, std::string&, MemFiles&) {
         for (size_t r : {0, 57, 58, 116, 199}) flip(dat, r * kRecordSize + 1 + r % 7 * 150);
       }},
      {"a key twice, across pieces", 200,
       [&](std::string& dat, std::string&, MemFiles&) {
         put_record(dat, 58, 57);
         put_record(dat, 150, 3);
       }},
      {"out of order", 200, [&](std::string& dat, std::string&, MemFiles&) { put_record(dat, 58, 190); }},
      {"the largest pair", 10000, [](std::string&, std::string&, MemFiles&) {}},
      {"longer than the largest pair", 10000,
       [](std::string& dat, std::string&, MemFiles&) { dat += dat.substr(0, kRecordSize); }},
      {"no index", 200, [](std::string&, std::string&, MemFiles& files) { files.Remove("area.ndx"); }},
      {"no data file", 200, [](std::string&, std::string&, MemFiles& files) { files.Remove("area.dat"); }},
  };
  {
    // The made pair is sound: the cases' faults are their damage's.
    std::string dat, ndx;
    MakePair(200, dat, ndx);
    MemFiles files;
    files.Put("area.dat", dat);
    files.Put("area.ndx", ndx);
    dump::Pair pair;
    ASSERT_FALSE(dump::LoadPair(files, "area", true, true, pair).has_value());
    const std::vector<dump::Fault> faults = dump::Validate(pair);
    ASSERT_TRUE(faults.empty()) << faults[0].Text();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dat, ndx;
    MakePair(c.records, dat, ndx);
    MemFiles files;
    files.Put("area.dat", "");
    files.Put("area.ndx", "");
    c.apply(dat, ndx, files);
    if (files.Has("area.dat")) files.Put("area.dat", dat);
    if (files.Has("area.ndx")) files.Put("area.ndx", ndx);
    for (const bool want_ndx : {true, false}) ExpectSameCheck(files, want_ndx);
  }
}

// Random damage to random pairs: bytes changed anywhere, records moved,
// files cut or lengthened.
TEST(DumpCheckPair, FindsWhatTheWholePairGivesOnRandomDamage) {
  std::mt19937 rng(37);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string dat, ndx;
    MakePair(rng() % 180, dat, ndx);
    for (int k = rng() % 6; k > 0; --k) {
      std::string& b = rng() % 3 == 0 ? ndx : dat;
      if (!b.empty()) b[rng() % b.size()] = static_cast<char>(rng());
    }
    if (rng() % 4 == 0 && dat.size() >= 2 * kRecordSize) {
      const size_t n = dat.size() / kRecordSize;
      const std::string r = dat.substr(rng() % n * kRecordSize, kRecordSize);
      dat.replace(rng() % n * kRecordSize, kRecordSize, r);
    }
    if (rng() % 4 == 0) dat.resize(rng() % (dat.size() + kRecordSize));
    if (rng() % 6 == 0) ndx.resize(rng() % (ndx.size() + 30));
    MemFiles files;
    files.Put("area.dat", dat);
    files.Put("area.ndx", ndx);
    ExpectSameCheck(files, rng() % 5 != 0);
  }
}

}  // namespace
}  // namespace kelvo::test

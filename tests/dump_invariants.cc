#include "dump_invariants.h"

#include <cstring>
#include <set>
#include <vector>

#include "compiler/driver.h"
#include "routines/routines.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "tools/dump/dump.h"

namespace kelvo::test {

namespace {

constexpr size_t kHeader = 4;

// Thrown by Expect with what broke.
struct Broken {
  std::string what;
};

void Expect(bool ok, const std::string& what) {
  if (!ok) throw Broken{what};
}

// Puts `n` bytes at `bytes` into the file `name` of `files`, in the buffer
// the file had before.
void Store(MemFiles& files, const std::string& name, const char* bytes, size_t n) {
  const int h = files.Open(name, OpenMode::kCreate);
  Expect(h >= 0, "cannot create " + name + " in memory");
  Expect(n == 0 || files.Write(h, bytes, n) == static_cast<long>(n), "cannot write " + name + " in memory");
  files.Close(h);
}

}  // namespace

std::string DumpInput(const std::string& dat, const std::string& ndx, uint8_t options) {
  std::string input(1, static_cast<char>(options));
  for (int k = 0; k < 3; ++k) input += static_cast<char>((ndx.size() >> (8 * k)) & 0xFF);
  return input + ndx + dat;
}

struct DumpChecker::State {
  MemFiles files;
  StringSink console, report;
  dump::Pair pair, both, back;
  int64_t recompiled = 0;
  bool fuzzing = false;
};

DumpChecker::DumpChecker(bool fuzzing) : st_(std::make_unique<State>()) { st_->fuzzing = fuzzing; }
DumpChecker::~DumpChecker() = default;
int64_t DumpChecker::recompiled() const { return st_->recompiled; }

std::string DumpChecker::Check(const uint8_t* data, size_t size) try {
  State& s = *st_;
  const char* bytes = reinterpret_cast<const char*>(data);
  const uint8_t options = size > 0 ? data[0] : 0;
  size_t ndx_size = 0;
  for (size_t k = 1; k < kHeader && k < size; ++k) ndx_size |= size_t{data[k]} << (8 * (k - 1));
  const size_t body = size > kHeader ? size - kHeader : 0;
  ndx_size = std::min(ndx_size, body);
  Store(s.files, "in.ndx", bytes + kHeader, ndx_size);
  Store(s.files, "in.dat", bytes + kHeader + ndx_size, body - ndx_size);

  // One view, on the files asked for.
  const bool want_ndx = (options & 3) != 2;
  const bool want_dat = (options & 3) != 1;
  Expect(!dump::LoadPair(s.files, "in", want_dat, want_ndx, s.pair).has_value(), "a pair in memory is read");
  const std::vector<dump::Fault> faults = dump::Validate(s.pair);
  switch ((options >> 2) & 3) {
    case 0:
      // Within a width every line keeps to it, counted in characters, in
      // either form of the text.
      for (const bool utf8 : {false, true}) {
        const std::string table = dump::TableView(s.pair, 80, utf8);
        size_t columns = 0;
        for (const char c : table) {
          if (c == '\n') {
            columns = 0;
          } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            Expect(++columns <= 80, "a table line is wider than 80 columns");
          }
        }
        dump::TableView(s.pair, 0, utf8);
      }
      break;
    case 1: dump::JsonView(s.pair, faults); break;
    case 2:
      for (size_t i = 0; i < s.pair.records.size() && i < 4; ++i) dump::DetailView(s.pair, i);
      if (!s.pair.records.empty()) {
        // An area asked for by its name, and by the name mistyped.
        const std::string name = Asc2Str(s.pair.records.back().name, sizeof s.pair.records.back().name).Str();
        dump::FindArea(s.pair, name);
        dump::NearestAreas(s.pair, name.substr(0, name.size() / 2) + "#" + name.substr(name.size() / 2));
      }
      break;
    case 3: {
      const dump::PairDiff self = dump::Diff(s.pair, s.pair);
      Expect(self.Same(), "a pair differs from nothing in itself");
      dump::DiffJson(s.pair, faults, s.pair, faults, &self);
      // One area fewer: the diff names that one alone.
      std::set<AreaKey> keys;
      for (const _area_r& r : s.pair.records) {
        AreaKey k;
        std::memcpy(k.data(), r.name, kKeySize);
        keys.insert(k);
      }
      if (!s.pair.records.empty() && keys.size() == s.pair.records.size()) {
        s.back = s.pair;
        s.back.base = "less";
        s.back.records.erase(s.back.records.begin() + static_cast<long>(size % s.back.records.size()));
        const dump::PairDiff less = dump::Diff(s.pair, s.back);
        Expect(less.removed == 1 && less.added == 0 && less.changed == 0 && less.areas.size() == 1,
               "taking one area out of a pair removes that area and changes no other");
        dump::DiffText(s.pair, s.back, less);
      }
      break;
    }
  }

  // The decompiler on the whole pair: --ctl claims success (exits 0) when
  // the pair is sound and the text says all of it.
  const dump::Pair* whole = &s.pair;
  if (!want_dat || !want_ndx) {
    Expect(!dump::LoadPair(s.files, "in", true, true, s.both).has_value(), "a pair in memory is read");
    whole = &s.both;
  }
  const bool sound = whole == &s.pair ? faults.empty() : dump::Validate(*whole).empty();
  if (!sound && s.fuzzing && (size & 8) == 0) return "";
  // The text is the run's own: a buffer kept from one input to the next
  // that grows with some of them looks like a leak to the fuzzer, which
  // then stops to look for one.
  const dump::CtlResult ctl = dump::Decompile(*whole);
  if (!sound || !ctl.problems.empty()) return "";

  Store(s.files, "back.ctl", ctl.text.data(), ctl.text.size());
  s.files.Remove("back.dat");
  s.files.Remove("back.ndx");
  s.console.text.clear();
  s.report.text.clear();
  Runtime rt(s.files, s.console, s.report, false);
  Expect(RunKelvo({"back.ctl", "back"}, rt) == 0, "the text of --ctl compiles");
  ++s.recompiled;
  const std::string* dat = s.files.Contents("back.dat");
  const std::string* ndx = s.files.Contents("back.ndx");
  Expect(dat != nullptr && ndx != nullptr, "the compile of the text of --ctl writes a pair");
  Expect(*dat == *s.files.Contents("in.dat"), "the text of --ctl compiles to the same data file");
  Expect(*ndx == *s.files.Contents("in.ndx"), "the text of --ctl compiles to the same index file");
  Expect(!dump::LoadPair(s.files, "back", true, true, s.back).has_value(), "the compiled pair is read");
  Expect(dump::Diff(*whole, s.back).Same(), "the diff finds nothing between a pair and its text compiled");
  return "";
} catch (const Broken& b) {
  return b.what;
}

}  // namespace kelvo::test

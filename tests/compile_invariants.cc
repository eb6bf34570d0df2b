#include "compile_invariants.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compiler/driver.h"
#include "compiler/leftover.h"
#include "compiler/state.h"
#include "faulty_files.h"
#include "runtime/runtime.h"

namespace kelvo::test {

namespace {

constexpr size_t kRec = 1120;
constexpr size_t kEntry = 14;
constexpr size_t kKey = 10;

// Thrown by Check with what broke.
struct Broken {
  std::string what;
};

void Check(bool ok, const char* what, size_t at = 0) {
  if (!ok) throw Broken{std::string(what) + " (at " + std::to_string(at) + ")"};
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The key the board sorts by, from the first ten bytes of a record's name:
// the text before the first NUL, right-aligned with blanks when it begins
// with a digit, else left-aligned.
std::string PaddedKey(const char* name) {
  size_t len = 0;
  while (len < kKey && name[len] != '\0') ++len;
  const std::string text(name, len);
  if (len > 0 && text[0] >= '0' && text[0] <= '9') return std::string(kKey - len, ' ') + text;
  return text + std::string(kKey - len, ' ');
}

// The key as written: no blanks at either end, one blank for each inner
// run, NUL bytes up to ten.
std::string WrittenKey(const std::string& padded) {
  std::string out;
  for (char c : padded) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.resize(kKey, '\0');
  return out;
}

void CheckOutputs(const std::string& dat, const std::string& ndx, const std::string& console) {
  Check(dat.size() % kRec == 0, "data file is whole records");
  Check(ndx.size() % kEntry == 0, "index is whole entries");
  const size_t n = dat.size() / kRec;
  Check(ndx.size() / kEntry == n, "one entry per record");
  Check(n <= 10000, "at most 10000 areas");
  const std::string done = "Processed " + std::to_string(n) + " areas\r\n";
  Check(console.size() >= done.size() && console.compare(console.size() - done.size(), done.size(), done) == 0,
        "the count line tells the number of records");

  std::string previous;
  for (size_t k = 0; k < n; ++k) {
    const char* rec = dat.data() + k * kRec;
    const std::string entry = ndx.substr(k * kEntry, kEntry);
    Check(U32(entry, 0) == k * kRec, "entry k points at record k", k);
    Check(std::memcmp(rec, "ADAT", 4) == 0, "record starts with ADAT", k);
    Check(static_cast<unsigned char>(rec[4]) == (kRec & 0xFF) && static_cast<unsigned char>(rec[5]) == (kRec >> 8),
          "record length is 1120", k);
    for (size_t fill : {394u, 395u, 800u, 801u}) Check(rec[fill] == 0, "fill byte is zero", k * kRec + fill);
    for (size_t side : {852u, 980u})
      for (size_t i = 0; i < 16; ++i)
        Check(rec[side + 8 * i + 7] == 0, "override fill is zero", k * kRec + side + 8 * i);
    const std::string padded = PaddedKey(rec + 8);
    Check(entry.compare(4, kKey, WrittenKey(padded)) == 0, "written key agrees with the record's name", k);
    Check(k == 0 || previous <= padded, "keys in sort order", k);  // std::string compares bytes unsigned
    previous = padded;
  }
}

}  // namespace

std::vector<std::string> CutControlFiles(const std::string& input) {
  std::vector<std::string> texts;
  size_t start = 0;
  while (texts.size() < 3) {
    const size_t cut = input.find(kControlFileCut, start);
    if (cut == std::string::npos) break;
    texts.push_back(input.substr(start, cut - start));
    start = cut + 1;
  }
  texts.push_back(input.substr(start));
  return texts;
}

namespace {

const std::string kOldDat = "the board's data file before the run";
const std::string kOldNdx = "the board's index before the run";

struct MemRun {
  int status = -1;
  std::string console;
  std::string report;
};

// Puts the control files (and the board's old outputs) into `mem`; gives
// the command-line words.
std::vector<std::string> Load(MemFiles& mem, const std::vector<std::string>& texts, bool old_outputs) {
  std::vector<std::string> args;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".ctl";
    mem.Put(name, texts[i]);
    args.push_back(name);
  }
  if (old_outputs) {
    mem.Put("out.dat", kOldDat);
    mem.Put("out.ndx", kOldNdx);
  }
  args.push_back("out");
  return args;
}

MemRun Run(HostFiles& files, const std::vector<std::string>& args) {
  StringSink console, report;
  Runtime rt(files, console, report, false);
  MemRun r;
  r.status = RunKelvo(args, rt);
  r.console = console.text;
  r.report = report.text;
  return r;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The clean run's checks; false when the run stopped at the index's limit.
bool CheckClean(const MemFiles& mem, const std::vector<std::string>& args, const MemRun& r, bool old_outputs) {
  std::vector<std::string> expected(args.begin(), args.end() - 1);
  if (r.status == 203 && r.console.find("too many areas") != std::string::npos) {
    // More areas than the index holds: the run stops and writes nothing
    // the board would read.
    if (old_outputs) {
      Check(mem.Get("out.dat") == kOldDat && mem.Get("out.ndx") == kOldNdx, "the board's files as they were");
    } else {
      Check(!mem.Has("out.dat") && !mem.Has("out.ndx"), "no outputs after a stopped run");
    }
    return false;
  }
  if (old_outputs && r.console.find("kelvo: no area found") != std::string::npos) {
    // No area, and the board has a pair with areas: the run keeps it and
    // writes nothing, not even the work file.
    Check(r.status == 1, "a run that finds no area over a pair with areas exits 1");
    Check(r.report.empty(), "no run-time error report");
    Check(r.console.ends_with("sorting index file\r\nkelvo: no area found, so 'out.dat' and 'out.ndx' are kept as "
                              "they were (to write an empty pair, remove them first)\r\n"),
          "the notice follows the sorting line");
    Check(mem.Get("out.dat") == kOldDat && mem.Get("out.ndx") == kOldNdx, "the board's files as they were");
    expected.push_back("out.dat");
    expected.push_back("out.ndx");
    Check(mem.Names() == Sorted(expected), "nothing written besides");
    return false;
  }
  Check(r.status == 0, "a run on files that all exist succeeds");
  Check(r.report.empty(), "no run-time error report");
  Check(mem.open_handles() == 0, "every file is closed");
  expected.push_back("out.dat");
  expected.push_back("out.ndx");
  Check(mem.Names() == Sorted(expected), "only the control files and the two outputs remain");
  CheckOutputs(mem.Get("out.dat"), mem.Get("out.ndx"), r.console);
  return true;
}

}  // namespace

namespace {

// The in-memory file systems of the checks, emptied for each input rather
// than made anew: a fuzzer runs thousands of inputs a second through them.
MemFiles& Fresh(int which) {
  static MemFiles mems[2];
  mems[which].Clear();
  return mems[which];
}

}  // namespace

std::string CheckCompile(const std::string& input) try {
  MemFiles& mem = Fresh(0);
  const std::vector<std::string> args = Load(mem, CutControlFiles(input), false);
  const MemRun r = Run(mem, args);
  CheckClean(mem, args, r, false);
  return "";
} catch (const Broken& b) {
  return b.what;
}

std::string CheckCompileWithFault(const std::string& input, uint64_t choice) try {
  const std::vector<std::string> texts = CutControlFiles(input);
  MemFiles& clean_mem = Fresh(0);
  const std::vector<std::string> args = Load(clean_mem, texts, true);
  FaultyFiles counter(clean_mem);
  const MemRun clean = Run(counter, args);
  if (!CheckClean(clean_mem, args, clean, true)) return "";
  const std::string new_dat = clean_mem.Get("out.dat");
  const std::string new_ndx = clean_mem.Get("out.ndx");

  const size_t ops = counter.ops().size();
  const int n = static_cast<int>(1 + choice % ops);
  const auto fault = static_cast<Fault>((choice / ops) % 7);
  // The directory's sync comes after the renames: when it fails, the new
  // pair is in place and the run says it cannot vouch for it.
  const OpRecord& op = counter.ops()[static_cast<size_t>(n - 1)];
  const bool after_renames = op.kind == OpKind::kSync && op.directory;
  MemFiles& mem = Fresh(1);
  Load(mem, texts, true);
  FaultyFiles faulty(mem, n, fault);
  const MemRun r = Run(faulty, args);
  Check(mem.open_handles() == 0, "every file is closed after a fault");
  std::vector<std::string> names = mem.Names();
  std::vector<std::string> expected(args.begin(), args.end() - 1);
  expected.push_back("out.dat");
  expected.push_back("out.ndx");
  // A control file that ends early cannot be told from a shorter one: the
  // run compiles what it got, soundly, but not what the clean run got.
  const bool control_cut_short = fault == Fault::kShortRead && op.kind == OpKind::kRead && op.path.ends_with(".ctl");
  if (control_cut_short && r.status == 1 && r.console.find("kelvo: no area found") != std::string::npos) {
    // Cut short before its first area, the file holds none: the board's
    // pair with areas stays, as for a clean run that finds no area.
    Check(r.report.empty(), "no run-time error report");
    Check(mem.Get("out.dat") == kOldDat && mem.Get("out.ndx") == kOldNdx, "the board's files as they were");
    Check(names == Sorted(expected), "nothing written besides");
  } else if (r.status == 0 && control_cut_short) {
    Check(r.report.empty(), "no report after a run that succeeded");
    CheckOutputs(mem.Get("out.dat"), mem.Get("out.ndx"), r.console);
  } else if (r.status == 0) {
    // Only faults the run may rightly pass over: a transfer in parts, or
    // the safeguard of a second name for the old data file.
    Check(r.report.empty(), "no report after a run that succeeded");
    Check(mem.Get("out.dat") == new_dat && mem.Get("out.ndx") == new_ndx,
          "a run that succeeds writes what a clean one does");
    std::erase_if(names, [](const std::string& name) { return name.ends_with("-old"); });  // told on the console
    Check(names == Sorted(expected), "nothing left behind by a run that succeeded");
  } else {
    Check(r.status != 255, "no break was asked for");
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03d at ", r.status);
    Check(r.report.rfind(report, 0) == 0 && r.report.size() == std::strlen(report) + 12,
          "the report on standard output carries the exit status");
    Check(r.console.find("kelvo: cannot ") != std::string::npos, "the first failure is named");
    if (after_renames) {
      Check(mem.Get("out.dat") == new_dat && mem.Get("out.ndx") == new_ndx, "the new pair in place before the failure");
    } else {
      Check(mem.Get("out.dat") == kOldDat && mem.Get("out.ndx") == kOldNdx, "the board's files as they were");
    }
    std::erase_if(names, [](const std::string& name) { return name == kWorkFileName; });  // it may stay
    Check(names == Sorted(expected), "no temporary file left after a failure");
  }
  return "";
} catch (const Broken& b) {
  return b.what;
}

namespace {

// FNV-1a: a fixed choice for each input, so a finding replays.
uint64_t FuzzChoice(const std::string& input) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : input) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string CheckCompileAsFuzzed(const std::string& input) {
  const uint64_t h = FuzzChoice(input);
  return (h & 1) != 0 ? CheckCompileWithFault(input, h >> 1) : CheckCompile(input);
}

}  // namespace kelvo::test

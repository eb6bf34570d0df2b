// The driver of a check: the compiler's own run, in memory, with a
// listener that keeps the check's place in the run and hands each of the
// parser's events to the line-shape checks and the merge tracking.
#include "tools/check/check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "compiler/driver.h"
#include "compiler/events.h"
#include "compiler/keywords.h"
#include "compiler/state.h"
#include "routines/routines.h"
#include "runtime/memfiles.h"
#include "tools/check/budget.h"
#include "tools/check/merges.h"
#include "tools/check/report.h"
#include "tools/check/shape.h"
#include "tools/text.h"

namespace kelvo::check {

namespace {

// The output base name handed to the in-memory compile; nothing of it
// reaches the disk.
constexpr const char* kScratchOutput = "kelvo-check";

// A byte count as a sysop reads it: whole GiB, MiB and KiB by name.
std::string SizeText(int64_t n) {
  constexpr std::pair<int64_t, const char*> kUnits[] = {{1 << 30, " GiB"}, {1 << 20, " MiB"}, {1 << 10, " KiB"}};
  for (const auto& [unit, name] : kUnits) {
    if (n >= unit && n % unit == 0) return std::to_string(n / unit) + name;
  }
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Whether `path` opens for reading.
bool Opens(HostFiles& disk, const std::string& path) {
  const int h = disk.Open(path, OpenMode::kRead);
  if (h < 0) return false;
  disk.Close(h);
  return true;
}

// For a word that names no file but has kelvo's pair beside it ("area" with
// area.dat and area.ndx there, as when kelvo's own command line is pasted):
// a note that it is the output name, which is not a control file.
std::string OutputNameHint(HostFiles& disk, const std::string& word, int err) {
  if (err != ENOENT || !Opens(disk, word + ".dat") || !Opens(disk, word + ".ndx")) return "";
  return "; " + word + ".dat and " + word + ".ndx are there: '" + word +
         "' is kelvo's output name, not a control file, and is left off kelvo-check's command line";
}

// Listens to the parser: keeps the place in the run and tells each event
// to the line-shape checks, then to the merge tracking.
class Checker : public ParseEvents {
 public:
  // `keep_records`: the compile's records are kept as it hands them over
  // (OnRecords) once it has read every file.
  Checker(const std::vector<RunFile>& files, const Runtime& rt, BudgetFiles& disk, std::vector<Finding>& out,
          bool keep_records)
      : rt_(rt), report_(files, disk, out), shape_(report_), merges_(report_), keep_records_(keep_records) {}

  bool too_many_areas() const { return too_many_; }
  // The distinct areas the compile has made.
  size_t areas() const { return merges_.areas_seen() - (too_many_ ? 1 : 0); }

  // The run has ended: a block still open ends with it.  The areas are
  // weighed as a whole only when the compile read every file through.
  void Finish() {
    report_.line.Forget();
    merges_.Finish(rt_.io_status() == 0 && !too_many_);
  }
  // The run file that was being read last.
  size_t current_file() const { return report_.file; }

  // A file that fails to open or read is reported from the run's failure.
  void OnFileStart(std::string_view /*file*/, bool /*opened*/) override {
    report_.file = started_++;
    report_.line.Clear();
    report_.last_content_line = 0;
    report_.end_area_spelling.clear();
    shape_.OnFileStart();
  }

  void OnByteOrderMark() override { shape_.OnByteOrderMark(); }

  void OnLine(int line_number, std::string_view raw, const LineInfo& info) override {
    CurrentLine& l = report_.line;
    if (l.content) report_.last_content_line = l.number;
    l.content = false;
    l.number = line_number;
    l.SetRaw(raw);
    l.info = info;
    l.keyword = 0;
    l.outside = false;
    l.lead = 0;
    merges_.OnLine();
    shape_.OnLine(raw, info);
  }

  void OnKeyword(uint8_t keyword, std::string_view value) override {
    CurrentLine& l = report_.line;
    l.keyword = keyword;
    l.SetValue(value);
    const std::string_view raw = l.raw;
    // The blanks before the keyword, counted as the parser counts them.
    const size_t lead =
        l.lead + static_cast<size_t>(LeadingBlanks(raw.data() + l.lead, static_cast<int>(raw.size() - l.lead)));
    l.lead = lead;
    l.outside = keyword > kEndArea && !report_.block.open;
    size_t first = lead;
    while (first < raw.size() && IsBlankOrTab(raw[first])) ++first;
    l.content = keyword != kNoKeyword || (first < raw.size() && !IsComment(raw[first]));
    if (keyword == kEndArea && report_.end_area_spelling.empty()) {
      report_.end_area_spelling = l.raw.substr(l.lead, KeywordText(kEndArea).size());
    }
    shape_.OnKeyword(keyword);
  }

  void OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block) override {
    shape_.OnAreaOpen();
    merges_.OnAreaOpen(name, existed, closed_open_block);
    const CurrentLine& l = report_.line;
    OpenBlock& b = report_.block;
    b.open = true;
    b.name = name;
    b.place = Place{report_.file, l.number};
    b.indent = l.raw.substr(0, l.lead);
    b.word = l.raw.substr(l.lead, KeywordText(kArea).size());
  }

  void OnAreaClose(bool was_open) override {
    shape_.OnAreaClose(was_open);
    merges_.OnAreaClose(was_open);
    report_.block.open = false;
  }

  void OnTextStored(int field_offset, std::string_view text, int lost) override {
    merges_.OnTextStored(field_offset);
    shape_.OnTextStored(text, field_offset, lost);
  }

  void OnOverride(bool file_side, int slot, bool ignored) override {
    merges_.OnOverride(file_side, slot, ignored);
    shape_.OnOverride(file_side, ignored);
  }

  void OnAccess(uint8_t keyword, std::string_view value, std::string_view locks, int16_t priv, int32_t lock) override {
    shape_.OnAccess(keyword, value, locks, priv, lock);
  }

  void OnNumber(uint8_t keyword, const ShortString& text, int32_t value, int error_pos) override {
    shape_.OnNumber(keyword, text, value, error_pos);
  }

  void OnLineDone(const _area_r& rec) override { merges_.OnLineDone(rec); }

  void OnTooManyAreas(const ShortString& name) override {
    too_many_ = true;
    report_.Add(report_.ValueCol(), Code::kTooManyAreas,
                "area " + Quote(name.View(), QuoteStyle::kSingleTab) + " would be area " +
                    std::to_string(kMaxAreas + 1) + ": the index holds " + std::to_string(kMaxAreas) +
                    ", so the compile stops here and nothing after this line is read");
  }

  // The pair the compile would write stays in memory unread.
  bool WantsOutputs() const override { return false; }
  // --fix compares the records of two compiles: they are handed over as
  // the compile holds them (see ParseEvents::OnRecords).
  bool WantsRecords() const override { return keep_records_; }
  void OnRecords(SharedImage records) override { records_ = std::move(records); }
  SharedImage TakeRecords() { return std::move(records_); }

  void OnFileEnd(std::string_view /*file*/, bool block_open) override {
    report_.line.Forget();
    // After a failed file operation the reader stops early: where it
    // stopped says nothing about the file.
    if (rt_.io_status() != 0) return;
    shape_.OnFileEnd();
    merges_.OnFileEnd(block_open);
  }

 private:
  const Runtime& rt_;
  Report report_;
  ShapeChecks shape_;
  MergeTracker merges_;
  size_t started_ = 0;
  bool too_many_ = false;
  bool keep_records_;
  SharedImage records_;
};

// The files that open, each with its size, for the run; a control file
// that cannot be opened would end the compile: it is reported in `result`,
// and the others are checked as one compile of them.
std::vector<RunFile> OpenedFiles(const std::vector<std::string>& files, BudgetFiles& disk, CheckResult& result) {
  std::vector<RunFile> run;
  for (size_t i = 0; i < files.size(); ++i) {
    const int h = disk.Open(files[i], OpenMode::kRead);
    if (h < 0) {
      result.findings.push_back(Finding{i,
                                        files[i],
                                        0,
                                        0,
                                        Severity::kError,
                                        std::string(CodeInfo(Code::kCannotOpen).code),
                                        "cannot open: " + disk.ErrorText(-h) + OutputNameHint(disk, files[i], -h),
                                        {}});
      result.io_error = true;
      continue;
    }
    const int64_t size = disk.Size(h);
    disk.Close(h);
    run.push_back(RunFile{i, files[i], size < 0 ? 0 : size});
  }
  return run;
}

// The run file a failure of the run names; `current`, the one read last,
// where it names none of them.
size_t FailedFile(const std::vector<RunFile>& run, const FailureNote& note, size_t current) {
  size_t at = current;
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i].name == note.file) at = i;
  }
  return at;
}

void AddFailure(CheckResult& result, const RunFile& file, Code code, const std::string& message) {
  result.findings.push_back(
      Finding{file.arg_index, file.name, 0, 0, CodeInfo(code).severity, std::string(CodeInfo(code).code), message, {}});
  result.io_error = true;
}

// The compile of `run` in memory, with a Checker listening: its findings
// and its areas in `result`, its records in `compiled` where that is
// asked for.
void CheckRun(const std::vector<RunFile>& run, BudgetFiles& disk, int64_t hold_limit, CompiledAreas* compiled,
              CheckResult& result) {
  MemFiles memory(&disk);
  StringSink console;
  StringSink report;
  Runtime rt(memory, console, report, false);
  Checker checker(run, rt, disk, result.findings, compiled != nullptr);
  std::vector<std::string> args;
  for (const RunFile& f : run) args.push_back(f.name);
  args.push_back(kScratchOutput);
  const int status = RunKelvo(args, rt, &checker);
  checker.Finish();
  result.areas = checker.areas();
  if (compiled != nullptr) {
    // A compile stopped by the check's own limit, or by a file that
    // failed, says nothing of what a compile of its own would make.
    compiled->known = !disk.exhausted() && (status == 0 || checker.too_many_areas());
    compiled->failed = status != 0;
    compiled->records = checker.TakeRecords();
  }
  // A control file failed while it was read, or there was more to hold
  // than a check holds.
  const FailureNote& note = rt.first_failure();
  const size_t failed = FailedFile(run, note, checker.current_file());
  if (disk.exhausted()) {
    AddFailure(result, run[failed], Code::kCannotRead,
               "cannot read further: a check holds at most " + SizeText(hold_limit) +
                   " in all, of control text and findings, and stops here");
  } else if (status != 0 && !checker.too_many_areas()) {
    AddFailure(result, run[failed], note.op == FileOp::kOpen ? Code::kCannotOpen : Code::kCannotRead,
               std::string(note.op == FileOp::kOpen ? "cannot open: " : "cannot read: ") +
                   (note.set ? note.reason : std::string("failed")) +
                   " (the compile fails here: nothing after it is read)");
  }
}

// The findings in the order of their places: file, line, column.
void SortByPlace(std::vector<Finding>& findings) {
  const auto before = [](const Finding& a, const Finding& b) {
    if (a.file_index != b.file_index) return a.file_index < b.file_index;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  };
  // Most are found in order; a stable sort leaves those as they are, and
  // moving every finding through its buffer cost 5.8M of 230M instructions
  // at 10000 areas (callgrind).
  if (!std::is_sorted(findings.begin(), findings.end(), before)) {
    std::stable_sort(findings.begin(), findings.end(), before);
  }
}

}  // namespace

CheckResult CheckFiles(const std::vector<std::string>& files, HostFiles& host, int64_t hold_limit,
                       CompiledAreas* compiled) {
  CheckResult result;
  result.files = files.size();
  BudgetFiles disk(host, hold_limit);
  const std::vector<RunFile> run = OpenedFiles(files, disk, result);
  if (!run.empty()) CheckRun(run, disk, hold_limit, compiled, result);
  SortByPlace(result.findings);
  return result;
}

CheckResult WithoutDisabled(CheckResult r, const std::set<std::string>& disabled) {
  std::erase_if(r.findings, [&](const Finding& f) { return disabled.count(f.code) != 0; });
  return r;
}

}  // namespace kelvo::check

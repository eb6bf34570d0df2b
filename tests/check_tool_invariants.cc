#include "check_tool_invariants.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "compile_invariants.h"
#include "compiler/driver.h"
#include "compiler/records.h"
#include "json_syntax.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"
#include "tools/check/check.h"
#include "tools/check/fix.h"
#include "tools/check/formats.h"

namespace kelvo::test {

namespace {

struct Broken {
  std::string what;
};

// A string literal matches both overloads equally well, so the non-template one takes it; a lambda
// can only go to the template.
void Check(bool ok, const char* what) {
  if (!ok) throw Broken{what};
}

// With the description made only when it is needed.
template <class Describe>
void Check(bool ok, Describe describe) {
  if (!ok) throw Broken{describe()};
}

std::string Describe(const check::Finding& f) {
  return f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + " [" + f.code +
         "]";
}

const std::vector<std::string>& FileNames() {
  static const std::vector<std::string> names = {"a.ctl", "b.ctl", "c.ctl", "d.ctl"};
  return names;
}

// The lines of `bytes` as the compiler's reader cuts them, each whole and
// with its line end.
std::vector<std::string> ReaderLines(const std::string& bytes) {
  MemFiles memory;
  memory.Put("f", bytes);
  StringSink console, report;
  Runtime rt(memory, console, report, false);
  TextFile file(rt);
  file.Assign("f");
  file.Reset();
  std::vector<std::string> lines;
  std::string_view line;
  LineInfo info;
  while (file.ReadLine(line, &info)) {
    const size_t end = info.end == LineInfo::End::kCrLf                                   ? 2
                       : info.end == LineInfo::End::kCr || info.end == LineInfo::End::kLf ? 1
                                                                                          : 0;
    lines.push_back(
        bytes.substr(static_cast<size_t>(info.offset), line.size() + static_cast<size_t>(info.dropped) + end));
  }
  file.Close();
  return lines;
}

// --fix on the files: it does not fail on files it can read; the lines it
// changes are lines a finding names, in the first round or a later one (or
// END AREA lines it puts in); it
// leaves no lone CR; and a second run has nothing to fix.
void CheckFix(const std::vector<std::string>& names, const std::vector<std::string>& texts, MemFiles& disk,
              const check::CheckResult& first) {
  const check::FixOutcome fixed = check::FixFiles(names, disk, {});
  Check(!fixed.remaining.io_error, "--fix reads every file it checked");
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::find(names.begin(), names.end(), names[i]) - names.begin() != static_cast<long>(i)) continue;
    const std::vector<std::string> before = ReaderLines(texts[i]);
    const std::vector<std::string> after = ReaderLines(fixed.after[i]);
    Check(after.size() == fixed.origins[i].size(), "--fix cuts lines as the reader does");
    // The lines a finding of the first check names, in this file.
    std::vector<bool> named(before.size() + 1);
    for (const check::Finding& f : first.findings) {
      if (f.file_index == i && f.line > 0 && static_cast<size_t>(f.line) <= before.size()) named[f.line] = true;
      for (const check::LineEdit& e : f.edits) {
        if (e.file_index == i && e.line > 0 && static_cast<size_t>(e.line) <= before.size()) named[e.line] = true;
      }
    }
    // A file the check takes for no control file at all (UTF-16, binary,
    // an echo list) has no line to fix: --fix leaves it as it is, lone CRs
    // and all.
    const bool not_control = std::any_of(first.findings.begin(), first.findings.end(), [&](const check::Finding& f) {
      return f.file_index == i && (f.code == "utf-16" || f.code == "binary-file" || f.code == "echo-list");
    });
    if (not_control) {
      Check(fixed.after[i] == texts[i], "--fix leaves a file that is no control file as it is");
      continue;
    }
    // A later round's fix, of a finding that an earlier fix uncovered (an
    // AREA line made a keyword gives a name to compare), names the line as
    // it stood: as the file had it, where no earlier fix changed it.
    const auto fixed_later = [&](const std::string& line) {
      return std::any_of(fixed.fixes.begin(), fixed.fixes.end(),
                         [&](const check::FixMade& f) { return f.file_index == i && f.before == line; });
    };
    bool lone_cr = false;
    for (size_t k = 0; k < after.size() && !lone_cr; ++k) {
      const int origin = fixed.origins[i][k];
      const bool same = origin > 0 && before[static_cast<size_t>(origin - 1)] == after[k];
      Check(same || origin == 0 || named[static_cast<size_t>(origin)] ||
                fixed_later(before[static_cast<size_t>(origin - 1)]),
            [&] { return "--fix changes only lines with a finding: " + names[i] + ":" + std::to_string(origin); });
      lone_cr = after[k].ends_with('\r');
    }
    Check(!lone_cr, "--fix leaves no lone CR");
  }
  // Where it fixed nothing, a second run reads the same files and fixes
  // nothing again.
  if (fixed.fixes.empty()) return;
  for (size_t i = 0; i < names.size(); ++i) disk.Put(names[i], fixed.after[i]);
  const check::FixOutcome again = check::FixFiles(names, disk, {});
  Check(again.fixes.empty() && again.changed.empty(), [&] {
    return "--fix reaches a fixed point: a second run fixes " + again.fixes.front().code + " at " +
           again.fixes.front().file + ":" + std::to_string(again.fixes.front().line);
  });
  for (size_t i = 0; i < names.size(); ++i) disk.Put(names[i], texts[i]);
}

}  // namespace

std::string CheckKelvoCheck(const std::string& input, bool fuzzing, CheckPart part) try {
  // The control files stay in one in-memory layer from input to input;
  // each input replaces their bytes.
  static MemFiles disk;
  const std::vector<std::string> texts = CutControlFiles(input);
  std::vector<std::string> names(FileNames().begin(), FileNames().begin() + static_cast<long>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) disk.Put(names[i], texts[i]);

  const check::CheckResult result = check::CheckFiles(names, disk);
  bool too_many = false;
  const auto codes = check::FindingCodes();
  for (size_t k = 0; part != CheckPart::kFix && k < result.findings.size(); ++k) {
    const check::Finding& f = result.findings[k];
    // The finding is described only when something about it is wrong.
    const auto holds = [&f](bool ok, const char* what) { Check(ok, [&] { return what + (": " + Describe(f)); }); };
    holds(f.file_index < names.size() && f.file == names[f.file_index], "a finding names its file");
    holds(f.line >= 0 && f.column >= 0 && (f.line == 0) == (f.column == 0), "line and column both or neither");
    const auto code = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.code == f.code; });
    holds(code != codes.end() && code->severity == f.severity, "a known code with its severity");
    holds(f.severity == check::Severity::kWarning || f.code == "too-many-areas", "no failing file");
    too_many |= f.code == "too-many-areas";
    if (k == 0) continue;
    const check::Finding& p = result.findings[k - 1];
    holds(std::tie(p.file_index, p.line, p.column) <= std::tie(f.file_index, f.line, f.column),
          "findings sorted by file, line and column");
  }
  Check(result.files == names.size(), "every file counted");
  Check(!result.io_error, "no I/O error on files in memory");
  if (part != CheckPart::kFindings) CheckFix(names, texts, disk, result);
  if (part == CheckPart::kFix) return "";

  const bool json_check = !fuzzing || (input.size() & 2) != 0;
  const bool compile_check = !fuzzing || (input.size() & 2) == 0;

  // Either label, as the input's length picks it.
  if (json_check) {
    const std::string fault = JsonSyntaxError(check::FormatJson(result, input.size() % 2 != 0));
    Check(fault.empty(), [&] { return "--json output is JSON: " + fault; });
  }
  if (!compile_check) return "";

  // The compiler, on the same files, makes as many areas as the check saw.
  MemFiles scratch(&disk);
  StringSink console, report;
  Runtime rt(scratch, console, report, false);
  std::vector<std::string> args = names;
  args.push_back("out");
  const int status = RunKelvo(args, rt);
  if (status == 0) {
    Check(!too_many, "too-many-areas only when the compile stops");
    const std::string* dat = scratch.Contents("out.dat");
    Check(dat != nullptr, "the compile writes out.dat");
    Check(dat->size() / kRecordSize == result.areas, [&] {
      return "as many areas as the compile: " + std::to_string(result.areas) + " checked, " +
             std::to_string(dat->size() / kRecordSize) + " compiled";
    });
  } else {
    Check(status == 203 && too_many, "a compile in memory fails only at the index's limit, and the check says so");
    Check(result.areas == static_cast<size_t>(kMaxAreas), "a full index holds every area");
  }
  return "";
} catch (const Broken& b) {
  return b.what;
}

}  // namespace kelvo::test

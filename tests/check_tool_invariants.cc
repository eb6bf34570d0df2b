/*
 * Runs the checker over control files held in memory, tests what it reports, then compiles the
 * same files and holds the area counts against each other. The check goes first because the
 * compile's outcome is judged by its area count and its too-many-areas finding. The first rule
 * that breaks throws a Broken, which ends the run and becomes the returned text, so later steps
 * may rely on what earlier ones established.
 */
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
#include "tools/check/check.h"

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

}  // namespace

std::string CheckKelvoCheck(const std::string& input, bool fuzzing) try {
  // The control files stay in one in-memory layer from input to input;
  // each input replaces their bytes.
  static MemFiles disk;
  const std::vector<std::string> texts = CutControlFiles(input);
  // The cut gives one to four texts, so this range stays within the four names. Empty input still
  // gives one empty file, a.ctl.
  std::vector<std::string> names(FileNames().begin(), FileNames().begin() + static_cast<long>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) disk.Put(names[i], texts[i]);

  const check::CheckResult result = check::CheckFiles(names, disk);
  Check(result.files == names.size(), "every file counted");
  const auto codes = check::FindingCodes();
  bool too_many = false;
  for (size_t k = 0; k < result.findings.size(); ++k) {
    const check::Finding& f = result.findings[k];
    // The finding is described only when something about it is wrong.
    const auto holds = [&f](bool ok, const char* what) { Check(ok, [&] { return what + (": " + Describe(f)); }); };
    // The bound is tested first, as the index is then used on names.
    holds(f.file_index < names.size() && f.file == names[f.file_index], "a finding names its file");
    holds(f.line >= 0 && f.column >= 0 && (f.line == 0) == (f.column == 0), "line and column both or neither");
    const auto code = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.code == f.code; });
    holds(code != codes.end() && code->severity == f.severity, "a known code with its severity");
    holds(f.severity == check::Severity::kWarning || f.code == "too-many-areas", "no failing file");
    too_many |= f.code == "too-many-areas";
    if (k == 0) continue;
    const check::Finding& p = result.findings[k - 1];
    // Equal positions pass, so two findings may share a place. A whole-file finding at (0, 0, 0)
    // comes before one at (0, 3, 5).
    holds(std::tie(p.file_index, p.line, p.column) <= std::tie(f.file_index, f.line, f.column),
          "findings sorted by file, line and column");
  }
  Check(!result.io_error, "no I/O error on files in memory");

  // When fuzzing, length 6 or 7 has bit 1 set and takes the JSON check, 4 or 5 the compile. Bit 0
  // stays free to pick the label below.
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
    // With the test in the other branch, this ties the finding to the stopped compile in both
    // directions.
    Check(status == 203 && too_many, "a compile in memory fails only at the index's limit, and the check says so");
    Check(result.areas == static_cast<size_t>(kMaxAreas), "a full index holds every area");
  }
  return "";
} catch (const Broken& b) {
  return b.what;
}

}  // namespace kelvo::test

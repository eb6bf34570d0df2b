// kelvo-check's command line and its run: a check, or --diff and --fix.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/replace.h"
#include "tools/check/check.h"
#include "tools/check/fix.h"
#include "tools/check/formats.h"
#include "tools/text.h"
#include "usage/command_line.h"
#include "usage/nearest.h"

namespace kelvo::check {

namespace {

// --help and --version are listed here but have no row in kOptions: ParseArgs has them answered
// before its switch, with this text.
constexpr const char* kUsage =
    "usage: kelvo-check [--fix | --diff] [--json] [--werror] [--disable CODE[,CODE...]] FILE...\n"
    "Reads the control files as the compiler would (same order, same reader and parser) and reports\n"
    "every line it would silently skip, cut, merge or misread.\n"
    "  --fix      fix, in place, the findings that say what was meant; print the change as a\n"
    "             unified diff, the findings left and what the fixes change in the compile\n"
    "  --diff     print, as a unified diff, what --fix would change; change nothing\n"
    "  --json     print the findings (with --fix or --diff: the fixes and the findings) as JSON\n"
    "  --werror   report warnings as errors\n"
    "  --disable CODE[,CODE...]\n"
    "             leave out the warnings with these codes (the code stands in [] after each);\n"
    "             --fix leaves them as they are\n"
    "  --list-codes\n"
    "             list the codes --disable takes, one a line\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 nothing found, 1 findings (--diff: something to change), 2 usage or I/O errors\n"
    "(--fix: a file that could not be replaced).\n";

// Each id needs a row in kOptions and a case in ParseArgs; without the case the option would end
// in the default branch and be refused as unknown.
enum OptionId { kOptFix, kOptDiff, kOptJson, kOptWerror, kOptDisable, kOptListCodes };

// The third field marks an option that takes a value, which ParseArgs then fetches with
// line.Value().
constexpr Option kOptions[] = {
    {"--fix", kOptFix},
    {"--diff", kOptDiff},
    {"--json", kOptJson},
    {"--werror", kOptWerror},
    {"--disable", kOptDisable, true},
    {"--list-codes", kOptListCodes},
};

// Reads the codes of a --disable value into `disabled`; on a fault gives
// the message for it.
std::string ParseDisable(std::string_view list, std::set<std::string>& disabled) {
  // Each turn takes one code, and the loop ends only by a return. For "tab-indent,utf-16" the
  // first turn finds the comma at 10 and moves `at` to 11; the second finds none, takes "utf-16"
  // up to the end at 17 and returns "".
  for (size_t at = 0;;) {
    // With no comma left, find gives npos; min turns that into the end of the list, which the last
    // test of the loop compares against.
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string code(list.substr(at, comma - at));
    const FindingCode* known = FindCode(code);
    // Tested before the null check, since an empty code is in no row either and would be called
    // unknown. This catches an empty list, two commas in a row and a comma at the end, where `at`
    // equals the list's size and substr gives an empty string.
    if (code.empty()) return "--disable needs a code between its commas";
    if (known == nullptr) {
      std::vector<std::string_view> names;
      for (const FindingCode& c : FindingCodes()) names.push_back(c.code);
      std::string fault = "unknown finding code " + Quote(code, QuoteStyle::kSingle) + " for --disable";
      if (const std::string_view near = Nearest(code, names); !near.empty()) {
        fault += "; did you mean '" + std::string(near) + "'?";
      }
      return fault;
    }
    // Errors stay visible because the exit status can rest on them: too-many-areas alone sets no
    // io_error, so without its finding a compile that stopped early could end as kExitClean.
    if (known->severity == Severity::kError) return "'" + code + "' is an error and cannot be disabled";
    // Codes gather over several --disable options, and a repeated one changes nothing. Those read
    // before a fault stay in the set, but ParseArgs then ends the program without using it.
    disabled.insert(code);
    if (comma == list.size()) return "";
    at = comma + 1;
  }
}

}  // namespace

namespace {

// What the command line asks for.
struct CliOptions {
  // kCheck also stands for "neither --fix nor --diff seen yet" while the arguments are read.
  enum class Mode { kCheck, kDiff, kFix };
  Mode mode = Mode::kCheck;
  bool json = false;
  bool werror = false;
  // Kept in the order given, which is the order of the compile; a position here is the file index
  // that findings and fixes carry.
  std::vector<std::string> files;
  std::set<std::string> disabled;  // warning codes left out
};

// Reads `args` into `options`.  Where the program ends at once (help,
// version, the codes, a usage error) it says so and gives the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& options, ByteSink& out, ByteSink& err) {
  CommandLine line("kelvo-check", kOptions, args, out, err);
  while (line.Next()) {
    if (!line.option()) {
      options.files.push_back(line.word());
      continue;
    }
    if (line.AnsweredQuestion(kUsage)) return kExitClean;
    switch (const int id = line.id()) {
      case kOptDisable: {
        const std::optional<std::string> list = line.Value();
        if (!list) return line.Misuse("--disable needs a list of finding codes", kExitUsage);
        if (const std::string fault = ParseDisable(*list, options.disabled); !fault.empty()) {
          return line.Misuse(fault, kExitUsage);
        }
        break;
      }
      case kOptJson: options.json = true; break;
      case kOptFix:
      case kOptDiff: {
        // One of the two: a preview asked for beside the fix must not
        // change the files.
        const auto mode = id == kOptFix ? CliOptions::Mode::kFix : CliOptions::Mode::kDiff;
        // The same option given twice passes; the two different ones are refused in either order.
        if (options.mode != CliOptions::Mode::kCheck && options.mode != mode) {
          return line.Misuse(
              "--fix and --diff do not go together: --diff shows what --fix would change and "
              "changes nothing",
              kExitUsage);
        }
        options.mode = mode;
        break;
      }
      case kOptWerror: options.werror = true; break;
      case kOptListCodes:
        // The codes --disable takes, one a line, for a sysop and for the
        // bash completion to offer.
        for (const FindingCode& c : FindingCodes()) {
          // Errors are left out because ParseDisable refuses them.
          if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
        }
        // Ends at once, so no control file is needed beside it and the arguments after it are not
        // read.
        return kExitClean;
      default: return line.Misuse(line.UnknownOption(), kExitUsage);
    }
  }
  if (options.files.empty()) return line.Misuse("no control file given", kExitUsage);
  return std::nullopt;
}

// --diff and --fix.
int RunFix(const CliOptions& options, HostFiles& disk, ByteSink& out, ByteSink& err) {
  const FixOutcome fixed = FixFiles(options.files, disk, options.disabled);
  if (fixed.remaining.io_error) {
    // Nothing is fixed when not every file can be read.
    (options.json ? PutJson : PutText)(fixed.remaining, options.werror, out);
    return kExitFailed;
  }
  const bool fix = options.mode == CliOptions::Mode::kFix;
  std::string diff;
  std::vector<std::string> replaced;
  std::string failure;
  // `changed` holds positions in options.files, and the same position picks the file's text in
  // `before` and `after`.
  for (const size_t i : fixed.changed) {
    const std::string& name = options.files[i];
    if (fix) {
      // The file is replaced before its diff is added, so under --fix the diff shows only changes
      // that were made. The first failure leaves the loop, and later files stay untouched.
      const ReplaceOutcome r = ReplaceWhole(disk, name, fixed.after[i]);
      if (!r.ok()) {
        failure = r.failure;
        break;
      }
      for (const std::string& note : r.notes) err.Put(ToolLine("kelvo-check", note) + "\n");
      replaced.push_back(name);
    }
    diff += UnifiedDiff(name, fixed.before[i], fixed.after[i]);
  }
  // Only --fix can get here, as --diff replaces nothing. The diff of the files already replaced is
  // still printed, so that the user sees what has changed.
  if (!failure.empty()) {
    if (!options.json) out.Put(diff);
    std::string already;
    for (const std::string& name : replaced) already += (already.empty() ? "" : ", ") + name;
    err.Put("kelvo-check: " + failure + ": the file is left as it was and nothing after it is fixed; " +
            (replaced.empty() ? std::string("no file was fixed") : "fixed already: " + already) + "\n");
    return kExitFailed;
  }
  const std::string compile = fix ? CompileChange(options.files, fixed) : "";
  if (options.json) {
    PutFixJson(fixed, options.werror, compile, out);
  } else if (!fix) {
    out.Put(diff);
  } else {
    out.Put(diff);
    PutText(fixed.remaining, options.werror, out);
    out.Put(FixSummary(fixed, compile));
  }
  // --diff answers whether there is something to change: findings that have no fix still give
  // kExitClean when no file would differ.
  if (!fix) return fixed.changed.empty() ? kExitClean : kExitFindings;
  // --fix goes by what is left: files that were changed and now have no findings give kExitClean.
  return fixed.remaining.findings.empty() ? kExitClean : kExitFindings;
}

int Run(const CliOptions& options, HostFiles& disk, ByteSink& out, ByteSink& err) {
  if (options.mode != CliOptions::Mode::kCheck) return RunFix(options, disk, out, err);
  // The disabled codes are taken out after the check, which leaves io_error and the area count as
  // the check set them.
  const CheckResult result = WithoutDisabled(CheckFiles(options.files, disk), options.disabled);
  (options.json ? PutJson : PutText)(result, options.werror, out);
  // Tested before the findings, because a file that fails also adds a finding and would otherwise
  // end as kExitFindings.
  if (result.io_error) return kExitFailed;
  return result.findings.empty() ? kExitClean : kExitFindings;
}

}  // namespace

int RunKelvoCheck(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions options;
  std::optional<int> status = ParseArgs(args, options, out, err);
  // Runs only when ParseArgs gave no status, so `status` holds a value from here on.
  if (!status) status = Run(options, disk, out, err);
  // Help, usage errors and finished checks all pass through here, so output that could not be
  // written can turn any of their statuses into kExitFailed.
  return StatusAfterOutput("kelvo-check", *status, out, err, kExitFailed);
}

}  // namespace kelvo::check

// kelvo-check's command line and the forms it reports in.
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
#include "tools/text.h"
#include "usage/command_line.h"
#include "usage/nearest.h"

namespace kelvo::check {

namespace {

const char* Label(Severity s, bool werror) { return s == Severity::kError || werror ? "error" : "warning"; }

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

enum OptionId { kOptFix, kOptDiff, kOptJson, kOptWerror, kOptDisable, kOptListCodes };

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
  for (size_t at = 0;;) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string code(list.substr(at, comma - at));
    const FindingCode* known = FindCode(code);
    if (code.empty()) return "--disable needs a code between its commas";
    if (known == nullptr) {
      std::vector<std::string_view> names;
      for (const FindingCode& c : FindingCodes()) names.push_back(c.code);
      std::string fault = "unknown finding code " + Quoted(code, '\'', "", ByteEscape) + " for --disable";
      if (const std::string_view near = Nearest(code, names); !near.empty()) {
        fault += "; did you mean '" + std::string(near) + "'?";
      }
      return fault;
    }
    if (known->severity == Severity::kError) return "'" + code + "' is an error and cannot be disabled";
    disabled.insert(code);
    if (comma == list.size()) return "";
    at = comma + 1;
  }
}

}  // namespace

void PutText(const CheckResult& result, bool werror, ByteSink& out) {
  // Put in place piece by piece, and handed on in pieces of room made
  // once: a check of many lines has a finding for many of them, and the
  // whole text in one string was a fresh 4 KiB page every 4 KiB (130 page
  // faults of kelvo-check at 10000 areas; the sums of temporary strings
  // were 6.9M of its 215M instructions there, callgrind).
  constexpr size_t kPiece = size_t{64} << 10;
  std::string text;
  text.reserve(kPiece + 1024);
  size_t warnings = 0;
  size_t errors = 0;
  for (const Finding& f : result.findings) {
    text += f.file;
    text += ':';
    if (f.line > 0) {
      text += std::to_string(f.line);
      text += ':';
      text += std::to_string(f.column);
      text += ':';
    }
    text += ' ';
    text += Label(f.severity, werror);
    text += ": ";
    text += f.message;
    text += " [";
    text += f.code;
    text += "]\n";
    (f.severity == Severity::kError || werror ? errors : warnings) += 1;
    if (text.size() >= kPiece) {
      out.Put(text);
      text.clear();
    }
  }
  text += std::to_string(result.files) + (result.files == 1 ? " file" : " files") +
          " checked: " + std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") +
          std::to_string(errors) + (errors == 1 ? " error\n" : " errors\n");
  out.Put(text);
}

std::string FormatText(const CheckResult& result, bool werror) {
  StringSink text;
  PutText(result, werror, text);
  return std::move(text.text);
}

std::string FormatJson(const CheckResult& result, bool werror) {
  std::string j = "[";
  for (size_t i = 0; i < result.findings.size(); ++i) {
    const Finding& f = result.findings[i];
    j += i == 0 ? "\n" : ",\n";
    // Put in place piece by piece: a check of many lines has a finding for
    // most of them.
    j += "  {\"file\": ";
    AppendJsonString(j, f.file);
    j += ", \"line\": ";
    j += std::to_string(f.line);
    j += ", \"column\": ";
    j += std::to_string(f.column);
    j += ", \"severity\": \"";
    j += Label(f.severity, werror);
    j += "\", \"code\": ";
    AppendJsonString(j, f.code);
    j += ", \"message\": ";
    AppendJsonString(j, f.message);
    j += "}";
  }
  j += result.findings.empty() ? "]\n" : "\n]\n";
  return j;
}

namespace {

// What the command line asks for.
struct CliOptions {
  enum class Mode { kCheck, kDiff, kFix };
  Mode mode = Mode::kCheck;
  bool json = false;
  bool werror = false;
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
          if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
        }
        return kExitClean;
      default: return line.Misuse(line.UnknownOption(), kExitUsage);
    }
  }
  if (options.files.empty()) return line.Misuse("no control file given", kExitUsage);
  return std::nullopt;
}

// The fixes and the findings left, as one JSON object.
std::string FixJson(const FixOutcome& fixed, const CliOptions& options, const std::string& compile) {
  std::string j = "{\"fixes\": [";
  for (size_t i = 0; i < fixed.fixes.size(); ++i) {
    const FixMade& f = fixed.fixes[i];
    j += i == 0 ? "\n" : ",\n";
    j += "  {\"file\": ";
    AppendJsonString(j, f.file);
    j += ", \"line\": " + std::to_string(f.line) + ", \"code\": ";
    AppendJsonString(j, f.code);
    j += ", \"before\": ";
    AppendJsonString(j, f.before);
    j += ", \"after\": ";
    AppendJsonString(j, f.after);
    j += "}";
  }
  j += fixed.fixes.empty() ? "],\n" : "\n],\n";
  j += "\"fixed\": " + std::to_string(fixed.findings_fixed) + ", \"files\": " + std::to_string(fixed.changed.size());
  if (!compile.empty()) {
    j += ", \"compile\": ";
    AppendJsonString(j, compile);
  }
  j += ",\n\"findings\": " + FormatJson(fixed.remaining, options.werror) + "}\n";
  return j;
}

// --diff and --fix.
int RunFix(const CliOptions& options, HostFiles& disk, ByteSink& out, ByteSink& err) {
  const FixOutcome fixed = FixFiles(options.files, disk, options.disabled);
  if (fixed.remaining.io_error) {
    // Nothing is fixed when not every file can be read.
    out.Put(options.json ? FormatJson(fixed.remaining, options.werror) : FormatText(fixed.remaining, options.werror));
    return kExitFailed;
  }
  const bool fix = options.mode == CliOptions::Mode::kFix;
  std::string diff;
  std::vector<std::string> replaced;
  std::string failure;
  for (const size_t i : fixed.changed) {
    const std::string& name = options.files[i];
    if (fix) {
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
    out.Put(FixJson(fixed, options, compile));
  } else if (!fix) {
    out.Put(diff);
  } else {
    out.Put(diff);
    out.Put(FormatText(fixed.remaining, options.werror));
    out.Put("fixed " + std::to_string(fixed.findings_fixed) + (fixed.findings_fixed == 1 ? " finding" : " findings") +
            " in " + std::to_string(fixed.changed.size()) + (fixed.changed.size() == 1 ? " file" : " files") + ": " +
            compile + "\n");
  }
  if (!fix) return fixed.changed.empty() ? kExitClean : kExitFindings;
  return fixed.remaining.findings.empty() ? kExitClean : kExitFindings;
}

int Run(const CliOptions& options, HostFiles& disk, ByteSink& out, ByteSink& err) {
  if (options.mode != CliOptions::Mode::kCheck) return RunFix(options, disk, out, err);
  CheckResult result = CheckFiles(options.files, disk);
  std::erase_if(result.findings, [&](const Finding& f) { return options.disabled.count(f.code) != 0; });
  if (options.json) {
    out.Put(FormatJson(result, options.werror));
  } else {
    PutText(result, options.werror, out);
  }
  if (result.io_error) return kExitFailed;
  return result.findings.empty() ? kExitClean : kExitFindings;
}

}  // namespace

int RunKelvoCheck(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions options;
  std::optional<int> status = ParseArgs(args, options, out, err);
  if (!status) status = Run(options, disk, out, err);
  return StatusAfterOutput("kelvo-check", *status, out, err, kExitFailed);
}

}  // namespace kelvo::check

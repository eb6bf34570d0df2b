// kelvo-check's command line and the forms it reports in.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/check.h"
#include "tools/text.h"
#include "tools/usage.h"

namespace kelvo::check {

namespace {

// Under --werror only the word changes: the finding keeps its own severity, so what --disable
// takes and the exit status stay the same.
const char* Label(Severity s, bool werror) { return s == Severity::kError || werror ? "error" : "warning"; }

constexpr const char* kUsage =
    "usage: kelvo-check [--json] [--werror] [--disable CODE[,CODE...]] FILE...\n"
    "Reads the control files as the compiler would (same order, same reader and parser) and reports\n"
    "every line it would silently skip, cut, merge or misread.\n"
    "  --json     print the findings as a JSON array\n"
    "  --werror   report warnings as errors\n"
    "  --disable CODE[,CODE...]\n"
    "             leave out the warnings with these codes (the code stands in [] after each)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 nothing found, 1 findings, 2 usage or I/O errors.\n";

// Reads the codes of a --disable value into `disabled`; on a fault gives
// the message for it.
std::string ParseDisable(std::string_view list, std::set<std::string>& disabled) {
  // Each turn takes the piece from `at` to the next comma. In "tab-indent,ctrl-z" the first comma
  // is at 10, so the second turn starts at 11; no comma is left there, and the min turns npos into
  // the list's length, 17, which ends the loop after "ctrl-z". With a trailing comma `at` equals
  // the length, substr gives an empty piece and the list is refused.
  for (size_t at = 0;;) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string code(list.substr(at, comma - at));
    const FindingCode* known = FindCode(code);
    // Tested before the lookup's result, since an empty code is unknown too and would get the less
    // helpful message.
    if (code.empty()) return "--disable needs a code between its commas";
    if (known == nullptr) return "unknown finding code '" + code + "' for --disable";
    if (known->severity == Severity::kError) return "'" + code + "' is an error and cannot be disabled";
    // Codes ahead of a faulty one are already in the set when the fault is returned; ParseArgs
    // then ends the run, so a half-read list is not used.
    disabled.insert(code);
    if (comma == list.size()) return "";
    at = comma + 1;
  }
}

}  // namespace

std::string FormatText(const CheckResult& result, bool werror) {
  std::string text;
  size_t warnings = 0;
  size_t errors = 0;
  for (const Finding& f : result.findings) {
    text += f.file + ":";
    if (f.line > 0) text += std::to_string(f.line) + ":" + std::to_string(f.column) + ":";
    text += std::string(" ") + Label(f.severity, werror) + ": " + f.message + " [" + f.code + "]\n";
    (f.severity == Severity::kError || werror ? errors : warnings) += 1;
  }
  // The counts follow the labels, not the stored severities: one warning in two files gives "2
  // files checked: 1 warning, 0 errors", and with `werror` "0 warnings, 1 error".
  text += std::to_string(result.files) + (result.files == 1 ? " file" : " files") +
          " checked: " + std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") +
          std::to_string(errors) + (errors == 1 ? " error\n" : " errors\n");
  return text;
}

std::string FormatJson(const CheckResult& result, bool werror) {
  std::string j = "[";
  for (size_t i = 0; i < result.findings.size(); ++i) {
    const Finding& f = result.findings[i];
    // The separator goes before each object, so no comma is left after the last one.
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
    // Label returns one of two fixed words, so it needs no escaping and the quotes stand in the
    // literals around it.
    j += Label(f.severity, werror);
    j += "\", \"code\": ";
    AppendJsonString(j, f.code);
    j += ", \"message\": ";
    AppendJsonString(j, f.message);
    j += "}";
  }
  // With no findings the result is "[]" on one line, still a valid array.
  j += result.findings.empty() ? "]\n" : "\n]\n";
  return j;
}

namespace {

// What the command line asks for.
struct CliOptions {
  bool json = false;
  bool werror = false;
  std::vector<std::string> files;
  std::set<std::string> disabled;  // warning codes left out
};

// Reads `args` into `options`.  Where the program ends at once (help,
// version, the codes, a usage error) it says so and gives the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& options, ByteSink& out, ByteSink& err) {
  // Words are taken from left to right and the first one that ends the program decides: --help
  // ahead of an unknown option shows the help and exits with 0.
  CommandLine line("kelvo-check", args, out, err);
  while (line.Next()) {
    const std::string& a = line.word();
    if (!line.option()) {
      options.files.push_back(a);
    } else if (line.name() == "--disable") {
      const std::optional<std::string> list = line.Value();
      if (!list) return line.Misuse("--disable needs a list of finding codes", kExitUsage);
      if (const std::string fault = ParseDisable(*list, options.disabled); !fault.empty()) {
        return line.Misuse(fault, kExitUsage);
      }
    } else if (a == "--json") {
      options.json = true;
    } else if (a == "--werror") {
      options.werror = true;
    } else if (line.AnsweredHelpOrVersion(kUsage)) {
      return kExitClean;
    } else if (a == "--list-codes") {
      // Not in the help: the codes --disable takes, one a line, for the
      // bash completion to offer.
      for (const FindingCode& c : FindingCodes()) {
        // Errors are left out because ParseDisable refuses their codes.
        if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
      }
      return kExitClean;
    } else {
      return line.Misuse(UnknownOption(a, {"--json", "--werror", "--disable", "--help", "--version"}), kExitUsage);
    }
  }
  // Can be told only after the last word, as options and files may come in any order.
  if (options.files.empty()) return line.Misuse("no control file given", kExitUsage);
  return std::nullopt;
}

int Run(const CliOptions& options, HostFiles& disk, ByteSink& out) {
  CheckResult result = CheckFiles(options.files, disk);
  // Dropped before the report and the status are made, so a run whose findings are all disabled
  // reports none and exits with 0.
  std::erase_if(result.findings, [&](const Finding& f) { return options.disabled.count(f.code) != 0; });
  out.Put(options.json ? FormatJson(result, options.werror) : FormatText(result, options.werror));
  // Comes before the count of findings, since a file that failed has left a finding as well and
  // would otherwise exit with 1. Too many areas alone does not set `io_error` and does exit with
  // 1.
  if (result.io_error) return kExitFailed;
  return result.findings.empty() ? kExitClean : kExitFindings;
}

}  // namespace

int RunCheckTool(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions options;
  std::optional<int> status = ParseArgs(args, options, out, err);
  if (!status) status = Run(options, disk, out);
  // Asked last, because help and the code list go to `out` too: output that failed to be written
  // overrides even a clean status.
  return out.failed() ? kExitFailed : *status;
}

}  // namespace kelvo::check

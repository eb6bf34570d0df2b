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
  for (size_t at = 0;;) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string code(list.substr(at, comma - at));
    const FindingCode* known = FindCode(code);
    if (code.empty()) return "--disable needs a code between its commas";
    if (known == nullptr) return "unknown finding code '" + code + "' for --disable";
    if (known->severity == Severity::kError) return "'" + code + "' is an error and cannot be disabled";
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
  text += std::to_string(result.files) + (result.files == 1 ? " file" : " files") +
          " checked: " + std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") +
          std::to_string(errors) + (errors == 1 ? " error\n" : " errors\n");
  return text;
}

std::string FormatJson(const CheckResult& result, bool werror) {
  std::string j = "[";
  for (size_t i = 0; i < result.findings.size(); ++i) {
    const Finding& f = result.findings[i];
    j += i == 0 ? "\n" : ",\n";
    j += "  {\"file\": " + JsonString(f.file) + ", \"line\": " + std::to_string(f.line) +
         ", \"column\": " + std::to_string(f.column) + ", \"severity\": \"" + Label(f.severity, werror) +
         "\", \"code\": " + JsonString(f.code) + ", \"message\": " + JsonString(f.message) + "}";
  }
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
  const auto usage_error = [&err](std::string_view problem) {
    err.Put(UsageError("kelvo-check", problem));
    return kExitUsage;
  };
  bool words_are_options = true;
  constexpr std::string_view kDisable = "--disable";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (words_are_options && (a == kDisable || a.starts_with(std::string(kDisable) + "="))) {
      if (a == kDisable && i + 1 == args.size()) return usage_error("--disable needs a list of finding codes");
      const std::string list = a == kDisable ? args[++i] : a.substr(kDisable.size() + 1);
      if (const std::string fault = ParseDisable(list, options.disabled); !fault.empty()) return usage_error(fault);
    } else if (words_are_options && a == "--") {
      words_are_options = false;
    } else if (words_are_options && a == "--json") {
      options.json = true;
    } else if (words_are_options && a == "--werror") {
      options.werror = true;
    } else if (words_are_options && (a == "--help" || a == "-h")) {
      out.Put(kUsage);
      return kExitClean;
    } else if (words_are_options && a == "--version") {
      out.Put(std::string("kelvo-check ") + KELVO_VERSION + "\n");
      return kExitClean;
    } else if (words_are_options && a == "--list-codes") {
      // Not in the help: the codes --disable takes, one a line, for the
      // bash completion to offer.
      for (const FindingCode& c : FindingCodes()) {
        if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
      }
      return kExitClean;
    } else if (words_are_options && a.size() > 1 && a[0] == '-') {
      return usage_error(UnknownOption(a, {"--json", "--werror", "--disable", "--help", "--version"}));
    } else {
      options.files.push_back(a);
    }
  }
  if (options.files.empty()) return usage_error("no control file given");
  return std::nullopt;
}

int Run(const CliOptions& options, HostFiles& disk, ByteSink& out) {
  CheckResult result = CheckFiles(options.files, disk);
  std::erase_if(result.findings, [&](const Finding& f) { return options.disabled.count(f.code) != 0; });
  out.Put(options.json ? FormatJson(result, options.werror) : FormatText(result, options.werror));
  if (result.io_error) return kExitUsage;
  return result.findings.empty() ? kExitClean : kExitFindings;
}

}  // namespace

int RunCheckTool(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions options;
  if (const std::optional<int> ended = ParseArgs(args, options, out, err)) return *ended;
  return Run(options, disk, out);
}

}  // namespace kelvo::check

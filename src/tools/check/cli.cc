// kelvo-check's command line and the forms it reports in.
#include <algorithm>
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

int RunCheckTool(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  bool json = false;
  bool werror = false;
  bool options = true;
  std::vector<std::string> files;
  std::set<std::string> disabled;
  constexpr std::string_view kDisable = "--disable";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && (a == kDisable || a.starts_with(std::string(kDisable) + "="))) {
      if (a == kDisable && i + 1 == args.size()) {
        err.Put(UsageError("kelvo-check", "--disable needs a list of finding codes"));
        return 2;
      }
      const std::string list = a == kDisable ? args[++i] : a.substr(kDisable.size() + 1);
      if (const std::string fault = ParseDisable(list, disabled); !fault.empty()) {
        err.Put(UsageError("kelvo-check", fault));
        return 2;
      }
    } else if (options && a == "--") {
      options = false;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && a == "--werror") {
      werror = true;
    } else if (options && (a == "--help" || a == "-h")) {
      out.Put(kUsage);
      return 0;
    } else if (options && a == "--version") {
      out.Put(std::string("kelvo-check ") + KELVO_VERSION + "\n");
      return 0;
    } else if (options && a == "--list-codes") {
      // Not in the help: the codes --disable takes, one a line, for the
      // bash completion to offer.
      for (const FindingCode& c : FindingCodes()) {
        if (c.severity == Severity::kWarning) out.Put(std::string(c.code) + "\n");
      }
      return 0;
    } else if (options && a.size() > 1 && a[0] == '-') {
      err.Put(UsageError("kelvo-check", UnknownOption(a, {"--json", "--werror", "--disable", "--help", "--version"})));
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err.Put(UsageError("kelvo-check", "no control file given"));
    return 2;
  }
  CheckResult result = CheckFiles(files, disk);
  std::erase_if(result.findings, [&](const Finding& f) { return disabled.count(f.code) != 0; });
  out.Put(json ? FormatJson(result, werror) : FormatText(result, werror));
  if (result.io_error) return 2;
  return result.findings.empty() ? 0 : 1;
}

}  // namespace kelvo::check

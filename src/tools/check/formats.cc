#include "tools/check/formats.h"

#include <string>
#include <utility>

#include "tools/json_writer.h"
#include "tools/text.h"

namespace kelvo::check {

namespace {

const char* Label(Severity s, bool werror) { return s == Severity::kError || werror ? "error" : "warning"; }

// The findings as an array, each finding on a line of its own.
void PutFindings(const CheckResult& result, bool werror, JsonWriter& w) {
  w.BeginArray(JsonLines(2));
  for (const Finding& f : result.findings) {
    w.BeginObject();
    w.StringMember("file", f.file);
    w.NumberMember("line", f.line);
    w.NumberMember("column", f.column);
    w.StringMember("severity", Label(f.severity, werror));
    w.StringMember("code", f.code);
    w.StringMember("message", f.message);
    w.End();
  }
  w.End();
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

void PutJson(const CheckResult& result, bool werror, ByteSink& out) {
  JsonWriter w(out);
  PutFindings(result, werror, w);
  w.Finish();
}

std::string FormatJson(const CheckResult& result, bool werror) {
  StringSink json;
  PutJson(result, werror, json);
  return std::move(json.text);
}

std::string FixSummary(const FixOutcome& fixed, const std::string& compile) {
  return "fixed " + std::to_string(fixed.findings_fixed) + (fixed.findings_fixed == 1 ? " finding" : " findings") +
         " in " + std::to_string(fixed.changed.size()) + (fixed.changed.size() == 1 ? " file" : " files") + ": " +
         compile + "\n";
}

void PutFixJson(const FixOutcome& fixed, bool werror, const std::string& compile, ByteSink& out) {
  JsonWriter w(out);
  // The fixes, then the counts on a line, then the findings left.
  w.BeginObject({.close = 0});
  w.Key("fixes");
  w.BeginArray(JsonLines(2));
  for (const FixMade& f : fixed.fixes) {
    w.BeginObject();
    w.StringMember("file", f.file);
    w.NumberMember("line", f.line);
    w.StringMember("code", f.code);
    w.StringMember("before", f.before);
    w.StringMember("after", f.after);
    w.End();
  }
  w.End();
  w.Break(0);
  w.NumberMember("fixed", fixed.findings_fixed);
  w.NumberMember("files", fixed.changed.size());
  if (!compile.empty()) {
    w.StringMember("compile", compile);
  }
  w.Break(0);
  w.Key("findings");
  PutFindings(fixed.remaining, werror, w);
  w.End();
  w.Finish();
}

}  // namespace kelvo::check

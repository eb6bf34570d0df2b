// The forms kelvo-check reports in: the findings as lines of text or as
// JSON, and what --fix did as a line of text or as JSON.
#pragma once

#include <string>

#include "runtime/runtime.h"
#include "tools/check/check.h"
#include "tools/check/fix.h"

namespace kelvo::check {

// "FILE:LINE:COL: warning: message [code]" lines, then a summary line.
// `werror` labels every warning as an error.
std::string FormatText(const CheckResult& result, bool werror);
// The same text put into `out` piece by piece.
void PutText(const CheckResult& result, bool werror, ByteSink& out);
// The findings as a JSON array of objects.
std::string FormatJson(const CheckResult& result, bool werror);
// The same array put into `out` as it is made.
void PutJson(const CheckResult& result, bool werror, ByteSink& out);

// --fix's last line: "fixed 3 findings in 2 files: " and `compile`, what
// the fixes change in the compile.
std::string FixSummary(const FixOutcome& fixed, const std::string& compile);
// The fixes and the findings left, as one JSON object; `compile` as for
// FixSummary, empty for --diff, which compiles nothing.
void PutFixJson(const FixOutcome& fixed, bool werror, const std::string& compile, ByteSink& out);

}  // namespace kelvo::check

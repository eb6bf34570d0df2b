// The finding table: every code kelvo-check can give, by its typed name,
// with the name it is shown and disabled by and its severity.  A finding
// is made from a `Code`, so that a misspelt code does not compile.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::check {

enum class Severity { kWarning, kError };

enum class Code {
  kUnknownKeyword,
  kPrivilegeLine,
  kTabIndent,
  kKeywordSpacing,
  kGluedKeyword,
  kTabAfterKeyword,
  kLoneCr,
  kCtrlZ,
  kByteOrderMark,
  kLongLine,
  kTruncated,
  kKeyMerge,
  kOverwritten,
  kRepeatedArea,
  kTrailingBlankName,
  kSameBeforeNul,
  kNoPrivilege,
  kDeadLockChar,
  kRepeatedLockLetter,
  kBadNumber,
  kOriginNotNumber,
  kOriginNoText,
  kOverrideOverflow,
  kOverrideNoBlank,
  kAreaInBlock,
  kEndWithoutArea,
  kOutsideBlock,
  kOpenAtEof,
  kNoArea,
  kSharedBase,
  kSharedTag,
  kNoBase,
  kNoDownload,
  kHiddenArea,
  kUtf16,
  kEchoList,
  kBinaryFile,
  kTooManyAreas,
  kCannotOpen,
  kCannotRead,
};

// One row of the table: `code` is the name a finding shows in [] and
// --disable takes.
struct FindingCode {
  Code id;
  std::string_view code;
  Severity severity;
};

// Every code, in the order of `Code`.
std::span<const FindingCode> FindingCodes();
const FindingCode& CodeInfo(Code id);
// The row named `name`, or null.
const FindingCode* FindCode(std::string_view name);

}  // namespace kelvo::check

/*
 * Holds the one table that ties each `Code` to its shown name and its severity, and answers
 * lookups in it both ways. Code that makes a finding goes from the enum value to the row by plain
 * indexing, while the command line goes from a typed name to the row by a search. The indexing
 * relies on the rows standing in the enum's order, which is checked at compile time. The table is
 * constant, so the references, pointers and spans handed out stay valid for the whole run.
 */
#include "tools/check/findings.h"

#include <algorithm>
#include <iterator>

namespace kelvo::check {

namespace {

// A new code goes into the enum and into this table at the same position, before kCannotRead,
// which InEnumOrder takes as the last one.
constexpr FindingCode kFindingCodes[] = {
    {Code::kUnknownKeyword, "unknown-keyword", Severity::kWarning},
    {Code::kPrivilegeLine, "privilege-line", Severity::kWarning},
    {Code::kTabIndent, "tab-indent", Severity::kWarning},
    {Code::kKeywordSpacing, "keyword-spacing", Severity::kWarning},
    {Code::kGluedKeyword, "glued-keyword", Severity::kWarning},
    {Code::kTabAfterKeyword, "tab-after-keyword", Severity::kWarning},
    {Code::kLoneCr, "lone-cr", Severity::kWarning},
    {Code::kCtrlZ, "ctrl-z", Severity::kWarning},
    {Code::kByteOrderMark, "byte-order-mark", Severity::kWarning},
    {Code::kLongLine, "long-line", Severity::kWarning},
    {Code::kTruncated, "truncated", Severity::kWarning},
    {Code::kKeyMerge, "key-merge", Severity::kWarning},
    {Code::kOverwritten, "overwritten", Severity::kWarning},
    {Code::kRepeatedArea, "repeated-area", Severity::kWarning},
    {Code::kTrailingBlankName, "trailing-blank-name", Severity::kWarning},
    {Code::kSameBeforeNul, "same-before-nul", Severity::kWarning},
    {Code::kNoPrivilege, "no-privilege", Severity::kWarning},
    {Code::kDeadLockChar, "dead-lock-char", Severity::kWarning},
    {Code::kRepeatedLockLetter, "repeated-lock-letter", Severity::kWarning},
    {Code::kBadNumber, "bad-number", Severity::kWarning},
    {Code::kOriginNotNumber, "origin-not-number", Severity::kWarning},
    {Code::kOriginNoText, "origin-no-text", Severity::kWarning},
    {Code::kOverrideOverflow, "override-overflow", Severity::kWarning},
    {Code::kOverrideNoBlank, "override-no-blank", Severity::kWarning},
    {Code::kAreaInBlock, "area-in-block", Severity::kWarning},
    {Code::kEndWithoutArea, "end-without-area", Severity::kWarning},
    {Code::kOutsideBlock, "outside-block", Severity::kWarning},
    {Code::kOpenAtEof, "open-at-eof", Severity::kWarning},
    {Code::kNoArea, "no-area", Severity::kWarning},
    {Code::kSharedBase, "shared-base", Severity::kWarning},
    {Code::kSharedTag, "shared-tag", Severity::kWarning},
    {Code::kNoBase, "no-base", Severity::kWarning},
    {Code::kNoDownload, "no-download", Severity::kWarning},
    {Code::kHiddenArea, "hidden-area", Severity::kWarning},
    {Code::kUtf16, "utf-16", Severity::kWarning},
    {Code::kEchoList, "echo-list", Severity::kWarning},
    {Code::kBinaryFile, "binary-file", Severity::kWarning},
    {Code::kTooManyAreas, "too-many-areas", Severity::kError},
    {Code::kCannotOpen, "cannot-open", Severity::kError},
    {Code::kCannotRead, "cannot-read", Severity::kError},
};

// The table is indexed by `Code`: a row out of its place is caught here.
constexpr bool InEnumOrder() {
  // Catches swapped, repeated and skipped rows, since each id must equal its own index.
  for (size_t i = 0; i < std::size(kFindingCodes); ++i) {
    if (static_cast<size_t>(kFindingCodes[i].id) != i) return false;
  }
  // The loop alone would pass a table that lacks its last rows. kCannotRead has the value 39, so
  // exactly 40 rows are required.
  return static_cast<size_t>(Code::kCannotRead) + 1 == std::size(kFindingCodes);
}
static_assert(InEnumOrder(), "kFindingCodes must list every Code once, in its order");

}  // namespace

std::span<const FindingCode> FindingCodes() { return kFindingCodes; }

// There is no range check: `id` must be one of the enum's named values, for which InEnumOrder
// guarantees a row.
const FindingCode& CodeInfo(Code id) { return kFindingCodes[static_cast<size_t>(id)]; }

// The match is exact, case included, so "Utf-16" finds nothing, and neither does an empty name.
// The search is linear over a short table.
const FindingCode* FindCode(std::string_view name) {
  const auto it = std::find_if(std::begin(kFindingCodes), std::end(kFindingCodes),
                               [name](const FindingCode& c) { return c.code == name; });
  return it == std::end(kFindingCodes) ? nullptr : it;
}

}  // namespace kelvo::check

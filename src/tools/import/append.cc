// --append: the new echoes' blocks at the end of a control file the sysop
// keeps for them, the file replaced whole the way the compiler replaces its
// outputs, so that a failed run leaves it as it was.
#include <optional>
#include <string>
#include <string_view>

#include "compiler/replace.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"
#include "tools/text.h"

namespace kelvo::import {

namespace {

// Why blocks added at the end of `old` would not be read, if so: the
// compiler stops at a Ctrl-Z, so one before the end hides what follows it.
// A Ctrl-Z that only ends the file is dropped by Joined.
std::optional<std::string> HiddenEnd(std::string_view old) {
  size_t end = old.size();
  while (end > 0 && old[end - 1] == '\x1A') --end;
  const size_t z = old.find('\x1A');
  if (z >= end) return std::nullopt;
  return "it holds a Ctrl-Z at byte " + std::to_string(z + 1) +
         ", where the compiler stops reading: blocks added after it would never be seen";
}

// `old` without the Ctrl-Z that ends it, its last line ended, an empty line,
// then `text`.
std::string Joined(std::string_view old, std::string_view text) {
  while (!old.empty() && old.back() == '\x1A') old.remove_suffix(1);
  std::string joined(old);
  if (!joined.empty() && joined.back() != '\n' && joined.back() != '\r') joined += "\r\n";
  if (!joined.empty()) joined += "\r\n";
  joined += text;
  return joined;
}

}  // namespace

std::optional<std::string> AppendBlocks(HostFiles& disk, const std::string& path, const Plan& plan,
                                        const std::string& text, ByteSink& err) {
  if (plan.written == 0) {
    err.Put("kelvo-import: nothing new for " + Quote(path, QuoteStyle::kSingle) + ": it is left as it was\n");
    return std::nullopt;
  }
  std::string old;
  if (auto why = ReadWhole(disk, path, old)) return "--append: " + *why;
  if (auto why = HiddenEnd(old))
    return "--append: " + Quote(path, QuoteStyle::kSingle) + ": " + *why + ": nothing written";
  const ReplaceOutcome done = ReplaceWhole(disk, path, Joined(old, text));
  if (!done.ok()) return "--append: " + done.failure + ": " + Quote(path, QuoteStyle::kSingle) + " is left as it was";
  for (const std::string& note : done.notes) err.Put(ToolLine("kelvo-import", note) + "\n");
  err.Put("kelvo-import: " + std::to_string(plan.written) + (plan.written == 1 ? " block" : " blocks") +
          " added to the end of " + Quote(path, QuoteStyle::kSingle) + "\n");
  return std::nullopt;
}

}  // namespace kelvo::import

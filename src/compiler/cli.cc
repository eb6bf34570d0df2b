// kelvo's command line.
#include "compiler/cli.h"

#include "compiler/driver.h"
#include "usage/command_line.h"

namespace kelvo {

namespace {

// Turns kelvo's words into a KelvoOptions in one pass, left to right. Words that are not options
// are appended to the file list in the order given, and the two options each set a flag. An empty
// result tells the caller to go on with the compile; a number is the exit status to end with at
// once.
constexpr const char* kKelvoHelp =
    "usage: kelvo [--dry-run] [--strict] [--] infile [infile..infile] outfile\n"
    "Compiles the control files, in the order given, into outfile.dat and outfile.ndx.\n"
    "outfile is the pair's base name: \"area\" writes area.dat and area.ndx, as do\n"
    "\"area.dat\" and \"area.ndx\".  A name whose last part holds any other \".\", a\n"
    "directory, or an existing file other than the two is refused before any file is\n"
    "read or written (exit status 1).\n"
    "  --dry-run  compile without writing anything, then print on standard output what\n"
    "             the compile would change in outfile's pair: the areas added, removed\n"
    "             and changed, each changed field, as kelvo-dump compares two pairs\n"
    "  --strict   first check the control files as kelvo-check does, and compile only\n"
    "             when it finds nothing (otherwise exit status 1, nothing written)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "After \"--\" every word is a file name, also one that begins with \"-\".\n"
    "Examples:\n"
    "  kelvo msgarea.ctl filearea.ctl newsgrps.ctl area\n"
    "      writes area.dat and area.ndx from the three control files\n"
    "  kelvo --dry-run msgarea.ctl filearea.ctl area\n"
    "      shows what leaving newsgrps.ctl out would change, writing nothing\n"
    "See kelvo(1), kelvo-ctl(5) and kelvo-area(5).\n";

enum OptionId { kOptDryRun, kOptStrict };

// Each id here needs its case in ParseKelvoArgs: an entry without one would fall to the default
// there and be refused as unknown.
constexpr Option kOptions[] = {
    {"--dry-run", kOptDryRun},
    {"--strict", kOptStrict},
};

}  // namespace

std::optional<int> ParseKelvoArgs(const std::vector<std::string>& args, KelvoOptions& options, ByteSink& out,
                                  ByteSink& err) {
  CommandLine line("kelvo", kOptions, args, out, err);
  while (line.Next()) {
    if (!line.option()) {
      options.files.push_back(line.word());
      continue;
    }
    // Comes before the switch because no case there handles help or version.
    if (line.AnsweredQuestion(kKelvoHelp)) return kExitDone;
    switch (line.id()) {
      case kOptDryRun: options.dry_run = true; break;
      case kOptStrict: options.strict = true; break;
      default: return line.Misuse(line.UnknownOption() + " (a file of that name goes after \"--\")", kExitUsage);
    }
  }
  // Fewer than two words are no error: the driver answers them with the
  // usage text of its own.
  return std::nullopt;
}

}  // namespace kelvo

// The command line of kelvo-import, and the safe writing of its output.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "compiler/records.h"
#include "runtime/host.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"
#include "usage/command_line.h"

namespace kelvo::import {

namespace {

constexpr const char* kUsage =
    "usage: kelvo-import [options] INPUT...\n"
    "Writes an area block for every echo of the inputs, whose forms are found from their lines:\n"
    "echo lists (\"TAG description\"), hub replies (+TAG (address) \"description\"), and the\n"
    "tosser's AREAS.BBS and EchoArea lines.  Area names never merge with each other or with\n"
    "the areas of the --existing control files.\n"
    "  --existing FILE...   the board's control files: every file up to the next option\n"
    "                       (or give --existing once for each)\n"
    "  --type squish|msg    the message base, where the tosser does not tell (squish)\n"
    "  --charset utf-8|cp437|latin1\n"
    "                       the inputs' character set (found per file: UTF-8 or cp437)\n"
    "  --all-listed         write a hub reply's unlinked echoes too\n"
    "  --access VALUE       every area's MsgAccess (Normal)\n"
    "  --path-template T    the EchoMail path where the tosser gives none; {tag} is the\n"
    "                       tag, {dir} a DOS name of 8 characters (MSG\\{dir})\n"
    "  --sort               the blocks sorted by tag, not in the order read\n"
    "  -o, --output FILE    write the blocks to FILE, which must not exist yet\n"
    "  --force              let -o replace FILE\n"
    "  --append FILE        add the blocks of the echoes FILE does not hold yet to its end\n"
    "                       (FILE counts as --existing)\n"
    "  --json               print a JSON report instead of the blocks (with -o, both)\n"
    "  --help, --version\n"
    "Exit status: 0 every echo written or already present; 1 a line skipped or refused, or\n"
    "a value changed to fit; 2 a usage error, an input or --existing file that cannot be read,\n"
    "an input that is not text or is a control file, an output that exists (without --force),\n"
    "is one of the files read (even with --force) or cannot be written, or more areas than\n"
    "the index holds.\n";

}  // namespace

std::optional<std::string> ReadWhole(HostFiles& disk, const std::string& name, std::string& bytes) {
  const int h = disk.Open(name, OpenMode::kRead);
  if (h < 0) return "cannot open " + Quote(name, QuoteStyle::kSingle) + ": " + disk.ErrorText(-h);
  char buf[65536];
  for (;;) {
    const long n = disk.Read(h, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      disk.Close(h);
      return "cannot read " + Quote(name, QuoteStyle::kSingle) + ": " + disk.ErrorText(static_cast<int>(-n));
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  disk.Close(h);
  return std::nullopt;
}

namespace {

std::optional<std::string> WriteAll(HostFiles& disk, int h, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const long n = disk.Write(h, text.data() + at, text.size() - at);
    if (n < 0) return disk.ErrorText(static_cast<int>(-n));
    if (n == 0) return disk.ErrorText(ENOSPC);
    at += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Writes `text` to `path`.  Without `force` the file is created and must not
// exist (the create fails if it does, so nothing is ever written over);
// with it the text goes to a new file beside it, renamed over it once
// complete.  A failed write leaves no part of a file behind.
std::optional<std::string> WriteOutput(HostFiles& disk, const std::string& path, const std::string& text, bool force) {
  const std::string target = force ? path + ".tmp" + std::to_string(ProcessId()) : path;
  const int h = disk.Open(target, OpenMode::kCreateNew);
  if (h < 0) {
    if (-h == EEXIST && !force) return Quote(path, QuoteStyle::kSingle) + " exists: give --force to replace it";
    return "cannot create " + Quote(target, QuoteStyle::kSingle) + ": " + disk.ErrorText(-h);
  }
  std::optional<std::string> failed = WriteAll(disk, h, text);
  const int closed = disk.Close(h);
  if (!failed && closed < 0) failed = disk.ErrorText(-closed);
  if (failed) {
    disk.Remove(target);
    return "cannot write " + Quote(target, QuoteStyle::kSingle) + ": " + *failed;
  }
  if (force) {
    if (const int r = disk.Rename(target, path); r < 0) {
      disk.Remove(target);
      return "cannot put " + Quote(target, QuoteStyle::kSingle) + " in the place of " +
             Quote(path, QuoteStyle::kSingle) + ": " + disk.ErrorText(-r);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// What the command line asks for.
struct CliOptions {
  Options plan;  // what the plan is made with
  std::vector<std::string> inputs;
  std::vector<std::string> existing;  // the board's control files
  std::string output;                 // -o: a file, "-" standard output, "" none given
  bool force = false;
  bool json = false;
  bool existing_list = false;  // the files after --existing went on to the end
  std::string append;          // --append: the control file the new blocks go to the end of
};

enum OptionId {
  kOptExisting,
  kOptType,
  kOptCharset,
  kOptAccess,
  kOptPathTemplate,
  kOptSort,
  kOptAllListed,
  kOptOutput,
  kOptAppend,
  kOptForce,
  kOptJson,
};

constexpr Option kOptions[] = {
    {"--existing", kOptExisting, true},
    {"--type", kOptType, true},
    {"--charset", kOptCharset, true},
    {"--access", kOptAccess, true},
    {"--path-template", kOptPathTemplate, true},
    {"--sort", kOptSort},
    {"--all-listed", kOptAllListed},
    {"-o", kOptOutput, true},
    {"--output", kOptOutput, true},
    {"--append", kOptAppend, true},
    {"--force", kOptForce},
    {"--json", kOptJson},
};

// The character set --charset names.
std::optional<Charset> CharsetNamed(const std::string& value) {
  const std::string c = Upper(value);
  if (c == "UTF-8" || c == "UTF8") return Charset::kUtf8;
  if (c == "CP437" || c == "437") return Charset::kCp437;
  if (c == "LATIN1" || c == "LATIN-1" || c == "ISO-8859-1") return Charset::kLatin1;
  return std::nullopt;
}

// The message base --type names.
std::optional<MsgType> TypeNamed(const std::string& value) {
  const std::string t = Upper(value);
  if (t == "SQUISH") return MsgType::kSquish;
  if (t == "MSG" || t == "*.MSG") return MsgType::kMsg;
  return std::nullopt;
}

// Reads the option `line` stands at, with its `value`, into `cli`; the
// problem where the option or its value is not one kelvo-import takes.
std::optional<std::string> ReadOption(CommandLine& line, const std::string& value, CliOptions& cli) {
  Options& options = cli.plan;
  const std::string name(line.name());
  switch (line.id()) {
    case kOptExisting:
      cli.existing.push_back(value);
      // "--existing a.ctl b.ctl c.ctl": the files up to the next option.
      if (!line.has_inline_value()) {
        while (line.NextIsFileName()) cli.existing.push_back(*line.Value());
        cli.existing_list = line.AtEnd();
      }
      break;
    case kOptCharset: {
      const std::optional<Charset> charset = CharsetNamed(value);
      if (!charset) return "--charset is utf-8, cp437 or latin1, not " + Quote(value, QuoteStyle::kSingle);
      options.charset = *charset;
      break;
    }
    case kOptAllListed: options.all_listed = true; break;
    case kOptType: {
      const std::optional<MsgType> type = TypeNamed(value);
      if (!type) return "--type is squish or msg, not " + Quote(value, QuoteStyle::kSingle);
      options.type = *type;
      options.type_given = true;
      break;
    }
    case kOptAccess:
      if (auto why = CheckAccess(value)) return "--access " + Quote(value, QuoteStyle::kSingle) + " " + *why;
      options.access = value;
      break;
    case kOptPathTemplate:
      if (auto why = CheckTemplate(value)) return "--path-template " + Quote(value, QuoteStyle::kSingle) + " " + *why;
      options.path_template = value;
      break;
    case kOptOutput:
      if (value.empty()) return name + " needs a file name";
      cli.output = value;
      break;
    case kOptAppend:
      if (value.empty()) return name + " needs a file name";
      cli.append = value;
      break;
    case kOptSort: options.sort = true; break;
    case kOptForce: cli.force = true; break;
    case kOptJson: cli.json = true; break;
    default: return line.UnknownOption();
  }
  return std::nullopt;
}

// Reads `args` into `cli`.  Where the program ends at once (help, version,
// a usage error) it says so and gives the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& cli, ByteSink& out, ByteSink& err) {
  CommandLine line("kelvo-import", kOptions, args, out, err);
  while (line.Next()) {
    if (!line.option()) {
      cli.inputs.push_back(line.word());
      continue;
    }
    const std::string name(line.name());
    std::string value;
    if (const Option* found = line.Found(); found != nullptr && found->takes_value) {
      const std::optional<std::string> given = line.Value();
      if (!given) return line.Misuse(name + " needs a value", kExitUsage);
      value = *given;
    } else if (line.has_inline_value()) {
      return line.Misuse(name + " takes no value", kExitUsage);
    }
    if (line.AnsweredQuestion(kUsage)) return kExitDone;
    if (const std::optional<std::string> problem = ReadOption(line, value, cli)) {
      return line.Misuse(*problem, kExitUsage);
    }
  }
  if (cli.inputs.empty()) {
    return line.Misuse(cli.existing_list ? "no input given: the files after --existing, up to the next option, are "
                                           "the board's control files; give the inputs before --existing or after --"
                                         : "no input given",
                       kExitUsage);
  }
  if (cli.json && cli.output == "-") return line.Misuse("--json and -o - both want standard output", kExitUsage);
  if (!cli.append.empty() && !cli.output.empty()) {
    return line.Misuse("--append and -o both say where the blocks go: give one", kExitUsage);
  }
  // The file appended to is one of the board's: its areas count for names.
  if (!cli.append.empty() && std::find(cli.existing.begin(), cli.existing.end(), cli.append) == cli.existing.end()) {
    cli.existing.push_back(cli.append);
  }
  return std::nullopt;
}

// One input, read whole and seen to be a list of echoes; the message when
// it is not.
std::optional<std::string> ReadOneInput(HostFiles& disk, const std::string& name, std::optional<Charset> charset,
                                        std::vector<InputRead>& read) {
  std::string bytes;
  if (auto why = ReadWhole(disk, name, bytes)) return why;
  // Nothing of a file that is not a list of echoes is read: its lines
  // would only be named one by one, or taken for echoes.
  if (auto what = NotText(bytes)) return Quote(name, QuoteStyle::kSingle) + " is not text: it looks like " + *what;
  if (const int area = ControlFileBlock(bytes); area > 0) {
    return Quote(name, QuoteStyle::kSingle) + " is a control file (an area block at line " + std::to_string(area) +
           "), not a list of echoes: give the board's control files with --existing";
  }
  read.push_back(ReadInput(name, bytes, charset));
  return std::nullopt;
}

// Reads every input and the board's files, each fault told; false when
// there was one.  Every file is read before anything is said about its
// lines, so that a missing file stops the run before any output.
bool ReadAll(const CliOptions& cli, HostFiles& disk, std::vector<InputRead>& read, Existing& board, ByteSink& err) {
  bool read_all = true;
  for (const std::string& name : cli.inputs) {
    if (auto why = ReadOneInput(disk, name, cli.plan.charset, read)) {
      err.Put("kelvo-import: " + *why + "\n");
      read_all = false;
    }
  }
  // The file appended to must be there: a name mistyped would otherwise
  // start a new file beside the sysop's own.
  if (!cli.append.empty()) {
    const int h = disk.Open(cli.append, OpenMode::kRead);
    if (h < 0) {
      err.Put("kelvo-import: --append: cannot open '" + cli.append + "': " + disk.ErrorText(-h) +
              " (-o writes a new file)\n");
      return false;
    }
    disk.Close(h);
  }
  if (auto why = ReadExisting(cli.existing, disk, board)) {
    err.Put("kelvo-import: --existing: " + *why + "\n");
    read_all = false;
  }
  return read_all;
}

// The message when the board and the echoes together overflow the index.
std::optional<std::string> TooManyAreas(const Plan& plan) {
  if (plan.existing.areas.size() + plan.written <= static_cast<size_t>(kMaxAreas)) return std::nullopt;
  return std::to_string(plan.written) + " echoes and the " + std::to_string(plan.existing.areas.size()) +
         " existing areas make more than the " + std::to_string(kMaxAreas) + " areas the index holds: nothing written";
}

// An output that is one of the files read would be replaced by the blocks
// alone (the board's control file given with --existing, say): the
// message when it is, with --force or not.
std::optional<std::string> OutputIsRead(const CliOptions& cli, HostFiles& disk) {
  if (cli.output.empty() || cli.output == "-") return std::nullopt;
  for (const auto* names : {&cli.inputs, &cli.existing}) {
    for (const std::string& name : *names) {
      if (!disk.SameFile(name, cli.output)) continue;
      // A control file of the board's takes the new blocks at its end; an
      // echo list or a tosser's file is no place for them.
      return "-o " + Quote(cli.output, QuoteStyle::kSingle) + " is " +
             (names == &cli.existing ? "a --existing file" : "an input") +
             " of this run, which would be replaced by the new blocks alone: nothing written; " +
             (names == &cli.existing ? "--append " + Quote(name, QuoteStyle::kSingle) + " adds them to its end"
                                     : "give -o a new file");
    }
  }
  return std::nullopt;
}

// Reads the inputs and the board's files, plans, and writes the blocks.
int Run(const CliOptions& cli, HostFiles& disk, ByteSink& out, ByteSink& err) {
  const Options& options = cli.plan;
  if (auto why = OutputIsRead(cli, disk)) {
    err.Put("kelvo-import: " + *why + "\n");
    return kExitFailed;
  }
  std::vector<InputRead> read;
  Existing board;
  if (!ReadAll(cli, disk, read, board, err)) return kExitFailed;

  const Plan plan = MakePlan(std::move(read), std::move(board), options);
  const int status = plan.problems.empty() && plan.changes.empty() ? kExitDone : kExitSkipped;
  err.Put(Messages(plan));
  if (auto why = TooManyAreas(plan)) {
    err.Put("kelvo-import: " + *why + "\n");
    return kExitFailed;
  }
  std::string text = ControlText(plan, options);
  if (auto broken = VerifyCompile(plan, options, text, disk)) {
    err.Put("kelvo-import: internal error: the blocks would not compile as planned (" + *broken +
            "): nothing written\n");
    return kExitFailed;
  }
  if (!cli.append.empty()) {
    if (auto why = AppendBlocks(disk, cli.append, plan, text, err)) {
      err.Put("kelvo-import: " + *why + "\n");
      return kExitFailed;
    }
  } else if (!cli.output.empty() && cli.output != "-") {
    if (auto why = WriteOutput(disk, cli.output, text, cli.force)) {
      err.Put("kelvo-import: " + *why + "\n");
      return kExitFailed;
    }
  } else if (!cli.json) {
    out.Put(text);
  }
  if (cli.json) PutJsonReport(plan, status, out);
  return status;
}

}  // namespace

int RunKelvoImport(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions cli;
  std::optional<int> status = ParseArgs(args, cli, out, err);
  if (!status) status = Run(cli, disk, out, err);
  return StatusAfterOutput("kelvo-import", *status, out, err, kExitFailed);
}

}  // namespace kelvo::import

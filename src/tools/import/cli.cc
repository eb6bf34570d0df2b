// The command line of kelvo-import, and the safe writing of its output.

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compiler/records.h"
#include "runtime/host.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"
#include "tools/usage.h"

namespace kelvo::import {

namespace {

// --help prints this text as it stands. The defaults in brackets (squish, Normal, MSG\{dir}) are
// typed here by hand and set in Options, so a changed default has to be changed in both places.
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
    "  --json               print a JSON report instead of the blocks (with -o, both)\n"
    "  --help, --version\n"
    "Exit status: 0 every echo written or already present, 1 a line skipped or refused or\n"
    "a value changed to fit, 2 usage or file error.\n";

// Takes a positive errno value. The HostFiles calls report failure as a negative one, so callers
// negate the result before they pass it in.
std::string Reason(int err) { return std::strerror(err); }

// The whole of `name`, or a message.
std::optional<std::string> ReadWhole(HostFiles& disk, const std::string& name, std::string& bytes) {
  // Zero and up is a handle; a negative result is the error number with its sign turned.
  const int h = disk.Open(name, OpenMode::kRead);
  if (h < 0) return "cannot open " + Shown(name) + ": " + Reason(-h);
  char buf[65536];
  for (;;) {
    // A read may give fewer bytes than asked for, so only 0 ends the file. The bytes are appended,
    // so the caller must hand in an empty string, and after an error that string may hold the
    // first part of the file.
    const long n = disk.Read(h, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      disk.Close(h);
      return "cannot read " + Shown(name) + ": " + Reason(static_cast<int>(-n));
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  disk.Close(h);
  return std::nullopt;
}

// Gives the bare reason of a failure, or nothing on success. It neither closes the handle nor
// removes the file: WriteOutput does both.
std::optional<std::string> WriteAll(HostFiles& disk, int h, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // A write may take only part of the text, so each round goes on from the first byte not yet
    // taken: of 100 bytes with 60 accepted, the next call offers the last 40.
    const long n = disk.Write(h, text.data() + at, text.size() - at);
    if (n < 0) return Reason(static_cast<int>(-n));
    // A write that takes nothing and names no error would keep this loop going for ever, so it is
    // treated as a full disk.
    if (n == 0) return Reason(ENOSPC);
    at += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Writes `text` to `path`.  Without `force` the file is created and must not
// exist (the create fails if it does, so nothing is ever written over);
// with it the text goes to a new file beside it, renamed over it once
// complete.  A failed write leaves no part of a file behind.
std::optional<std::string> WriteOutput(HostFiles& disk, const std::string& path, const std::string& text, bool force) {
  // With force, "areas.ctl" written by process 4711 goes first to "areas.ctl.tmp4711". It lies in
  // the same directory, so the rename stays within one file system, and the old file is untouched
  // until then.
  const std::string target = force ? path + ".tmp" + std::to_string(ProcessId()) : path;
  const int h = disk.Open(target, OpenMode::kCreateNew);
  if (h < 0) {
    // With force the name that exists is the temporary one, so advice to give --force would be of
    // no use; that case falls to the general message below.
    if (-h == EEXIST && !force) return Shown(path) + " exists: give --force to replace it";
    return "cannot create " + Shown(target) + ": " + Reason(-h);
  }
  std::optional<std::string> failed = WriteAll(disk, h, text);
  // The handle is closed even after a failed write, and the close is checked too, since a system
  // may report a write error only then. The first failure is the one kept.
  const int closed = disk.Close(h);
  if (!failed && closed < 0) failed = Reason(-closed);
  if (failed) {
    // The create succeeded, so this file was made by this call, and removing it cannot take away
    // one that was there before.
    disk.Remove(target);
    return "cannot write " + Shown(target) + ": " + *failed;
  }
  if (force) {
    if (const int r = disk.Rename(target, path); r < 0) {
      disk.Remove(target);
      return "cannot put " + Shown(target) + " in the place of " + Shown(path) + ": " + Reason(-r);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// What the command line asks for.
struct CliOptions {
  // Keeps the defaults of Options for whatever the command line leaves out.
  Options plan;  // what the plan is made with
  std::vector<std::string> inputs;
  std::vector<std::string> existing;  // the board's control files
  std::string output;                 // -o: a file, "-" standard output, "" none given
  // Looked at only when output names a real file.
  bool force = false;
  bool json = false;
};

// Reads `args` into `cli`.  Where the program ends at once (help, version,
// a usage error) it says so and gives the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& cli, ByteSink& out, ByteSink& err) {
  Options& options = cli.plan;
  std::vector<std::string>& inputs = cli.inputs;
  std::vector<std::string>& existing = cli.existing;
  bool options_end = false;
  // Puts the message on the error sink and yields the exit status, so that a caller can report and
  // leave in one return.
  auto usage_error = [&](const std::string& why) {
    err.Put(UsageError("kelvo-import", why));
    return kExitUsage;
  };
  bool existing_list = false;  // the files after --existing went on to the end
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as inputs, as does everything after "--", even when
    // it starts with a dash.
    if (options_end || a.size() < 2 || a[0] != '-') {
      inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string name = a, value;
    bool has_value = false;
    // Only long options are split, and at the first '=': "--path-template=A=B" gives the value
    // "A=B". "-o=x" stays whole and ends as an unknown option.
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    const bool takes_value = name == "--existing" || name == "--type" || name == "--access" ||
                             name == "--path-template" || name == "-o" || name == "--output" || name == "--charset";
    if (takes_value && !has_value) {
      if (i + 1 >= args.size()) return usage_error(name + " needs a value");
      // The next argument is taken whatever it looks like, which is what lets "-o -" through. The
      // index moves on so that the value is not read again as an input.
      value = args[++i];
    } else if (!takes_value && has_value) {
      return usage_error(name + " takes no value");
    }
    if (name == "--help" || name == "-h") {
      out.Put(kUsage);
      return kExitDone;
    } else if (name == "--version") {
      out.Put(std::string("kelvo-import ") + KELVO_VERSION + "\n");
      return kExitDone;
    } else if (name == "--existing") {
      existing.push_back(value);
      // "--existing a.ctl b.ctl c.ctl": the files up to the next option.
      if (!has_value) {
        // "--existing a.ctl b.ctl --sort in.na" takes a.ctl and b.ctl as control files and leaves
        // in.na as an input. "--" ends the list too. With "--existing=a.ctl b.ctl" the list is
        // just a.ctl, and b.ctl is an input.
        while (i + 1 < args.size() && (args[i + 1].size() < 2 || args[i + 1][0] != '-')) {
          existing.push_back(args[++i]);
        }
        // True when the list ran to the last argument, where it may have swallowed the intended
        // inputs; it serves only to word the "no input" message.
        existing_list = i + 1 >= args.size();
      }
    } else if (name == "--charset") {
      const std::string c = Upper(value);
      if (c == "UTF-8" || c == "UTF8") {
        options.charset = Charset::kUtf8;
      } else if (c == "CP437" || c == "437") {
        options.charset = Charset::kCp437;
      } else if (c == "LATIN1" || c == "LATIN-1" || c == "ISO-8859-1") {
        options.charset = Charset::kLatin1;
      } else {
        return usage_error("--charset is utf-8, cp437 or latin1, not " + Shown(value));
      }
    } else if (name == "--all-listed") {
      options.all_listed = true;
    } else if (name == "--type") {
      const std::string t = Upper(value);
      if (t == "SQUISH") {
        options.type = MsgType::kSquish;
      } else if (t == "MSG" || t == "*.MSG") {
        options.type = MsgType::kMsg;
      } else {
        return usage_error("--type is squish or msg, not " + Shown(value));
      }
      // The type alone cannot show whether squish was asked for or is just the default, so the
      // choice is noted apart.
      options.type_given = true;
    } else if (name == "--access") {
      // Checked while parsing, so a bad value ends the run before any file is opened.
      if (auto why = CheckAccess(value)) return usage_error("--access " + Shown(value) + " " + *why);
      options.access = value;
    } else if (name == "--path-template") {
      if (auto why = CheckTemplate(value)) return usage_error("--path-template " + Shown(value) + " " + *why);
      options.path_template = value;
    } else if (name == "-o" || name == "--output") {
      // An empty output means "none given" further on, so an empty name let through here would
      // send the blocks to standard output.
      if (value.empty()) return usage_error(name + " needs a file name");
      cli.output = value;
    } else if (name == "--sort") {
      options.sort = true;
    } else if (name == "--force") {
      cli.force = true;
    } else if (name == "--json") {
      cli.json = true;
    } else {
      return usage_error(UnknownOption(a, {"--existing", "--type", "--access", "--path-template", "--sort", "--output",
                                           "--force", "--json", "--help", "--version"}));
    }
  }
  // Can be judged only after the loop, as inputs may stand before, between or after the options.
  if (inputs.empty()) {
    return usage_error(existing_list ? "no input given: the files after --existing, up to the next option, are "
                                       "the board's control files; give the inputs before --existing or after --"
                                     : "no input given");
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (cli.json && cli.output == "-") return usage_error("--json and -o - both want standard output");
  return std::nullopt;
}

// Reads the inputs and the board's files, plans, and writes the blocks.
int Run(const CliOptions& cli, HostFiles& disk, ByteSink& out, ByteSink& err) {
  const Options& options = cli.plan;
  // Every file is read before anything is said about its lines, so that a
  // missing file stops the run before any output.
  bool file_error = false;
  std::vector<InputRead> read;
  for (const std::string& name : cli.inputs) {
    std::string bytes;
    if (auto why = ReadWhole(disk, name, bytes)) {
      err.Put("kelvo-import: " + *why + "\n");
      file_error = true;
      // The loop goes on after a bad file, so one run names every file that is at fault.
      continue;
    }
    // Nothing of a file that is not a list of echoes is read: its lines
    // would only be named one by one, or taken for echoes.
    if (auto what = NotText(bytes)) {
      err.Put("kelvo-import: " + Shown(name) + " is not text: it looks like " + *what + "\n");
      file_error = true;
      continue;
    }
    if (const int area = ControlFileBlock(bytes); area > 0) {
      err.Put("kelvo-import: " + Shown(name) + " is a control file (an area block at line " + std::to_string(area) +
              "), not a list of echoes: give the board's control files with --existing\n");
      file_error = true;
      continue;
    }
    read.push_back(ReadInput(name, bytes, options.charset));
  }
  Existing board;
  // Tried even when an input has failed, so its error is reported in the same run. With no
  // --existing files it succeeds with an empty board.
  if (auto why = ReadExisting(cli.existing, disk, board)) {
    err.Put("kelvo-import: --existing: " + *why + "\n");
    file_error = true;
  }
  if (file_error) return kExitUsage;

  // The inputs and the board are moved into the plan; from here on they must be reached through
  // it, not through read or board.
  const Plan plan = MakePlan(std::move(read), std::move(board), options);
  // Notes do not count here: only problems and changes raise the status to 1, and the blocks are
  // still written then.
  const int status = plan.problems.empty() && plan.changes.empty() ? kExitDone : kExitSkipped;
  err.Put(Messages(plan));
  // A total equal to the limit passes. This stands before the trial compile so that too many areas
  // gets a message of its own, not the one for an internal error.
  if (plan.existing.areas.size() + plan.written > static_cast<size_t>(kMaxAreas)) {
    err.Put("kelvo-import: " + std::to_string(plan.written) + " echoes and the " +
            std::to_string(plan.existing.areas.size()) + " existing areas make more than the " +
            std::to_string(kMaxAreas) + " areas the index holds: nothing written\n");
    return kExitUsage;
  }
  const std::string text = ControlText(plan, options);
  // The text is compiled in memory after the board's files, and an empty answer means it holds
  // what was planned. This must come before any output, so that a text that fails the check
  // reaches neither a file nor standard output.
  if (const std::string broken = VerifyCompile(plan, options, text, disk); !broken.empty()) {
    err.Put("kelvo-import: internal error: the blocks would not compile as planned (" + broken +
            "): nothing written\n");
    return kExitUsage;
  }
  // The blocks go to a named file, or to standard output when there is no -o or it is "-". With
  // --json and no file they are left out, so that the report stands alone.
  if (!cli.output.empty() && cli.output != "-") {
    if (auto why = WriteOutput(disk, cli.output, text, cli.force)) {
      err.Put("kelvo-import: " + *why + "\n");
      return kExitUsage;
    }
  } else if (!cli.json) {
    out.Put(text);
  }
  // Comes last, so a failed write of the output file returns before any report could claim
  // success.
  if (cli.json) out.Put(JsonReport(plan, status));
  return status;
}

}  // namespace

// Parsing comes first and may end the program by itself, for help, the version or a usage error,
// before any file is touched. Otherwise Run's status is the program's.
int RunImportTool(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err) {
  CliOptions cli;
  if (const std::optional<int> ended = ParseArgs(args, cli, out, err)) return *ended;
  return Run(cli, disk, out, err);
}

}  // namespace kelvo::import

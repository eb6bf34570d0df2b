// kelvo-import: turns a network's echo list, a hub's reply and the tosser's
// area configuration into control-file blocks, one per echo, whose area
// names never merge with each other or with the areas the board has.
//
// Every input is untrusted.  A line that cannot be read is named and
// skipped; a tag a control file cannot hold is refused with its place.
// Nothing read is ever guessed at.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "tools/import/charset.h"
#include "tools/import/keys.h"

namespace kelvo::import {

// The forms of input, detected per file from its lines.
enum class Form {
  kEchoList,  // "TAG description" lines, ';' comments (the .NA form)
  kHubReply,  // "+TAG (address) "description"" lines, wrapped descriptions
  kAreasBbs,  // an origin line, then "path TAG [links...]" lines
  kEchoArea,  // "EchoArea TAG path [flags] [links...]" lines
};
std::string_view FormName(Form form);

// A line of an input or a --existing file, by the file's name.
struct FileLine {
  std::string file;
  int line = 0;  // 1-based
};
// "file:line".
std::string Where(const FileLine& p);

// A line that was skipped (malformed) or refused (a tag or value a control
// file cannot hold): both are named on standard error.
struct Problem {
  FileLine where;
  std::string reason;
};

enum class MsgType { kSquish, kMsg };

// What one input line says about one echo.
struct EchoLine {
  std::string tag;
  std::optional<std::string> description;
  std::optional<std::string> path;
  std::optional<MsgType> type;  // where the tosser says which base it is
  bool passthrough = false;     // the tosser stores nothing for it
  bool linked = false;          // a hub reply's '+'
  // The tosser keeps it in a message base the board cannot hold ("Jam"):
  // the board has no place to read it from.
  std::optional<std::string> other_base;
  FileLine where;
  Form form = Form::kEchoList;
};

struct InputRead {
  std::string file;
  Form form = Form::kEchoList;
  Charset charset = Charset::kCp437;  // its descriptions' (given, or found)
  int lines = 0;
  // A tosser configuration's lines of other keywords (its addresses,
  // links, netmail and bad areas): settings, not echoes.
  int settings = 0;
  // Descriptions whose bytes above 127 are letters in Latin-1 and
  // graphics in code page 437: the first line that has one, or 0.
  int latin1_line = 0;
  std::vector<EchoLine> echoes;
  std::vector<Problem> problems;
  std::vector<Problem> changes;  // a character that became '?'
};

// Reads one input's bytes, named `file` in messages; the descriptions in
// `charset`, or in the one the bytes show.
InputRead ReadInput(const std::string& file, std::string_view bytes, std::optional<Charset> charset = std::nullopt);

// What an input is when it is plainly no text ("a ZIP archive", "binary
// data: it holds NUL bytes"), if so: nothing of it is read.
std::optional<std::string> NotText(std::string_view bytes);
// The line of the first AREA line of an input that holds an AREA ... END AREA
// block, as the compiler reads them: a control file given as an input.  0
// when it holds none.
int ControlFileBlock(std::string_view bytes);
// The same, every line matched against the keywords: the oracle of
// ControlFileBlock, which matches only the lines that may begin a block.
int ControlFileBlockPlain(std::string_view bytes);

// The areas of the existing control files, as the compiler keeps them: the
// texts are those of the compiled record (each ends at its first NUL).
struct ExistingArea {
  std::string name;        // upper-cased, trailing blanks removed
  std::string msgname;     // the area's MSGNAME, upper-cased, trimmed
  std::string msgpath;     // its message path, as given; empty: no message side
  bool file_side = false;  // it has a download path
  AreaKey key{};           // the compiler's, bytes after a NUL included
  AreaKey board_key{};     // the one the index file holds (BoardKey)
  FileLine where;          // the AREA line that created it
};
struct Existing {
  std::vector<std::string> files;
  std::vector<ExistingArea> areas;
};
// Compiles `files` in memory (read from `disk`, nothing written) and gives
// their areas; on failure, a message naming the file.
std::optional<std::string> ReadExisting(const std::vector<std::string>& files, HostFiles& disk, Existing& out);

struct Options {
  MsgType type = MsgType::kSquish;  // where the inputs do not tell
  bool type_given = false;          // by --type
  std::string access = "Normal";
  std::string path_template = "MSG\\{dir}";
  bool sort = false;
  // A hub reply's unlinked echoes, and an echo list's echoes that the
  // tosser configuration given with it does not carry, too.
  bool all_listed = false;
  std::optional<Charset> charset;
};
// Why --access or --path-template cannot be used, if so.
std::optional<std::string> CheckAccess(std::string_view access);
std::optional<std::string> CheckTemplate(std::string_view path_template);

enum class Status { kWritten, kPresent, kRefused, kPassthrough, kUnlinked, kOtherBase, kNotCarried };
std::string_view StatusName(Status s);
// How a written echo's name was chosen: the tag, the tag cut to the field,
// or a name of its own because another has the tag's key.
enum class NameReason { kTag, kTagCut, kKeyShared };
std::string_view NameReasonName(NameReason r);  // "tag", "tag-cut", "key-shared"
// Where a written echo's path came from.
enum class PathFrom { kTosser, kTemplate };
std::string_view PathFromName(PathFrom p);  // "tosser", "template"

// One echo, merged from every line that named its tag.
struct Echo {
  std::string tag;  // as first spelt
  std::string description;
  std::optional<std::string> path;  // from the tosser
  std::optional<MsgType> tosser_type;
  std::optional<std::string> other_base;  // from the tosser
  bool tosser = false;                    // named by a tosser configuration
  bool linked = false;
  bool hub_only = true;        // named by hub replies alone
  bool hub_listed = false;     // named by a hub reply
  std::vector<FileLine> from;  // every line that named it, in reading order
  std::vector<Form> forms;     // the form of each of them

  Status status = Status::kWritten;
  std::string refusal;  // for kRefused
  // kPresent: the existing area and how it matched.
  std::string present_area;
  FileLine present_at;
  bool present_by_name = false;
  // kPresent, and listed by a hub reply as not linked (never as linked):
  // an area the sysop may retire.
  bool retire = false;

  // kWritten:
  std::string name;  // the AREA name written
  NameReason name_reason = NameReason::kTag;
  std::string why;       // the reason in words
  std::string dir;       // the DOS-safe directory name for {dir}
  std::string echomail;  // the path written
  PathFrom path_from = PathFrom::kTemplate;
  MsgType type = MsgType::kSquish;
  std::string type_from;  // "tosser" (where), "--type" or "default"
  std::string msgname;    // written (the tag, cut to the field)
  std::string msginfo;    // written (the description, cut to the field)
  // Above the block: why the name is not the tag (wrapped to be read), and
  // the whole of each value that was cut (on one line where it fits).
  std::vector<std::string> notes_above;
  std::vector<std::string> in_full;
};

struct Plan {
  std::vector<InputRead> inputs;
  Existing existing;
  std::vector<Echo> echoes;       // in the order written (given, or by tag)
  std::vector<Problem> problems;  // every skipped or refused line, in reading order
  std::vector<Problem> notes;     // said on standard error; no effect on the exit status
  std::vector<Problem> changes;   // a value changed to fit (cut, '?'): exit status 1
  size_t written = 0;
  size_t present = 0;
  size_t refused = 0;
  size_t passthrough = 0;
  size_t unlinked = 0;        // not linked, so not written
  size_t other_base = 0;      // in a base the board cannot hold
  size_t not_carried = 0;     // listed, but the tosser does not carry it
  size_t listed_written = 0;  // the same, written for --all-listed
  size_t carried = 0;         // named by a tosser configuration
  size_t retire = 0;          // present, and a hub reply says not linked
  size_t hub_linked = 0;      // listed by hub replies as linked
  size_t hub_not_linked = 0;  // listed by hub replies, not linked
};

// Merges the inputs by tag, leaves out the echoes the existing files hold,
// and chooses names, directories and values.
Plan MakePlan(std::vector<InputRead> inputs, Existing existing, const Options& options);

// The control-file text of the written echoes, CR LF line ends.
std::string ControlText(const Plan& plan, const Options& options);
// The plan as JSON, for scripts, put to `out` as it is made.
void PutJsonReport(const Plan& plan, int status, ByteSink& out);
// What standard error says about the plan: the skipped and refused lines,
// the echoes already present, the notes.
std::string Messages(const Plan& plan);

// Compiles `text` after the existing files in memory and checks that it
// adds exactly one area for each written echo, named as planned; what went
// wrong when it does not.  The text is lent to the compile (not copied: it
// may be megabytes) and is as it was once this returns.
std::optional<std::string> VerifyCompile(const Plan& plan, const Options& options, std::string& text, HostFiles& disk);

// The whole of the file `name`, or a message.
std::optional<std::string> ReadWhole(HostFiles& disk, const std::string& name, std::string& bytes);

// --append: adds the blocks `text` of the plan to the end of the control
// file `path`, which is replaced whole as the compiler replaces its outputs.
// With nothing written, the file is left as it was.  Says what it did on
// `err`; why it could not, when it could not.
std::optional<std::string> AppendBlocks(HostFiles& disk, const std::string& path, const Plan& plan,
                                        const std::string& text, ByteSink& err);

// The program: `args` without the program's name.  The control text (or
// with --json the report) goes to `out`, messages to `err`.  Returns one of
// the exit statuses below.
int RunKelvoImport(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err);

// kelvo-import's exit statuses.
inline constexpr int kExitDone = 0;     // every echo written or on the board already
inline constexpr int kExitSkipped = 1;  // a line skipped or refused, or a value changed to fit
inline constexpr int kExitUsage = 2;    // a command line kelvo-import does not take
// An input or board file that could not be read or is no list of echoes,
// output that could not be written, or more areas than the index holds.
inline constexpr int kExitFailed = 2;

}  // namespace kelvo::import

// The command line as every program reads it, from the program's one table
// of options, and the lines every program gives about it: the short usage
// error (one line that names the problem, one that names the help, so that
// the problem is not lost above a screen of help text) and the line for a
// standard output that could not be written.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace kelvo {

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help'.", each on its line.
std::string UsageError(std::string_view program, std::string_view problem);

// "PROGRAM: cannot write to standard output", the line every program gives
// once a write to standard output was lost (a full disk, a closed pipe),
// without its line end.
std::string LostOutputLine(std::string_view program);

// A tool's exit status once its run is done: where a write to `out` was
// lost, the run failed with `failed`, whatever it found, and
// LostOutputLine says so on `err`.
int StatusAfterOutput(std::string_view program, int status, const ByteSink& out, ByteSink& err, int failed);

// One option of a program's table: the parse finds it there, the "did you
// mean" weighs its name, and --list-options prints it.  `id` is the
// program's own number for it.
struct Option {
  std::string_view name;     // as written: "--json", "-o"
  int id;                    // what the program's parse switches on
  bool takes_value = false;  // "--name VALUE", or "--name=VALUE" for a long option
};

// The words of a program's command line, read one at a time.  Options may
// stand anywhere before a "--"; every word after it is a file name, and so
// is a word that does not begin with "-", and "-" alone (a file of that
// name, not standard input).  The "--" itself is never handed out.
//
// Besides the program's `options`, every program takes the four that ask
// about it: --list-options, --help (and -h), --version.
//
//   CommandLine line("kelvo-dump", kOptions, args, out, err);
//   while (line.Next()) {
//     if (!line.option()) files.push_back(line.word());
//     else if (line.AnsweredQuestion(kHelp)) return kExitDone;
//     else if (line.id() == kWide) wide = true;
//     else return line.Misuse(line.UnknownOption(), kExitUsage);
//   }
class CommandLine {
 public:
  // What id() gives for a word that is none of the table's options.
  static constexpr int kUnknown = -1;

  // `program` names the program in the help's and the usage errors' lines;
  // the help, the version and the option list go to `out`, usage errors
  // to `err`.
  CommandLine(std::string_view program, std::span<const Option> options, const std::vector<std::string>& words,
              ByteSink& out, ByteSink& err)
      : program_(program), options_table_(options), words_(words), out_(out), err_(err) {}

  // Moves to the next word not yet read; false when none is left.
  bool Next();

  // The word Next moved to.
  const std::string& word() const { return words_[word_]; }
  // Whether that word is an option rather than a file name.
  bool option() const { return options_ && LooksLikeOption(word()); }
  // The option's name: a long option's part before its "=", or the word.
  std::string_view name() const { return std::string_view(word()).substr(0, ValueSign()); }
  // Whether a long option gave its value after a "=".
  bool has_inline_value() const { return ValueSign() != std::string::npos; }

  // The table's option the word is: one that takes a value by its name,
  // one that takes none by the whole word.
  const Option* Found() const;
  // Found()'s id, or kUnknown.
  int id() const;

  // The option's value: a long option's part after its "=", or else the
  // next word not yet read, whatever it holds (a value may begin with
  // "-"), which Next then passes over.  Nothing when no word is left.
  std::optional<std::string> Value();

  // Whether a word is left and would be read as a file name: for an option
  // that takes the file names up to the next option.
  bool NextIsFileName() const { return !AtEnd() && !(options_ && LooksLikeOption(words_[read_ + 1])); }
  // Whether every word has been read.
  bool AtEnd() const { return read_ + 1 >= words_.size(); }

  // "--help" or "-h" shows `help`, "--version" the program's name and
  // version, "--list-options" the names of the program's options one a
  // line (the bash completion offers them), on standard output: whether
  // the word was one of these.
  bool AnsweredQuestion(std::string_view help);

  // "unknown option '--hlep'", and "; did you mean '--help'?" when the
  // word is a long option near one of the long options the program takes
  // (the part before a "=" is weighed).  A byte of the word that would not
  // show is written as \xNN.
  std::string UnknownOption() const;

  // Tells `problem` as a usage error on standard error, and gives back
  // `status`, the program's status for it, to end with.
  int Misuse(std::string_view problem, int status);

 private:
  static bool LooksLikeOption(const std::string& w) { return w.size() > 1 && w[0] == '-'; }
  size_t ValueSign() const { return word().starts_with("--") ? word().find('=') : std::string::npos; }
  // Every option name the program takes, its table's then the questions'.
  std::vector<std::string_view> Names() const;

  std::string_view program_;
  std::span<const Option> options_table_;
  const std::vector<std::string>& words_;
  ByteSink& out_;
  ByteSink& err_;
  size_t word_ = 0;                        // the word Next moved to
  size_t read_ = static_cast<size_t>(-1);  // the last word read, with the values taken after word_
  bool options_ = true;                    // no "--" read yet
};

}  // namespace kelvo

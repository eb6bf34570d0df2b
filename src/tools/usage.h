// The command line as every program reads it, and the short usage error
// every program gives: one line that names the problem, one that names the
// help, so that the problem is not lost above a screen of help text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "tools/nearest.h"
#include "tools/text.h"

namespace kelvo {

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help'.", each on its line.
inline std::string UsageError(std::string_view program, std::string_view problem) {
  std::string text(program);
  text += ": ";
  text += problem;
  text += "\nTry '";
  text += program;
  text += " --help'.\n";
  return text;
}

// A tool's exit status once its run is done: where a write to standard
// output was lost (a full disk, a closed pipe), the run failed with
// `failed`, whatever it found, and one line says so.
inline int StatusAfterOutput(std::string_view program, int status, const ByteSink& out, ByteSink& err, int failed) {
  if (!out.failed()) return status;
  err.Put(std::string(program) + ": cannot write to standard output\n");
  return failed;
}

// "unknown option '--hlep'", and "; did you mean '--help'?" when `word` is a
// long option near one of `known` (the part before a "=" is compared).  A
// byte of `word` that would not show is written as \xNN.
inline std::string UnknownOption(std::string_view word, std::initializer_list<std::string_view> known) {
  std::string text = "unknown option " + Quoted(word, '\'', "", ByteEscape);
  if (!word.starts_with("--")) return text;
  const std::string_view name = word.substr(0, word.find('='));
  if (const std::string_view near = NearestWord(name, known); !near.empty() && near != name) {
    text += "; did you mean '" + std::string(near) + "'?";
  }
  return text;
}

// The words of a program's command line, read one at a time.  Options may
// stand anywhere before a "--"; every word after it is a file name, and so
// is a word that does not begin with "-", and "-" alone (a file of that
// name, not standard input).  The "--" itself is never handed out.
//
//   CommandLine line("kelvo-dump", args, out, err);
//   while (line.Next()) {
//     if (!line.option()) files.push_back(line.word());
//     else if (line.AnsweredHelpOrVersion(kHelp)) return kExitDone;
//     else if (line.word() == "--wide") wide = true;
//     else return line.Misuse(UnknownOption(line.word(), {"--wide"}), kExitUsage);
//   }
class CommandLine {
 public:
  // `program` names the program in the help's and the usage errors' lines;
  // the help and the version go to `out`, usage errors to `err`.
  CommandLine(std::string_view program, const std::vector<std::string>& words, ByteSink& out, ByteSink& err)
      : program_(program), words_(words), out_(out), err_(err) {}

  // Moves to the next word not yet read; false when none is left.
  bool Next() {
    word_ = ++read_;
    if (options_ && word_ < words_.size() && words_[word_] == "--") {
      options_ = false;
      word_ = ++read_;
    }
    return word_ < words_.size();
  }

  // The word Next moved to.
  const std::string& word() const { return words_[word_]; }
  // Whether that word is an option rather than a file name.
  bool option() const { return options_ && LooksLikeOption(word()); }
  // The option's name: a long option's part before its "=", or the word.
  std::string_view name() const { return std::string_view(word()).substr(0, ValueSign()); }
  // Whether a long option gave its value after a "=".
  bool has_inline_value() const { return ValueSign() != std::string::npos; }

  // The option's value: a long option's part after its "=", or else the
  // next word not yet read, whatever it holds (a value may begin with
  // "-"), which Next then passes over.  Nothing when no word is left.
  std::optional<std::string> Value() {
    if (const size_t sign = ValueSign(); sign != std::string::npos) return word().substr(sign + 1);
    if (AtEnd()) return std::nullopt;
    return words_[++read_];
  }

  // Whether a word is left and would be read as a file name: for an option
  // that takes the file names up to the next option.
  bool NextIsFileName() const { return !AtEnd() && !(options_ && LooksLikeOption(words_[read_ + 1])); }
  // Whether every word has been read.
  bool AtEnd() const { return read_ + 1 >= words_.size(); }

  // "--help" or "-h" shows `help`, "--version" the program's name and
  // version, on standard output: whether the word was one of these.
  bool AnsweredHelpOrVersion(std::string_view help) {
    if (word() == "--help" || word() == "-h") {
      out_.Put(help);
    } else if (word() == "--version") {
      out_.Put(std::string(program_) + " " + KELVO_VERSION + "\n");
    } else {
      return false;
    }
    return true;
  }

  // Tells `problem` as a usage error on standard error, and gives back
  // `status`, the program's status for it, to end with.
  int Misuse(std::string_view problem, int status) {
    err_.Put(UsageError(program_, problem));
    return status;
  }

 private:
  static bool LooksLikeOption(const std::string& w) { return w.size() > 1 && w[0] == '-'; }
  size_t ValueSign() const { return word().starts_with("--") ? word().find('=') : std::string::npos; }

  std::string_view program_;
  const std::vector<std::string>& words_;
  ByteSink& out_;
  ByteSink& err_;
  size_t word_ = 0;                        // the word Next moved to
  size_t read_ = static_cast<size_t>(-1);  // the last word read, with the values taken after word_
  bool options_ = true;                    // no "--" read yet
};

}  // namespace kelvo

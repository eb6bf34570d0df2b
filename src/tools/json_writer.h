// The JSON the tools write, put out as it is made: the writer keeps the
// commas between items, the nesting and the layout of each object and
// array, so that a report says only what goes in it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "tools/text.h"

namespace kelvo {

// "Not on a line of its own": the items of a layout, or its close.
inline constexpr int kJsonOnTheLine = -1;

// Where the items of a JSON object or array go: one after another, ", "
// between them, or each on a line of its own `items` blanks in; and the
// close: just after the last item, or on a line of its own `close` blanks
// in.  An empty one is "{}" or "[]" whatever its layout.
struct JsonLayout {
  int items = kJsonOnTheLine;
  int close = kJsonOnTheLine;
};

// Items on lines of their own, `indent` blanks in, the close two blanks out
// from them.
constexpr JsonLayout JsonLines(int indent) { return {indent, indent - 2}; }

class JsonWriter {
 public:
  // Writes to `sink` in pieces of about kPiece bytes, each handed on when a
  // value is closed.
  explicit JsonWriter(ByteSink& sink) : out_(own_), sink_(&sink) { own_.reserve(kPiece + kPiece / 8); }
  // Writes at the end of `text`: a value whole, to be used as it stands
  // (see Raw).
  explicit JsonWriter(std::string& text) : out_(text) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(JsonLayout layout = {}) { Open('{', layout); }
  void BeginArray(JsonLayout layout = {}) { Open('[', layout); }
  // Closes the object or array opened last.
  void End() {
    const Frame& f = frames_[--depth_];
    if (f.items_written && f.close != kJsonOnTheLine) NewLine(f.close);
    out_ += f.closer;
    if (sink_ != nullptr && out_.size() >= kPiece) Flush();
  }
  // Puts the next item of an object on the same line as the one before on a
  // line of its own, `indent` blanks in, whatever the layout says.
  void Break(int indent) { break_ = indent; }

  // An object's member: its name, which needs no escape (the tools' names
  // are ASCII letters, digits and '_'); the value follows.
  void Key(std::string_view name) {
    Item();
    out_ += '"';
    out_ += name;
    out_.append("\": ", 3);
    after_key_ = true;
  }
  // The board's bytes, in code page 437, as a string (AppendJsonString).
  void String(std::string_view bytes) {
    Item();
    AppendJsonString(out_, bytes);
  }
  // Text of this host, a file name or a message, as a string
  // (AppendJsonHostText).
  void HostText(std::string_view text) {
    Item();
    AppendJsonHostText(out_, text);
  }
  // The member `name` holding `text` of this host, and where the text is
  // not UTF-8 its bytes beside it on the same line (AppendJsonHostMember).
  void HostMember(std::string_view name, std::string_view text) {
    Item();
    AppendJsonHostMember(out_, name, text);
  }
  template <class Integer>
  void Number(Integer v) {
    Item();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  void Bool(bool v) {
    Item();
    out_ += v ? "true" : "false";
  }
  void Null() {
    Item();
    out_ += "null";
  }
  // A value written already, whole, by a writer of its own (a text that is
  // remembered, or given once and shown twice).
  void Raw(std::string_view json) {
    Item();
    out_ += json;
  }

  // Ends the outermost value with its line end, and hands what is left to
  // the sink.
  void Finish() {
    out_ += '\n';
    if (sink_ != nullptr) Flush();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  static constexpr int kMostDepth = 16;
  static constexpr std::string_view kLineAndBlanks = "\n                ";  // indents up to 16

  struct Frame {
    char closer;
    bool items_written;
    int8_t items;
    int8_t close;
  };

  void Open(char opener, JsonLayout layout) {
    Item();
    out_ += opener;
    frames_[depth_++] =
        Frame{opener == '{' ? '}' : ']', false, static_cast<int8_t>(layout.items), static_cast<int8_t>(layout.close)};
  }
  // What goes before an item: nothing after its key or at the top, else
  // the comma after the item before it and the item's place.
  void Item() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (depth_ == 0) return;
    Frame& f = frames_[depth_ - 1];
    const int place = break_ != kJsonOnTheLine ? break_ : f.items;
    break_ = kJsonOnTheLine;
    if (f.items_written) out_ += ',';
    if (place != kJsonOnTheLine) {
      NewLine(place);
    } else if (f.items_written) {
      out_ += ' ';
    }
    f.items_written = true;
  }
  void NewLine(int indent) { out_.append(kLineAndBlanks.data(), static_cast<size_t>(indent) + 1); }
  void Flush() {
    sink_->Put(out_);
    out_.clear();
  }

  std::string own_;
  std::string& out_;
  ByteSink* sink_ = nullptr;
  Frame frames_[kMostDepth];
  int depth_ = 0;
  int break_ = kJsonOnTheLine;
  bool after_key_ = false;
};

}  // namespace kelvo

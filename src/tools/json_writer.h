// The JSON the tools write, put out as it is made: the writer keeps the
// commas between items, the nesting and the layout of each object and
// array, so that a report says only what goes in it.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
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
  // Writes to `sink` in pieces of about kPiece bytes.
  explicit JsonWriter(ByteSink& sink) : out_(own_), sink_(&sink) { own_.reserve(kPiece + kPiece / 8); }
  // Writes at the end of `text`, which holds the value whole once its
  // outermost object or array is closed (or its one number or string put):
  // a value to be used as it stands (see Raw).
  explicit JsonWriter(std::string& text) : out_(text) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(JsonLayout layout = {}) { Open('{', layout); }
  void BeginArray(JsonLayout layout = {}) { Open('[', layout); }
  // Closes the object or array opened last.
  void End() {
    const Frame& f = frames_[--depth_];
    char* at = Room();
    if (f.items_written && f.close != kJsonOnTheLine) {
      std::memcpy(at, kCommaLineAndBlanks + 1, kSeparatorRoom);
      at += f.close + 1;
    }
    *at++ = f.closer;
    Staged(at);
    Done();
  }
  // Puts the next item of an object on the same line as the one before on a
  // line of its own, `indent` blanks in, whatever the layout says.
  void Break(int indent) { break_ = indent; }

  // An object's member: its name, which needs no escape (the tools' names
  // are ASCII letters, digits and '_'); the value follows.
  void Key(std::string_view name) {
    if (name.size() > kLongestKey) {
      Staged(Separate(Room()));
      Unstage();
      out_ += '"';
      out_ += name;
      out_.append("\": ", 3);
    } else {
      char* at = Separate(Room());
      *at++ = '"';
      for (const char c : name) *at++ = c;
      *at++ = '"';
      *at++ = ':';
      *at++ = ' ';
      Staged(at);
    }
    after_key_ = true;
  }
  // The board's bytes, in code page 437, as a string (AppendJsonString).
  void String(std::string_view bytes) {
    Staged(Separate(Room()));
    Unstage();
    AppendJsonString(out_, bytes);
    Done();
  }
  // A string of bytes that need no escape: printable ASCII without a quote
  // or a backslash (a number in hexadecimal, a word of the tools' own).
  void Plain(std::string_view text) {
    if (text.size() > kLongestKey) return String(text);
    char* at = Separate(Room());
    *at++ = '"';
    for (const char c : text) *at++ = c;
    *at++ = '"';
    Staged(at);
    Done();
  }
  // Text of this host, a file name or a message, as a string
  // (AppendJsonHostText).
  void HostText(std::string_view text) {
    Staged(Separate(Room()));
    Unstage();
    AppendJsonHostText(out_, text);
    Done();
  }
  // The member `name` holding `text` of this host, and where the text is
  // not UTF-8 its bytes beside it on the same line (AppendJsonHostMember).
  void HostMember(std::string_view name, std::string_view text) {
    Staged(Separate(Room()));
    Unstage();
    AppendJsonHostMember(out_, name, text);
  }
  template <class Integer>
  void Number(Integer v) {
    char* at = Separate(Room());
    Staged(std::to_chars(at, at + kLongestNumber, v).ptr);
    Done();
  }
  void Bool(bool v) { Word(v ? std::string_view("true") : std::string_view("false")); }
  void Null() { Word("null"); }
  // A member and its value in one call, for the reports that list many.
  void StringMember(std::string_view name, std::string_view bytes) {
    Key(name);
    String(bytes);
  }
  template <class Integer>
  void NumberMember(std::string_view name, Integer v) {
    Key(name);
    Number(v);
  }
  void BoolMember(std::string_view name, bool v) {
    Key(name);
    Bool(v);
  }
  // A value written already, whole, by a writer of its own (a text that is
  // remembered, or given once and shown twice).
  void Raw(std::string_view json) {
    char* at = Separate(Room());
    if (json.size() <= kShortRaw) {
      if (at + json.size() > stage_ + sizeof stage_) {
        Staged(at);
        Unstage();
        at = stage_;
      }
      std::memcpy(at, json.data(), json.size());
      Staged(at + json.size());
    } else {
      Staged(at);
      Unstage();
      out_ += json;
    }
    Done();
  }

  // Ends the outermost value with its line end, and hands what is left to
  // the sink.
  void Finish() {
    char* at = Room();
    *at++ = '\n';
    Staged(at);
    Unstage();
    if (sink_ != nullptr) Flush();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  static constexpr int kMostDepth = 16;
  static constexpr size_t kLongestKey = 40;
  static constexpr size_t kLongestNumber = 24;
  static constexpr size_t kShortRaw = 256;
  // What Separate writes is copied whole from these, a fixed number of
  // bytes, and only its length kept: a copy of a fixed size takes a few
  // moves, one of any size a call.
  static constexpr size_t kSeparatorRoom = 20;
  static constexpr char kCommaLineAndBlanks[] = ",\n                    ";  // indents up to 16
  static constexpr char kCommaBlank[] = ",                    ";
  static_assert(sizeof kCommaLineAndBlanks > kSeparatorRoom + 1 && sizeof kCommaBlank > kSeparatorRoom);
  // The most that one small piece (a separator and a key, a number, a
  // close) puts in the stage.
  static constexpr size_t kMostSmall = kSeparatorRoom + 1 + kLongestKey + 3 + kLongestNumber;

  struct Frame {
    char closer;
    bool items_written;
    int8_t items;
    int8_t close;
  };

  // The small pieces gather in the stage and go to `out_` together, before
  // a string and when the stage is full: a piece appended on its own was
  // most of what writing the JSON view of 10000 areas took, its text made
  // of 2 million of them.
  char* Room() {
    if (staged_ > sizeof stage_ - kMostSmall) Unstage();
    return stage_ + staged_;
  }
  void Staged(const char* end) { staged_ = static_cast<size_t>(end - stage_); }
  void Unstage() {
    out_.append(stage_, staged_);
    staged_ = 0;
    if (sink_ != nullptr && out_.size() >= kPiece) Flush();
  }
  // After a value: the outermost one is whole in `out_`.
  void Done() {
    if (depth_ == 0) Unstage();
  }

  void Open(char opener, JsonLayout layout) {
    char* at = Separate(Room());
    *at++ = opener;
    Staged(at);
    frames_[depth_++] =
        Frame{opener == '{' ? '}' : ']', false, static_cast<int8_t>(layout.items), static_cast<int8_t>(layout.close)};
  }
  void Word(std::string_view word) {
    char* at = Separate(Room());
    std::memcpy(at, word.data(), word.size());
    Staged(at + word.size());
    Done();
  }
  // Writes at `to` what goes before an item: nothing after its key or at
  // the top, else the comma after the item before it and the item's place;
  // gives the end of what it wrote.
  char* Separate(char* to) {
    if (after_key_) {
      after_key_ = false;
      return to;
    }
    if (depth_ == 0) return to;
    Frame& f = frames_[depth_ - 1];
    int place = f.items;
    if (break_ != kJsonOnTheLine) {
      place = break_;
      break_ = kJsonOnTheLine;
    }
    const size_t comma = f.items_written ? 1 : 0;
    f.items_written = true;
    if (place == kJsonOnTheLine) {
      std::memcpy(to, kCommaBlank, kSeparatorRoom);
      return to + 2 * comma;
    }
    std::memcpy(to, kCommaLineAndBlanks + 1 - comma, kSeparatorRoom);
    return to + place + 1 + comma;
  }
  void Flush() {
    sink_->Put(out_);
    out_.clear();
  }

  std::string own_;
  std::string& out_;
  ByteSink* sink_ = nullptr;
  char stage_[1024];
  size_t staged_ = 0;
  Frame frames_[kMostDepth];
  int depth_ = 0;
  int break_ = kJsonOnTheLine;
  bool after_key_ = false;
};

}  // namespace kelvo

// The board's existing control files, read by the compiler itself (in
// memory: nothing is written), and the proof that the text written adds
// one area for every echo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/access.h"
#include "compiler/driver.h"
#include "compiler/events.h"
#include "compiler/keywords.h"
#include "runtime/memfiles.h"
#include "runtime/storage.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"

namespace kelvo::import {

namespace {

// The output base name of the in-memory compiles; nothing reaches the disk.
constexpr const char* kScratchOutput = "kelvo-import";
// The written text's name in the check's compile.
constexpr const char* kWrittenName = "kelvo-import written text";

// A name or MSGNAME as the sysop reads it: case aside, trailing blanks
// aside (the parser keeps them, but nobody sees them).
std::string NormalName(std::string_view s) { return std::string(TrimTrailingBlanks(Upper(s))); }

// Listens to the compiler's parser for the areas it creates (ReadExisting),
// or for what it does with the lines of one file, the one written
// (VerifyCompile): each compile needs only one of the two, and the check's
// compile runs over every line kelvo-import writes, so it keeps no area of
// its own and copies no line.
class AreaListener : public ParseEvents {
 public:
  // Gathers the areas created.
  AreaListener() = default;
  // Watches the file `watched`: what it opens, and what goes wrong in it.
  explicit AreaListener(std::string watched) : watched_(std::move(watched)), gather_(false) {}

  std::vector<ExistingArea> areas;   // in the order created
  std::map<AreaKey, size_t> by_key;  // the compiler's key -> areas
  // In the watched file:
  std::vector<std::string> opened;  // the names, upper-cased, as opened
  std::vector<std::string> faults;

  void OnFileStart(std::string_view file, bool /*opened*/) override {
    file_ = std::string(file);
    line_ = 0;
    watching_ = !watched_.empty() && file_ == watched_;
  }
  void OnLine(int line_number, std::string_view raw, const LineInfo& /*info*/) override {
    line_ = line_number;
    // The parser's view of the line holds until it reads the next one, and
    // the line's keyword comes before that.
    raw_ = raw;
  }
  void OnKeyword(uint8_t keyword, std::string_view /*value*/) override {
    if (!watching_) return;
    switch (keyword) {
      case kArea:
      case kEndArea:
      case kEchomail:
      case kMsgName:
      case kMsgInfo:
      case kType:
      case kMsgAccess: break;
      case kNoKeyword:
        if (raw_.empty() || raw_[0] == ';') break;
        [[fallthrough]];
      default: Fault("the line " + Quote(raw_, QuoteStyle::kSingle) + " is no line of an area block");
    }
  }
  void OnAreaOpen(const ShortString& name, bool existed, bool closed_open_block) override {
    if (gather_) Gather(name);
    if (watching_) {
      opened.push_back(name.Str());
      if (existed) Fault("area " + name.Str() + " merges with an area that was there before");
      // A block the files before left open is theirs to close.
      if (closed_open_block && open_in_watched_) Fault("an AREA line inside an open block");
    }
    open_in_watched_ = watching_;
  }
  void OnAreaClose(bool was_open) override {
    if (watching_ && !was_open) Fault("END AREA with no open block");
  }
  void OnTextStored(int field_offset, std::string_view /*text*/, int lost) override {
    if (watching_ && lost > 0) {
      const FieldInfo* f = FieldAt(field_offset);
      Fault(std::string(f != nullptr ? f->name : "a field") + " loses " + std::to_string(lost) + " characters");
    }
  }
  void OnFileEnd(std::string_view /*file*/, bool block_open) override {
    if (watching_ && block_open && open_in_watched_) Fault("a block is left open at the end");
  }
  // The records are read where the compile's work file held them: the pair
  // itself is never looked at, and writing it into memory doubled the
  // memory of a compile (see ParseEvents::OnRecords).  Each area's record
  // is there once, so their order (the areas' first openings, not the
  // index's) changes nothing that is looked up by key.
  bool WantsOutputs() const override { return false; }
  bool WantsRecords() const override { return true; }
  void OnRecords(SharedImage records) override { this->records = std::move(records); }
  SharedImage records;  // the compile's, once it has read every file

 private:
  void Gather(const ShortString& name) {
    const AreaKey key = MakeAreaKey(name);
    auto [it, fresh] = by_key.try_emplace(key, areas.size());
    if (!fresh) return;
    ExistingArea a;
    // The record's text replaces it once compiled.
    a.name = NormalName(name.View().substr(0, name.View().find('\0')));
    a.key = key;
    a.board_key = BoardKey(key);
    a.where = FileLine{file_, line_};
    areas.push_back(std::move(a));
  }
  void Fault(const std::string& what) { faults.push_back(Where(FileLine{file_, line_}) + ": " + what); }

  std::string watched_;
  bool gather_ = true;
  std::string file_;
  bool watching_ = false;
  int line_ = 0;
  std::string_view raw_;
  bool open_in_watched_ = false;
};

// Compiles `files`; why, when the compile fails.
std::optional<std::string> Compile(const std::vector<std::string>& files, MemFiles& memory, AreaListener& listener) {
  StringSink console, report;
  Runtime rt(memory, console, report, false);
  std::vector<std::string> args = files;
  args.push_back(kScratchOutput);
  const CompileOutcome run = RunCompile(args, rt, &listener);
  if (run.status == 0) return std::nullopt;
  // A file that failed is named as the tool names files; anything else as
  // the compiler said it (too many areas, say).
  if (const FailureNote& note = rt.first_failure(); note.set) {
    return std::string(note.op == FileOp::kOpen ? "cannot open " : "cannot read ") +
           Quote(note.file, QuoteStyle::kSingle) + ": " + note.reason;
  }
  return run.failure.empty() ? "the compile failed" : run.failure;
}

// The records of a compile, read where its work file held them, a field
// at a time: a copy of the file, or of each record whole, is 11 MB of
// copying at 10,000 records, which was a tenth of kelvo-import's work
// (callgrind counts each byte of a large copy).
class Records {
 public:
  explicit Records(const SharedImage& image)
      : dat_(image != nullptr ? std::string_view(image->data(), image->size()) : std::string_view()) {}
  size_t size() const { return dat_.size() / sizeof(_area_r); }
  size_t bytes() const { return dat_.size(); }
  // The field at `offset` (offsetof the record) of record `i`, in place.
  const char* Field(size_t i, size_t offset) const { return dat_.data() + i * sizeof(_area_r) + offset; }
  template <class T>
  T Number(size_t i, size_t offset) const {
    T v;
    std::memcpy(&v, Field(i, offset), sizeof v);
    return v;
  }
  // The compiler's key of a record: the first bytes of its name field, as
  // the parser copied them into the index entry (bytes after a NUL
  // included).
  AreaKey Key(size_t i) const {
    AreaKey key;
    std::memcpy(key.data(), Field(i, offsetof(_area_r, name)), key.size());
    return key;
  }
  // A text field as the board reads it back: the compiler's own reading.
  std::string Text(size_t i, size_t offset, size_t width) const {
    return Asc2Str(Field(i, offset), static_cast<int>(width)).Str();
  }

 private:
  std::string_view dat_;
};

// The echoes the text holds a block for, in the order of their blocks.
std::vector<const Echo*> WrittenEchoes(const Plan& plan) {
  std::vector<const Echo*> written;
  for (const Echo& e : plan.echoes) {
    if (e.status == Status::kWritten) written.push_back(&e);
  }
  return written;
}

// The keys of a compile's records.  Each new area is found by its key, and
// no other area may have its key in the index: the board would find one of
// two areas by that name.  Their entries from one arena, freed at once:
// each allocated and freed on its own was a twentieth of kelvo-import's
// work (callgrind, 10,000 echoes).
class CompiledKeys {
 public:
  explicit CompiledKeys(const Records& records) : by_key_(&arena_), on_board_(&arena_), board_key_(records.size()) {
    by_key_.reserve(records.size());
    on_board_.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const AreaKey key = records.Key(i);
      by_key_[key] = i;
      board_key_[i] = BoardKey(key);
      ++on_board_[board_key_[i]];
    }
  }
  // The last record of `key`, if any.
  std::optional<size_t> Find(const AreaKey& key) const {
    const auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return it->second;
  }
  // Whether another record has the index key of record `r`.
  bool Shared(size_t r) const { return on_board_.find(board_key_[r])->second != 1; }

 private:
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::unordered_map<AreaKey, size_t, AreaKeyHash> by_key_;  // the last record of each key
  std::pmr::unordered_map<AreaKey, int, AreaKeyHash> on_board_;
  std::vector<AreaKey> board_key_;  // by record
};

// What every written echo's area holds: the access that --access gives.
struct PlannedAccess {
  int16_t priv;
  int32_t lock;
};

PlannedAccess AccessOf(const Options& options) {
  ShortString access(options.access);
  return {PrivLevel(access), BitSetting(access)};
}

// The name as the parser upper-cases it (ASCII letters alone), compared
// in place: the upper-cased copy is made for a message only.
bool OpensAsPlanned(const std::string& opened, const std::string& name) {
  return opened.size() == name.size() && std::equal(opened.begin(), opened.end(), name.begin(),
                                                    [](char parsed, char planned) { return parsed == Upper(planned); });
}

// Whether record `r` holds what was planned for `e`.
bool HoldsPlan(const Records& records, size_t r, const Echo& e, PlannedAccess access) {
  // A text field as the board reads it back, against what was planned.
  const auto holds = [&records, r](size_t offset, size_t width, const std::string& planned) {
    return Asc2Str(records.Field(r, offset), static_cast<int>(width)).View() == planned;
  };
  return holds(offsetof(_area_r, msgpath), sizeof _area_r::msgpath, e.echomail) &&
         holds(offsetof(_area_r, msgname), sizeof _area_r::msgname, e.msgname) &&
         holds(offsetof(_area_r, msginfo), sizeof _area_r::msginfo, e.msginfo) &&
         records.Number<uint16_t>(r, offsetof(_area_r, msgtype)) == (e.type == MsgType::kMsg ? 1 : 2) &&
         records.Number<int16_t>(r, offsetof(_area_r, msgpriv)) == access.priv &&
         records.Number<int32_t>(r, offsetof(_area_r, msglock)) == access.lock &&
         (records.Number<uint16_t>(r, offsetof(_area_r, attrib)) & AttributeBits(kEchomail)) != 0;
}

// The compile's area of each echo written, `written[i]` from the block
// that opened `opened[i]`, against its plan; what first differs.
std::optional<std::string> CheckNewAreas(const std::vector<const Echo*>& written,
                                         const std::vector<std::string>& opened, const Records& records,
                                         PlannedAccess access) {
  const CompiledKeys keys(records);
  for (size_t i = 0; i < written.size(); ++i) {
    const Echo& e = *written[i];
    if (!OpensAsPlanned(opened[i], e.name)) return "block " + std::to_string(i + 1) + " opens area " + opened[i];
    const std::optional<size_t> r = keys.Find(KeyOfName(e.name));
    if (!r) return "no area " + Upper(e.name) + " compiled";
    if (keys.Shared(*r)) return "area " + Upper(e.name) + " shares its name in the index with another area";
    if (!HoldsPlan(records, *r, e, access)) {
      return "area " + Upper(e.name) + " does not hold what was planned for " + e.tag;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadExisting(const std::vector<std::string>& files, HostFiles& disk, Existing& out) {
  out.files = files;
  out.areas.clear();
  if (files.empty()) return std::nullopt;
  MemFiles memory(&disk);
  AreaListener listener;
  if (auto failure = Compile(files, memory, listener)) return failure;
  // The texts are taken from the records compiled, so that a name, MsgName
  // or path is read exactly as the board will read it (up to a NUL, cut to
  // its field), whatever bytes the line held.
  const Records records(listener.records);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto it = listener.by_key.find(records.Key(i));
    if (it == listener.by_key.end()) return "the compile gives an area that no AREA line opened";
    ExistingArea& a = listener.areas[it->second];
    a.name = NormalName(records.Text(i, offsetof(_area_r, name), sizeof _area_r::name));
    a.msgname = NormalName(records.Text(i, offsetof(_area_r, msgname), sizeof _area_r::msgname));
    a.msgpath = records.Text(i, offsetof(_area_r, msgpath), sizeof _area_r::msgpath);
    a.file_side = *records.Field(i, offsetof(_area_r, filepath)) != '\0';
  }
  out.areas = std::move(listener.areas);
  return std::nullopt;
}

std::optional<std::string> VerifyCompile(const Plan& plan, const Options& options, std::string& text, HostFiles& disk) {
  MemFiles memory(&disk);
  // The text is lent to the compile, and given back on every way out.
  memory.Put(kWrittenName, std::move(text));
  struct GiveBack {
    MemFiles& memory;
    std::string& text;
    ~GiveBack() { text = memory.Take(kWrittenName); }
  } give_back{memory, text};
  AreaListener listener(kWrittenName);
  std::vector<std::string> files = plan.existing.files;
  files.push_back(kWrittenName);
  if (auto failure = Compile(files, memory, listener)) return "the compile fails: " + *failure;
  if (!listener.faults.empty()) return listener.faults.front();

  const std::vector<const Echo*> written = WrittenEchoes(plan);
  if (listener.opened.size() != written.size()) {
    return std::to_string(listener.opened.size()) + " AREA lines for " + std::to_string(written.size()) + " echoes";
  }
  const Records records(listener.records);
  const size_t expected = plan.existing.areas.size() + written.size();
  if (records.bytes() != expected * sizeof(_area_r)) {
    return std::to_string(records.size()) + " areas compiled, not " + std::to_string(expected);
  }
  return CheckNewAreas(written, listener.opened, records, AccessOf(options));
}

}  // namespace kelvo::import

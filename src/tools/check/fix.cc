#include "tools/check/fix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "compiler/driver.h"
#include "compiler/records.h"
#include "routines/routines.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"
#include "runtime/textfile.h"
#include "tools/check/first_equal.h"
#include "tools/check/report.h"
#include "tools/field_text.h"

namespace kelvo::check {

namespace {

// A line of a control file as the compiler's reader cuts it: a CR, an LF
// or a CR LF ends it, a Ctrl-Z ends the file.  `origin` is its number in
// the file as read, 0 for a line a fix put in.
//
// The text and the end are views: into the file's bytes as read, or, for
// what a fix made, into the pieces a Text keeps.  A string of each line's
// own was two allocations a line, and joining them again copied the file
// line by line (at 10000 areas, 177000 lines: 75M instructions of
// FixFiles' own and most of its 20000 page faults, callgrind and
// time -v), where the lines that no fix touched join as the few long runs
// of the bytes as read they are.
struct TextLine {
  std::string_view text;
  std::string_view end;
  int origin = 0;
};

struct Text {
  std::vector<TextLine> lines;
  std::string_view tail;  // a Ctrl-Z and what follows it, which the reader never reads
};

// Where the bytes a fix makes are kept while the texts view them: a deque
// never moves what it holds.
class Pieces {
 public:
  std::string_view Keep(std::string bytes) {
    kept_.push_back(std::move(bytes));
    return kept_.back();
  }

 private:
  std::deque<std::string> kept_;
};

// The lines of `bytes`, which must outlive them.  Each line end is found
// with memchr rather than byte by byte: the next CR and the next LF are
// looked for once each and kept until the cut passes them.
Text Split(std::string_view bytes) {
  Text t;
  const char* const base = bytes.data();
  const size_t size = bytes.size();
  const auto next = [&](char c, size_t from, size_t limit) {
    const void* at = from < limit ? std::memchr(base + from, c, limit - from) : nullptr;
    return at == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(at) - base);
  };
  const size_t stop = next(kCtrlZ, 0, size);  // the reader reads no further
  size_t lines = 0;
  for (size_t at = next('\n', 0, stop); at < stop; at = next('\n', at + 1, stop)) ++lines;
  t.lines.reserve(lines + 1);
  size_t cr = next('\r', 0, stop), lf = next('\n', 0, stop);
  size_t i = 0;
  while (i < stop) {
    if (cr < i) cr = next('\r', i, stop);
    if (lf < i) lf = next('\n', i, stop);
    const size_t j = std::min(cr, lf);
    size_t end = 0;
    if (j < stop && base[j] == '\r') {
      end = j + 1 < size && base[j + 1] == '\n' ? 2 : 1;
    } else if (j < stop) {
      end = 1;
    }
    t.lines.push_back(TextLine{bytes.substr(i, j - i), bytes.substr(j, end), static_cast<int>(t.lines.size()) + 1});
    i = j + end;
  }
  t.tail = bytes.substr(i);
  return t;
}

// The plain cut, a byte at a time: the oracle of Split.
Text PlainSplit(std::string_view bytes) {
  Text t;
  size_t i = 0;
  while (i < bytes.size() && bytes[i] != kCtrlZ) {
    size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n' && bytes[j] != kCtrlZ) ++j;
    size_t end = 0;
    if (j < bytes.size() && bytes[j] == '\r') {
      end = j + 1 < bytes.size() && bytes[j + 1] == '\n' ? 2 : 1;
    } else if (j < bytes.size() && bytes[j] == '\n') {
      end = 1;
    }
    t.lines.push_back(TextLine{bytes.substr(i, j - i), bytes.substr(j, end), static_cast<int>(t.lines.size()) + 1});
    i = j + end;
  }
  t.tail = bytes.substr(i);
  return t;
}

std::string Join(const Text& t) {
  // Sized first, and the views that follow one another in memory (the
  // lines no fix touched) copied as one run.
  size_t size = t.tail.size();
  for (const TextLine& l : t.lines) size += l.text.size() + l.end.size();
  std::string bytes;
  bytes.reserve(size);
  const char* run = nullptr;
  size_t run_size = 0;
  const auto put = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (run != nullptr && run + run_size == piece.data()) {
      run_size += piece.size();
      return;
    }
    if (run_size != 0) bytes.append(run, run_size);
    run = piece.data();
    run_size = piece.size();
  };
  for (const TextLine& l : t.lines) {
    put(l.text);
    put(l.end);
  }
  put(t.tail);
  if (run_size != 0) bytes.append(run, run_size);
  return bytes;
}

// The line end most of the file's lines have: LF or, where as many or more
// end so or none ends at all, the board's CR LF.
std::string OwnLineEnd(const Text& t) {
  size_t lf = 0, crlf = 0;
  for (const TextLine& l : t.lines) {
    lf += l.end == "\n";
    crlf += l.end == "\r\n";
  }
  return lf > crlf ? "\n" : "\r\n";
}

// Reads the whole of `path`; false when it cannot, or holds more than a
// check would.
bool ReadWhole(HostFiles& disk, const std::string& path, std::string& bytes) {
  const int h = disk.Open(path, OpenMode::kRead);
  if (h < 0) return false;
  bytes.clear();
  // Room for the whole file at once: grown by appends, a 3 MB file was
  // copied as it grew, and its copies were a fifth of --fix's page faults
  // at 10,000 areas (perf record -e page-faults).
  if (const int64_t size = disk.Size(h); size > 0) bytes.reserve(static_cast<size_t>(std::min(size, kHoldLimit)));
  char buf[64 * 1024];
  long n;
  while ((n = disk.Read(h, buf, sizeof buf)) > 0 && static_cast<int64_t>(bytes.size()) < kHoldLimit) {
    bytes.append(buf, static_cast<size_t>(n));
  }
  disk.Close(h);
  return n == 0;
}

// The edits of one finding on one line.
struct LineFix {
  size_t finding;
  std::vector<const LineEdit*> edits;
};

// `text` with `edits` (each inside it, none overlapping another) made.
std::string Edited(std::string text, std::vector<const LineEdit*> edits) {
  std::sort(edits.begin(), edits.end(), [](const LineEdit* a, const LineEdit* b) { return a->at > b->at; });
  for (const LineEdit* e : edits) text.replace(e->at, e->erase, e->insert);
  return text;
}

// A round's edits by file and line: the text edits of each finding, the
// line ends, the lines put in after.
struct RoundEdits {
  using Key = std::pair<size_t, int>;
  using Listed = std::vector<std::pair<size_t, const LineEdit*>>;
  std::map<Key, std::vector<LineFix>> by_line;
  std::map<Key, Listed> ends, after;
};

// The edits of `findings` that fall on lines of the files' texts, but
// those in files left alone.
RoundEdits EditsOfRound(const std::vector<Finding>& findings, const std::vector<size_t>& canonical,
                        const std::set<size_t>& left_alone, const std::vector<Text>& texts) {
  RoundEdits edits;
  for (size_t k = 0; k < findings.size(); ++k) {
    for (const LineEdit& e : findings[k].edits) {
      const size_t file = canonical[e.file_index];
      if (left_alone.count(file) != 0) continue;
      if (e.line < 1 || static_cast<size_t>(e.line) > texts[file].lines.size()) continue;
      const RoundEdits::Key key{file, e.line};
      if (e.kind == LineEdit::Kind::kLineEnd) {
        edits.ends[key].push_back({k, &e});
      } else if (e.kind == LineEdit::Kind::kLineAfter) {
        edits.after[key].push_back({k, &e});
      } else {
        auto& fixes = edits.by_line[key];
        if (fixes.empty() || fixes.back().finding != k) fixes.push_back(LineFix{k, {}});
        fixes.back().edits.push_back(&e);
      }
    }
  }
  return edits;
}

// The findings a round fixes, and the fixes told.  Each fix is told under
// the file the fixed line is in.
struct RoundMade {
  const std::vector<Finding>& findings;
  FixOutcome& out;
  std::set<size_t> fixed;

  void Made(size_t k, size_t file, int line, std::string before, std::string after) {
    fixed.insert(k);
    out.fixes.push_back(FixMade{file, "", line, findings[k].code, std::move(before), std::move(after)});
  }
};

// The fixes of one line that can be made together: whole findings only,
// taken while their edits keep clear of those taken before; identical
// edits of two findings count once.  `taken`: the edits to make, each
// once; `accepted`: the findings taken, each with its own edits.
void ClearFixes(const std::vector<LineFix>& fixes, std::string_view text, std::vector<const LineEdit*>& taken,
                std::vector<std::pair<size_t, std::vector<const LineEdit*>>>& accepted) {
  for (const LineFix& f : fixes) {
    std::vector<const LineEdit*> mine;
    bool clear = true;
    for (const LineEdit* e : f.edits) {
      if (e->at + e->erase > text.size()) clear = false;
      for (const LineEdit* t : taken) {
        if (*t == *e) continue;
        const bool apart = e->at + e->erase <= t->at || t->at + t->erase <= e->at;
        const bool same_point = e->erase == 0 && t->erase == 0 && e->at == t->at;
        if (!apart || same_point) clear = false;
      }
      if (std::none_of(taken.begin(), taken.end(), [e](const LineEdit* t) { return *t == *e; })) mine.push_back(e);
    }
    if (!clear) continue;
    taken.insert(taken.end(), mine.begin(), mine.end());
    accepted.push_back({f.finding, f.edits});
  }
}

// The text edits of each line; a line cut at 255 bytes is never edited in
// its text, since what is past the cut would come into sight.
void EditLines(const std::map<RoundEdits::Key, std::vector<LineFix>>& by_line, std::vector<Text>& texts, Pieces& pieces,
               RoundMade& round) {
  for (const auto& [key, fixes] : by_line) {
    TextLine& l = texts[key.first].lines[static_cast<size_t>(key.second - 1)];
    if (l.text.size() > ShortString::kLimit) continue;
    std::vector<const LineEdit*> taken;
    std::vector<std::pair<size_t, std::vector<const LineEdit*>>> accepted;
    ClearFixes(fixes, l.text, taken, accepted);
    if (taken.empty()) continue;
    const std::string before = std::string(l.text) + std::string(l.end);
    for (const auto& [k, edits] : accepted) {
      round.Made(k, key.first, key.second, before, Edited(std::string(l.text), edits) + std::string(l.end));
    }
    l.text = pieces.Keep(Edited(std::string(l.text), taken));
  }
}

// The new ends of lines that end in a lone CR.
void EndLines(const std::map<RoundEdits::Key, RoundEdits::Listed>& ends, std::vector<Text>& texts, Pieces& pieces,
              RoundMade& round) {
  for (const auto& [key, list] : ends) {
    TextLine& l = texts[key.first].lines[static_cast<size_t>(key.second - 1)];
    if (l.end != "\r") continue;
    const std::string before = std::string(l.text) + std::string(l.end);
    l.end = pieces.Keep(list.front().second->insert);
    for (const auto& [k, e] : list) {
      round.Made(k, key.first, key.second, before, std::string(l.text) + std::string(l.end));
    }
  }
}

// The lines put in after lines, each text once after its line.
void AddLinesAfter(const std::map<RoundEdits::Key, RoundEdits::Listed>& after, std::vector<Text>& texts, Pieces& pieces,
                   RoundMade& round) {
  // From the last line back, so that the lines before keep their numbers.
  for (auto it = after.rbegin(); it != after.rend(); ++it) {
    const auto& [key, list] = *it;
    Text& t = texts[key.first];
    TextLine& l = t.lines[static_cast<size_t>(key.second - 1)];
    const std::string_view own = pieces.Keep(l.end.empty() || l.end == "\r" ? OwnLineEnd(t) : std::string(l.end));
    std::vector<std::string> put;
    for (const auto& [k, e] : list) {
      if (std::find(put.begin(), put.end(), e->insert) != put.end()) continue;
      put.push_back(e->insert);
    }
    // The last line of a file that has no line end gets one, and the line
    // put in after it goes without, as the file did.
    std::string_view last_end = own;
    if (l.end.empty()) {
      l.end = own;
      last_end = {};
    }
    std::vector<TextLine> lines;
    for (size_t i = 0; i < put.size(); ++i) {
      lines.push_back(TextLine{pieces.Keep(put[i]), i + 1 == put.size() ? last_end : own, 0});
    }
    for (const auto& [k, e] : list) round.Made(k, key.first, key.second + 1, "", e->insert + std::string(own));
    t.lines.insert(t.lines.begin() + key.second, lines.begin(), lines.end());
  }
}

// Makes the edits of `findings` on the files' texts: one round of fixing.
// Edits that cannot be made together with another (they overlap) wait for
// the next round.  Gives the findings fixed.
size_t ApplyRound(const std::vector<Finding>& findings, const std::vector<size_t>& canonical,
                  const std::set<size_t>& left_alone, std::vector<Text>& texts, Pieces& pieces, FixOutcome& out) {
  const RoundEdits edits = EditsOfRound(findings, canonical, left_alone, texts);
  RoundMade round{findings, out, {}};
  EditLines(edits.by_line, texts, pieces, round);
  EndLines(edits.ends, texts, pieces, round);
  // A block is closed by a line put in only once no other fix is left to
  // make: a fixed line may close it already ("EndArea").
  if (round.fixed.empty()) AddLinesAfter(edits.after, texts, pieces, round);
  return round.fixed.size();
}

// A compile of the files in memory: each area's record by its name; empty
// when the compile fails.
std::map<std::string, _area_r> Compiled(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                                        bool& failed) {
  MemFiles memory;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!memory.Has(names[i])) memory.Put(names[i], texts[i]);
  }
  StringSink console, report;
  Runtime rt(memory, console, report, false);
  std::vector<std::string> args = names;
  args.push_back("kelvo-check");
  std::map<std::string, _area_r> areas;
  failed = RunKelvo(args, rt) != 0;
  const std::string* dat = memory.Contents("kelvo-check.dat");
  if (failed || dat == nullptr) return areas;
  for (size_t at = 0; at + sizeof(_area_r) <= dat->size(); at += sizeof(_area_r)) {
    _area_r rec;
    std::memcpy(&rec, dat->data() + at, sizeof rec);
    areas[Asc2Str(rec.name, sizeof rec.name).Str()] = rec;
  }
  return areas;
}

// Each area's record by its name, from the records a check's compile left
// in its work file; false where there is none or two carry one name: then
// only a compile's own area file tells which record stands, or whether a
// compile of no area succeeds.
bool AreasByName(const std::string& records, std::map<std::string, _area_r>& areas) {
  for (size_t at = 0; at + sizeof(_area_r) <= records.size(); at += sizeof(_area_r)) {
    _area_r rec;
    std::memcpy(&rec, records.data() + at, sizeof rec);
    if (!areas.emplace(Asc2Str(rec.name, sizeof rec.name).Str(), rec).second) return false;
  }
  return !areas.empty();
}

// The files (by their place among the names) that the first check finds to
// be no control file: UTF-16, an echo list, a binary file.  Each is left as
// it is, even where a fix elsewhere makes a block run on into it and its
// lines look like a block's to the later checks; whether its finding is
// shown or not.
std::set<size_t> NoControlFiles(const CheckResult& first) {
  std::set<size_t> left_alone;
  for (const Finding& f : first.findings) {
    for (const Code kind : {Code::kUtf16, Code::kEchoList, Code::kBinaryFile}) {
      if (f.code == CodeInfo(kind).code) left_alone.insert(f.file_index);
    }
  }
  return left_alone;
}

// A file named twice is fixed once, under its first place: `canonical`
// gives each name's first place, and the file is read there, into
// `before`.  False when a file cannot be read.
bool ReadEachOnce(const std::vector<std::string>& files, HostFiles& disk, std::vector<size_t>& canonical,
                  std::vector<std::string>& before) {
  canonical.resize(files.size());
  before.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // Under two names (s1.ctl and ./s1.ctl, a link) it is one file too.
    canonical[i] = i;
    for (size_t j = 0; j < i; ++j) {
      if (files[j] == files[i] || disk.SameFile(files[j], files[i])) {
        canonical[i] = j;
        break;
      }
    }
    if (canonical[i] == i && !ReadWhole(disk, files[i], before[i])) return false;
  }
  return true;
}

// Rounds of fixing, each checked again, until a round fixes nothing or the
// rounds a fix can take are spent.  The last check's compile is the
// compile after the fixes.  Gives whether anything was fixed.
bool FixInRounds(const std::vector<std::string>& files, const std::vector<size_t>& canonical,
                 const std::set<size_t>& alone, const std::set<std::string>& disabled, std::vector<Text>& texts,
                 Pieces& pieces, MemFiles& memory, FixOutcome& out) {
  bool any_fixed = false;
  size_t lines = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (canonical[i] == i) lines += texts[i].lines.size();
  }
  const size_t most_rounds = MostFixRounds(lines);
  for (size_t round = 0; round < most_rounds; ++round) {
    const size_t fixed = ApplyRound(out.remaining.findings, canonical, alone, texts, pieces, out);
    if (fixed == 0) break;
    any_fixed = true;
    out.findings_fixed += fixed;
    // Each name reads the fixed text, the later names of a file too.  The
    // text is lent to the check, not copied, and the findings before it
    // are let go first: the check makes its own.
    out.remaining = CheckResult{};
    for (size_t i = 0; i < files.size(); ++i) {
      if (canonical[i] == i) memory.Put(files[i], Join(texts[i]));
    }
    for (size_t i = 0; i < files.size(); ++i) {
      // A name given twice is one file in memory already.
      if (canonical[i] != i && files[i] != files[canonical[i]]) memory.Put(files[i], memory.Get(files[canonical[i]]));
    }
    out.remaining = WithoutDisabled(CheckFiles(files, memory, kHoldLimit, &out.compiled_after), disabled);
  }
  return any_fixed;
}

// Where each line of each name's fixed text came from.
void TellOrigins(const std::vector<size_t>& canonical, const std::vector<Text>& texts, FixOutcome& out) {
  out.origins.resize(canonical.size());
  for (size_t i = 0; i < canonical.size(); ++i) {
    const Text& t = texts[canonical[i]];
    out.origins[i].reserve(t.lines.size());
    for (const TextLine& l : t.lines) out.origins[i].push_back(l.origin);
  }
}

// The fixed text of each file, at its first place, and the files it
// changed.  It is the one the last check read: the texts have not changed
// since it was joined (nothing fixed: the bytes as read).
void TakeFixed(const std::vector<std::string>& files, const std::vector<size_t>& canonical, bool any_fixed,
               MemFiles& memory, FixOutcome& out) {
  out.after.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (canonical[i] != i) continue;
    out.after[i] = any_fixed ? memory.Take(files[i]) : out.before[i];
    if (out.after[i] != out.before[i]) out.changed.push_back(i);
  }
}

// The texts and the fixes of each file under each of its names.
void NameEach(const std::vector<std::string>& files, const std::vector<size_t>& canonical, FixOutcome& out) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (canonical[i] != i) out.after[i] = out.after[canonical[i]];
  }
  for (size_t i = 0; i < files.size(); ++i) out.before[i] = out.before[canonical[i]];
  for (FixMade& f : out.fixes) f.file = files[f.file_index];
}

std::string Described(const std::map<std::string, _area_r>& old_areas, const std::map<std::string, _area_r>& new_areas);
bool DescribedInPlace(std::string_view was, std::string_view now, std::string& text);

}  // namespace

FixOutcome FixFiles(const std::vector<std::string>& files, HostFiles& disk, const std::set<std::string>& disabled) {
  FixOutcome out;
  // The first check's compile is the compile before the fixes.
  CheckResult first = CheckFiles(files, disk, kHoldLimit, &out.compiled_before);
  const std::set<size_t> left_alone = NoControlFiles(first);
  out.remaining = WithoutDisabled(std::move(first), disabled);
  if (out.remaining.io_error) return out;
  std::vector<size_t> canonical;
  if (!ReadEachOnce(files, disk, canonical, out.before)) {
    out.remaining.io_error = true;
    return out;
  }
  std::set<size_t> alone;
  for (const size_t i : left_alone) alone.insert(canonical[i]);
  // The texts view the bytes as read (out.before, not resized from here
  // on) and what the fixes made (pieces).
  std::vector<Text> texts;
  Pieces pieces;
  for (size_t i = 0; i < files.size(); ++i) {
    texts.push_back(canonical[i] == i ? Split(out.before[i]) : Text{});
  }
  MemFiles memory(&disk);
  const bool any_fixed = FixInRounds(files, canonical, alone, disabled, texts, pieces, memory, out);
  TellOrigins(canonical, texts, out);
  TakeFixed(files, canonical, any_fixed, memory, out);
  texts.clear();
  NameEach(files, canonical, out);
  return out;
}

namespace {

// A stretch of a diff: lines [old_from, old_to) of the old file give way
// to lines [new_from, new_to) of the new one (0-based).
struct Stretch {
  size_t old_from, old_to, new_from, new_to;
};

// The offsets at which the lines of `bytes`, cut at LF, begin, and its size.
// Each LF is found with memchr: a byte at a time was 55M instructions for
// the 4.4 MB of the 10000-area set's diff, twice over (callgrind).
std::vector<size_t> LineStarts(std::string_view bytes) {
  std::vector<size_t> starts{0};
  const char* const base = bytes.data();
  for (size_t i = 0; i < bytes.size();) {
    const void* lf = std::memchr(base + i, '\n', bytes.size() - i);
    if (lf == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(lf) - base) + 1;
    if (i < bytes.size()) starts.push_back(i);
  }
  if (bytes.empty()) starts.clear();
  starts.push_back(bytes.size());
  return starts;
}

std::vector<size_t> PlainLineStarts(std::string_view bytes) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(i + 1);
  }
  if (bytes.empty()) starts.clear();
  starts.push_back(bytes.size());
  return starts;
}

// How many bytes `a` and `b` share from their start: compared a block at
// a time with memcmp, then byte by byte in the block that differs.
size_t CommonHead(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t most = std::min(a.size(), b.size());
  size_t at = 0;
  while (at + kBlock <= most && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < most && a[at] == b[at]) ++at;
  return at;
}

// A file's bytes cut at LF: line i is bytes [starts[i], starts[i + 1]).
struct DiffLines {
  std::string_view bytes;
  std::vector<size_t> starts;

  size_t count() const { return starts.size() - 1; }
  std::string_view line(size_t i) const { return bytes.substr(starts[i], starts[i + 1] - starts[i]); }
};

void PutLines(std::string& out, char mark, const DiffLines& lines, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const std::string_view line = lines.line(i);
    out += mark;
    out += line;
    if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
  }
}

// "-3,4" or "+3,4" as a hunk's header has it; a stretch of no lines is
// named by the line before it.
std::string Range(char sign, size_t from, size_t count) {
  std::string r(1, sign);
  r += std::to_string(count == 0 ? from : from + 1);
  if (count != 1) r += "," + std::to_string(count);
  return r;
}

// The fast way past the lines from `o` and `n` on that lie wholly inside
// the bytes the two share from there; false when there is none.
bool PassShared(const DiffLines& a, const DiffLines& b, size_t& o, size_t& n) {
  const size_t old_lines = a.count(), new_lines = b.count();
  const size_t o0 = a.starts[o], n0 = b.starts[n];
  const size_t shared = CommonHead(a.bytes.substr(o0), b.bytes.substr(n0));
  size_t oo = o, nn = n;
  while (oo < old_lines && nn < new_lines && a.starts[oo + 1] - o0 <= shared && b.starts[nn + 1] - n0 <= shared) {
    ++oo;
    ++nn;
  }
  if (oo == o) return false;
  o = oo;
  n = nn;
  return true;
}

// Lines differ from `o` and `n`: where the rest of the two agree again,
// which the fixes' own lines tell: the old line that comes back first in
// the new file, searched near.  The ends of both where none does.
Stretch Differing(const DiffLines& a, const DiffLines& b, size_t o, size_t n) {
  const size_t old_lines = a.count(), new_lines = b.count();
  size_t best_o = old_lines, best_n = new_lines;
  for (size_t span = 1; span < 2 * (old_lines + new_lines) + 2 && best_o == old_lines; span *= 2) {
    for (size_t oo = o; oo < std::min(old_lines, o + span); ++oo) {
      for (size_t nn = n; nn < std::min(new_lines, n + span); ++nn) {
        if (a.line(oo) == b.line(nn) && oo + nn < best_o + best_n) {
          best_o = oo;
          best_n = nn;
        }
      }
    }
    if (span > 64) break;
  }
  return Stretch{o, best_o, n, best_n};
}

// The stretches in which `a` and `b` differ, in order.  The bytes that
// differ lie between a common head and a common tail; the fixes change
// few lines, far apart, so each run of differing bytes is found apart,
// between runs of bytes the two share.
std::vector<Stretch> Stretches(const DiffLines& a, const DiffLines& b, bool fast) {
  const size_t old_lines = a.count(), new_lines = b.count();
  std::vector<Stretch> stretches;
  size_t o = 0, n = 0;  // line indexes up to which the two agree
  while (o < old_lines || n < new_lines) {
    if (fast && o < old_lines && n < new_lines && PassShared(a, b, o, n)) continue;
    if (o < old_lines && n < new_lines && a.line(o) == b.line(n)) {
      ++o;
      ++n;
      continue;
    }
    stretches.push_back(Differing(a, b, o, n));
    o = stretches.back().old_to;
    n = stretches.back().new_to;
  }
  return stretches;
}

// The diff's text: its header, then a hunk for each run of stretches
// whose context lines meet or overlap.
std::string Hunks(const std::string& name, const DiffLines& a, const DiffLines& b,
                  const std::vector<Stretch>& stretches) {
  constexpr size_t kContext = 3;
  std::string out = "--- a/" + name + "\n+++ b/" + name + "\n";
  for (size_t s = 0; s < stretches.size();) {
    size_t e = s + 1;
    while (e < stretches.size() && stretches[e].old_from - stretches[e - 1].old_to <= 2 * kContext) ++e;
    const size_t old_from = stretches[s].old_from - std::min(kContext, stretches[s].old_from);
    const size_t new_from = stretches[s].new_from - (stretches[s].old_from - old_from);
    const size_t old_to = std::min(a.count(), stretches[e - 1].old_to + kContext);
    const size_t new_to = stretches[e - 1].new_to + (old_to - stretches[e - 1].old_to);
    out += "@@ " + Range('-', old_from, old_to - old_from) + " " + Range('+', new_from, new_to - new_from) + " @@\n";
    size_t at = old_from;
    for (size_t k = s; k < e; ++k) {
      PutLines(out, ' ', a, at, stretches[k].old_from);
      PutLines(out, '-', a, stretches[k].old_from, stretches[k].old_to);
      PutLines(out, '+', b, stretches[k].new_from, stretches[k].new_to);
      at = stretches[k].old_to;
    }
    PutLines(out, ' ', a, at, old_to);
    s = e;
  }
  return out;
}

// The diff of UnifiedDiff and PlainUnifiedDiff.  `fast`: the lines are
// found with memchr, and a run of lines the two share is passed over as
// the bytes the two share from there, compared a block at a time; the
// plain way compares each line with its counterpart, the lines found a
// byte at a time.  Both make the same stretches: a line wholly inside
// the shared bytes begins and ends at the same place in both, so it is
// equal to its counterpart.
std::string Diff(const std::string& name, std::string_view before, std::string_view after, bool fast) {
  if (before == after) return "";
  const DiffLines old_text{before, fast ? LineStarts(before) : PlainLineStarts(before)};
  const DiffLines new_text{after, fast ? LineStarts(after) : PlainLineStarts(after)};
  return Hunks(name, old_text, new_text, Stretches(old_text, new_text, fast));
}

}  // namespace

std::string UnifiedDiff(const std::string& name, std::string_view before, std::string_view after) {
  return Diff(name, before, after, true);
}

std::string PlainUnifiedDiff(const std::string& name, std::string_view before, std::string_view after) {
  return Diff(name, before, after, false);
}

std::string CompileChange(const std::vector<std::string>& files, const std::vector<std::string>& before,
                          const std::vector<std::string>& after) {
  if (before == after) return "the compile is unchanged";
  bool old_failed = false, new_failed = false;
  const auto old_areas = Compiled(files, before, old_failed);
  const auto new_areas = Compiled(files, after, new_failed);
  if (old_failed || new_failed) return "the compile stops at the index's limit, before and after: not compared";
  return Described(old_areas, new_areas);
}

std::string CompileChange(const std::vector<std::string>& files, const FixOutcome& fixed) {
  if (fixed.before == fixed.after) return "the compile is unchanged";
  const CompiledAreas& was = fixed.compiled_before;
  const CompiledAreas& now = fixed.compiled_after;
  if (was.known && now.known) {
    if (was.failed || now.failed) return "the compile stops at the index's limit, before and after: not compared";
    if (std::string text; DescribedInPlace(was.Records(), now.Records(), text)) return text;
  }
  return CompileChange(files, fixed.before, fixed.after);
}

namespace {

// A name that ends in a blank or holds a byte that does not show is
// quoted, so that it reads as it is.
std::string Shown(std::string_view name) {
  const bool plain = !name.empty() && name.back() != ' ' &&
                     std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c < 127; });
  return plain ? std::string(name) : Quote(name, QuoteStyle::kSingleTab);
}

// " (msginfo, msgname)": the fields in which two records of an area
// differ; empty where none does.
std::string FieldsChanged(const _area_r& was, const _area_r& now) {
  std::string fields;
  for (const FieldInfo& f : kAreaFields) {
    if (FieldBytes(now, f) == FieldBytes(was, f)) continue;
    fields += (fields.empty() ? "" : ", ") + std::string(f.name);
  }
  return fields.empty() ? fields : " (" + fields + ")";
}

std::string Summary(const std::vector<std::string>& changes);

// "the compile is unchanged" or what differs, area by area.
std::string Described(const std::map<std::string, _area_r>& old_areas,
                      const std::map<std::string, _area_r>& new_areas) {
  std::vector<std::string> changes;
  for (const auto& [name, rec] : new_areas) {
    const auto was = old_areas.find(name);
    if (was == old_areas.end()) {
      changes.push_back(Shown(name) + " (added)");
      continue;
    }
    if (const std::string fields = FieldsChanged(was->second, rec); !fields.empty()) {
      changes.push_back(Shown(name) + fields);
    }
  }
  for (const auto& [name, rec] : old_areas) {
    if (new_areas.count(name) == 0) changes.push_back(Shown(name) + " (removed)");
  }
  return Summary(changes);
}

// The name of the record at `index` of a work file's records, as
// Asc2Str reads it.
std::string_view RecordName(std::string_view records, size_t index) {
  const char* name = records.data() + index * sizeof(_area_r) + offsetof(_area_r, name);
  const void* nul = std::memchr(name, 0, sizeof(_area_r::name));
  return {name, nul == nullptr ? sizeof(_area_r::name) : static_cast<size_t>(static_cast<const char*>(nul) - name)};
}

_area_r RecordAt(std::string_view records, size_t index) {
  _area_r rec;
  std::memcpy(&rec, records.data() + index * sizeof(_area_r), sizeof rec);
  return rec;
}

// Whether two of `names` are the same.
bool AnyTwice(const std::vector<std::string_view>& names) {
  const std::vector<uint32_t> first = FirstEqual(names);
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] != i) return true;
  }
  return false;
}

// Described from two checks' records as they lie in their work files,
// with no map of them: each record by its name was 40M instructions and
// two 11 MiB copies of the records at 10000 areas, and the comparing
// through the maps 26M more (callgrind).  The names are read in place;
// where both compiles named the same areas in the same order (a fix
// seldom adds, removes or renames one) the records are compared pairwise
// and only those that differ are put in the names' order; otherwise both
// lists are put in the names' order and walked side by side.  False, as
// AreasByName, where either has no record or two records of one carry one
// name.  Described with AreasByName's maps is its oracle.
bool DescribedInPlace(std::string_view was, std::string_view now, std::string& text) {
  const size_t old_count = was.size() / sizeof(_area_r), new_count = now.size() / sizeof(_area_r);
  if (old_count == 0 || new_count == 0) return false;
  std::vector<std::string_view> old_names(old_count), new_names(new_count);
  for (size_t i = 0; i < old_count; ++i) old_names[i] = RecordName(was, i);
  for (size_t i = 0; i < new_count; ++i) new_names[i] = RecordName(now, i);
  const bool same_order = old_names == new_names;
  if (AnyTwice(old_names) || (!same_order && AnyTwice(new_names))) return false;
  std::vector<std::string> changes;
  if (same_order) {
    std::vector<std::pair<std::string_view, std::string>> changed;
    for (size_t i = 0; i < old_count; ++i) {
      const char* a = was.data() + i * sizeof(_area_r);
      const char* b = now.data() + i * sizeof(_area_r);
      if (std::memcmp(a, b, sizeof(_area_r)) == 0) continue;
      if (std::string fields = FieldsChanged(RecordAt(was, i), RecordAt(now, i)); !fields.empty()) {
        changed.emplace_back(old_names[i], std::move(fields));
      }
    }
    std::sort(changed.begin(), changed.end());
    for (const auto& [name, fields] : changed) changes.push_back(Shown(name) + fields);
  } else {
    const auto by_name = [](const std::vector<std::string_view>& names) {
      std::vector<uint32_t> order(names.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
      return order;
    };
    const std::vector<uint32_t> old_order = by_name(old_names), new_order = by_name(new_names);
    std::vector<std::string> removed;
    size_t o = 0;
    for (const uint32_t n : new_order) {
      while (o < old_order.size() && old_names[old_order[o]] < new_names[n]) {
        removed.push_back(Shown(old_names[old_order[o++]]) + " (removed)");
      }
      if (o < old_order.size() && old_names[old_order[o]] == new_names[n]) {
        const std::string fields = FieldsChanged(RecordAt(was, old_order[o++]), RecordAt(now, n));
        if (!fields.empty()) changes.push_back(Shown(new_names[n]) + fields);
      } else {
        changes.push_back(Shown(new_names[n]) + " (added)");
      }
    }
    while (o < old_order.size()) removed.push_back(Shown(old_names[old_order[o++]]) + " (removed)");
    changes.insert(changes.end(), removed.begin(), removed.end());
  }
  text = Summary(changes);
  return true;
}

// The line of Described and DescribedInPlace from the areas' changes.
std::string Summary(const std::vector<std::string>& changes) {
  if (changes.empty()) return "the compile is unchanged";
  constexpr size_t kMostNamed = 10;
  std::string text =
      "the compile now differs in " + std::to_string(changes.size()) + (changes.size() == 1 ? " area: " : " areas: ");
  for (size_t i = 0; i < changes.size() && i < kMostNamed; ++i) text += (i == 0 ? "" : ", ") + changes[i];
  if (changes.size() > kMostNamed) text += " and " + std::to_string(changes.size() - kMostNamed) + " more";
  return text;
}

// A cut's pieces in order: each line's text and end, then the tail.
std::vector<std::string_view> PiecesOf(const Text& t) {
  std::vector<std::string_view> pieces;
  for (const TextLine& l : t.lines) pieces.insert(pieces.end(), {l.text, l.end});
  pieces.push_back(t.tail);
  return pieces;
}

}  // namespace

std::vector<std::string_view> CutLines(std::string_view bytes) { return PiecesOf(Split(bytes)); }

std::vector<std::string_view> PlainCutLines(std::string_view bytes) { return PiecesOf(PlainSplit(bytes)); }

bool RecordsChange(std::string_view was, std::string_view now, std::string& text) {
  return DescribedInPlace(was, now, text);
}

bool PlainRecordsChange(const std::string& was, const std::string& now, std::string& text) {
  std::map<std::string, _area_r> old_areas, new_areas;
  if (!AreasByName(was, old_areas) || !AreasByName(now, new_areas)) return false;
  text = Described(old_areas, new_areas);
  return true;
}

}  // namespace kelvo::check

// kelvo-dump: reads an area data and index pair, checks that it is sound,
// shows it, and turns it back into control-file text.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/records.h"
#include "runtime/hostfiles.h"
#include "runtime/image_alloc.h"
#include "runtime/runtime.h"
#include "tools/field_text.h"
#include "tools/json_writer.h"

namespace kelvo::dump {

// The records of a data file read whole, in memory that is not cleared
// before they are read into it (see ImageAllocator).
using Records = std::vector<_area_r, ImageAllocator<_area_r>>;

// What was read of one pair.  A file that was not asked for, or is
// missing, has no bytes and `has_*` false.
struct Pair {
  std::string base;      // the output base name, as the compiler cuts it
  std::string dat_name;  // base + ".dat", or the name given (PairNames)
  std::string ndx_name;  // base + ".ndx", or its partner
  bool has_dat = false;
  bool has_ndx = false;
  uint64_t dat_size = 0;
  uint64_t ndx_size = 0;
  Records records;             // the whole records of the data file
  std::vector<_andx> entries;  // the whole entries of the index file
};

// The files of a pair, as a command-line word names them: the base name
// as kelvo cuts its output name ("area.new" gives area.dat and area.ndx),
// but a word that ends in ".dat" or ".ndx" (any case) and names an existing
// file is that file, with its partner of the other suffix ("area.old.dat"
// gives area.old.dat and area.old.ndx).
struct PairNames {
  std::string base;
  std::string dat;
  std::string ndx;
};
PairNames NamesOf(HostFiles& files, const std::string& word);

// Reads the data file and/or the index file of `names` from `files` into
// `pair`.  On failure
// returns a message naming the file.  A file longer than the largest sound
// pair's (10000 records, 10000 entries) is such a failure: it is read only
// that far.
std::optional<std::string> LoadPair(HostFiles& files, const PairNames& names, bool want_dat, bool want_ndx, Pair& pair);
// The same for `base`.dat and `base`.ndx.
std::optional<std::string> LoadPair(HostFiles& files, const std::string& base, bool want_dat, bool want_ndx,
                                    Pair& pair);

// One fault of a pair: the file, the record or entry it is in (positions
// count from 0, as offsets do; none for the file as a whole), the field of
// the layout it is about (none for the size or the count) and what is
// wrong.
struct Fault {
  std::string file;
  const char* unit = nullptr;  // "record", "entry", or nullptr
  int64_t position = -1;
  std::string field;
  std::string message;
  // The line kelvo-dump writes: "BASE.dat: record 3: MESSAGE".
  std::string Text() const;
  // The same as a JSON object: {"file": ..., "record": 3, "field": ...,
  // "message": ...}; "field" is null when there is none.
  std::string Json() const;
  void PutJson(JsonWriter& w) const;  // the same, put by `w`
};

// Every fault of the pair, in the order kelvo-dump reports them.
std::vector<Fault> Validate(const Pair& pair);

// A fault of a record alone: the field it is about and what is wrong.
struct RecordFault {
  std::string field;
  std::string message;
};
// The faults of record `r` alone, at the end of `out`: where it differs
// from what every record the compiler writes holds, whatever its lines say
// (the id, the length, the fill bytes, the areano made from the name, the
// attribute words alike, a NUL in the last byte of each text).  Validate
// tells them for each record; --ctl names those of the bytes no line
// writes.
void CheckRecord(const _area_r& r, std::vector<RecordFault>& out);

// --check's way to the same faults: reads the data file of `names` (and,
// with `want_ndx`, its index) and gives Validate's faults, the failures of
// LoadPair, and the number of whole records in `records`.  The data file
// goes through one reused 64 KiB piece, each record checked as it comes and
// only its key kept, so `pair` holds no records: read whole into fresh
// room, a pair of 10000 areas took 3058 minor page faults and 14.4 MiB
// (peak RSS), streamed 364 and 3.9 MiB, with instructions 29.6 M to 28.6 M
// under callgrind.  LoadPair and Validate, which hold every record, are its
// oracle.
std::optional<std::string> CheckPair(HostFiles& files, const PairNames& names, bool want_ndx, Pair& pair,
                                     std::vector<Fault>& faults, size_t& records);

// Control-file text that the compiler turns back into the same pair, and
// what could not be expressed ("BASE.dat: record 3: area NAME: field: ...").
struct CtlResult {
  std::string text;
  std::vector<std::string> problems;
};
CtlResult Decompile(const Pair& pair);

// The echomail areas of the pair (message path and EchoMail set) as lines
// of a tosser's configuration, CR LF ends: "EchoArea TAG PATH -b Squish -d
// \"description\"", or an AREAS.BBS file ("$PATH TAG" for a Squish base, after
// its origin line).  The tag is the area's MSGNAME, or its name.  An area a
// line cannot hold goes to `problems`.
enum class TosserForm { kEchoArea, kAreasBbs };
CtlResult TosserLines(const Pair& pair, TosserForm form);

// The control lines (without line ends) of one area block, from a new
// record; what cannot be expressed goes to `problems` as "field: why".
std::vector<std::string> AreaBlock(const _area_r& rec, std::vector<std::string>& problems);

// The order to give the areas' blocks so that the compiler's sort puts
// them in the order of `records`: element i is the position in `records`
// of the i-th block to write.
std::vector<size_t> BlockOrder(const Records& records);

// The records whose area key equals the key an AREA line with `name` gets.
std::vector<size_t> FindArea(const Pair& pair, std::string_view name);
// The records whose keys are nearest that key, when FindArea finds none: at
// most `most`, nearest first; keys that it begins (or that begin it) and
// keys a slip or two of the keyboard away count.
std::vector<size_t> NearestAreas(const Pair& pair, std::string_view name, size_t most = 3);

// Names beside the pair that runs of kelvo into it left or are writing
// now, one note each, the data file's then the index's, each sorted by
// name (see ParseTempName).  Beside the files where links lead, for links.
std::vector<std::string> LeftoverNotes(HostFiles& files, const std::string& base);

// What changed from one sound pair to another, area by area, the areas
// matched by their keys.
struct FieldChange {
  std::string field;               // the layout's name; "position" when only the order changed
  int entry = 0;                   // for override entries, 1..16
  std::string old_text, new_text;  // as the detailed view shows them
  std::string old_json, new_json;  // as the JSON view shows them
};
struct AreaChange {
  enum Kind { kAdded, kRemoved, kChanged } kind;
  AreaKey key;
  std::string name;  // the record's name text: the new one, unless removed
  int64_t old_position = -1, new_position = -1;
  std::vector<FieldChange> fields;  // kChanged only
};
struct PairDiff {
  std::vector<AreaChange> areas;  // in key order
  size_t added = 0, removed = 0, changed = 0, unchanged = 0;
  bool Same() const { return areas.empty(); }
};
PairDiff Diff(const Pair& old_pair, const Pair& new_pair);
std::string DiffText(const Pair& old_pair, const Pair& new_pair, const PairDiff& diff);
// The JSON object of a diff; `diff` is nullptr when a pair is not sound
// and the two were not compared.
std::string DiffJson(const Pair& old_pair, const std::vector<Fault>& old_faults, const Pair& new_pair,
                     const std::vector<Fault>& new_faults, const PairDiff* diff);

// Views.  `width` is the widest line the table may use (0: no limit, and
// names and tags stand whole); `utf8`: the table is for a terminal that
// shows UTF-8, and gives the board's bytes above 127 as the characters code
// page 437 shows for them rather than as '?'.
std::string TableView(const Pair& pair, int width, bool utf8);
std::string DetailView(const Pair& pair, size_t position);
std::string JsonView(const Pair& pair, const std::vector<Fault>& faults);
// The JSON view put to `out` a few areas at a time, as it is made, the
// texts of fields that repeat remembered (JsonMemo): built whole, the view
// of 10000 areas (61 MB) took 123 MiB, most of its instructions moving the
// growing text (peak RSS, and instruction counts under callgrind).
// JsonView, built whole without memos, is its oracle.
void PutJsonView(const Pair& pair, const std::vector<Fault>& faults, ByteSink& out);
// Field `f` of `r` as the JSON view shows it (the detailed view's text of
// it is FieldText's, FieldStyle::kView).
std::string FieldJson(const _area_r& r, const FieldInfo& f);
// One override entry, as the JSON view shows it.
std::string OverrideJson(const _override_r& o);
void PutOverrideJson(JsonWriter& w, const _override_r& o);  // the same, put by `w`

inline std::string Num(int64_t v) { return std::to_string(v); }

// The whole program: arguments without the program's name; the files read
// from `files`, the normal output to `out`, messages to `err`; returns one
// of the exit statuses below.
int RunKelvoDump(const std::vector<std::string>& args, HostFiles& files, ByteSink& out, ByteSink& err);

// kelvo-dump's exit statuses.
inline constexpr int kExitSound = 0;  // the pair is sound; --diff: the pairs hold the same areas
// A check failed, the area asked for is not there, or --ctl met what a
// control file cannot express; --diff: the pairs differ.
inline constexpr int kExitFaults = 1;
inline constexpr int kExitUsage = 2;  // a command line kelvo-dump does not take
// A file that could not be read, or output that could not be written;
// --diff: a pair that is not sound, or two words for one pair.
inline constexpr int kExitFailed = 2;

}  // namespace kelvo::dump

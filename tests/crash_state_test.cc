// A power cut at any moment of a compile that replaces the board's pair.
//
// The compile runs on files in memory, and every host operation it makes
// is recorded.  A small model of what a file system may keep when the power
// goes (in the manner of the abstract persistence models used to study
// crash consistency) then gives each state the disk may be found in after a
// cut following each operation, and every state is checked: each of the
// board's two files is the old one or the new one, whole.  Where the
// board's names are symbolic links, the files they lead to are checked, in
// their own directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "compiler/leftover.h"
#include "faulty_files.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

// ---- The model -------------------------------------------------------------

// What is on the disk: names, and the bytes of the files they name.
struct Disk {
  std::map<std::string, int> names;
  std::map<int, std::string> files;
};

// What the run asked of the file system, in order: a change to a
// directory (a create, rename, link or unlink), a change to a file's bytes
// (a write, or emptying it), or a sync of either.  The run's operations all
// succeeded.
struct Change {
  const OpRecord* op;
  size_t at;      // the operation's place in the run
  bool dir;       // a directory change or sync, else a file's
  int file = -1;  // the file a data change or sync is for, or a create makes
  bool sync = false;
  std::string where = {};  // the directory a directory change or sync is in
};

// The directory a name is in, as the run names it.
std::string DirOf(const std::string& path) { return OutputPlace(path).first; }

class CrashModel {
 public:
  CrashModel(const Disk& before, const std::vector<OpRecord>& ops) : before_(before) {
    std::map<std::string, int> names = before.names;
    int next = static_cast<int>(before.files.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      const OpRecord& op = ops[i];
      const bool creates =
          op.kind == OpKind::kOpen && (op.mode == OpenMode::kCreate || op.mode == OpenMode::kCreateNew);
      if (creates && names.count(op.path) == 0) {
        changes_.push_back({&op, i, true, names[op.path] = next++, false, DirOf(op.path)});
      } else if (creates || op.kind == OpKind::kWrite) {
        changes_.push_back({&op, i, false, names.at(op.path)});
      } else if (op.kind == OpKind::kSync && op.directory) {
        changes_.push_back({&op, i, true, -1, true, op.path});
      } else if (op.kind == OpKind::kSync) {
        changes_.push_back({&op, i, false, names.at(op.path), true});
      } else if (op.kind == OpKind::kRename || op.kind == OpKind::kLink || op.kind == OpKind::kRemove) {
        // A name moves within its directory only: one directory changes.
        EXPECT_TRUE(op.kind == OpKind::kRemove || DirOf(op.target) == DirOf(op.path)) << op.path << " " << op.target;
        if (op.kind != OpKind::kRemove) names[op.target] = names.at(op.path);
        if (op.kind != OpKind::kLink) names.erase(op.path);
        changes_.push_back({&op, i, true, -1, false, DirOf(op.path)});
      }
    }
  }

  // Calls `visit` with every state the disk may be in after a power cut
  // that follows the first `k` operations.  What a sync finished before the
  // cut vouches for is kept.  Of each directory's changes it does not vouch
  // for, any suffix may be lost, whatever is lost in another directory; of
  // the bytes written and not synced, all, none, or those up to any piece,
  // or to the middle of any piece, are kept (in the order written).  And a
  // sync orders: while anything before it is lost, nothing after it is
  // kept.
  void States(size_t k, const std::function<void(const Disk&)>& visit) const {
    std::vector<const Change*> issued, data;  // the last: what may be lost
    std::map<std::string, std::vector<const Change*>> dirs;  // what may be lost, by directory
    for (const Change& c : changes_)
      if (c.at < k) issued.push_back(&c);
    const auto vouched = [&](const Change* c) {
      for (const Change* s : issued)
        if (s->sync && s->at > c->at && s->dir == c->dir && (c->dir ? s->where == c->where : s->file == c->file))
          return true;
      return c->sync;
    };
    std::map<const Change*, size_t> place;
    for (const Change* c : issued) {
      if (vouched(c)) continue;
      std::vector<const Change*>& may_lose = c->dir ? dirs[c->where] : data;
      place[c] = may_lose.size();
      may_lose.push_back(c);
    }
    // How many of each directory's changes that may be lost are kept: every
    // combination, counted up like the digits of a number.
    std::map<std::string, size_t> dir_kept;
    for (const auto& [where, changes] : dirs) dir_kept[where] = 0;
    for (bool more = true; more;) {
      for (size_t cut = 0; cut <= 2 * data.size(); ++cut) {
        // 2 kept whole, 1 in part, 0 lost.
        const auto kept = [&](const Change* c) -> int {
          if (vouched(c)) return 2;
          const size_t whole = c->dir ? dir_kept.at(c->where) : cut / 2;
          return place.at(c) < whole ? 2 : !c->dir && place.at(c) == whole && cut % 2 == 1 ? 1 : 0;
        };
        bool possible = true;
        for (const Change* s : issued) {
          if (!s->sync) continue;
          bool lost_before = false, kept_after = false;
          for (const Change* c : issued) {
            lost_before |= c->at < s->at && kept(c) < 2;
            kept_after |= c->at > s->at && !c->sync && kept(c) > 0;
          }
          possible &= !(lost_before && kept_after);
        }
        if (!possible) continue;
        Disk disk = before_;
        for (const Change* c : issued)
          if (!c->sync && kept(c) > 0) Apply(disk, *c, kept(c) == 2);
        visit(disk);
      }
      more = false;
      for (auto& [where, n] : dir_kept) {
        if (n < dirs.at(where).size()) {
          ++n;
          more = true;
          break;
        }
        n = 0;
      }
    }
  }

 private:
  static void Apply(Disk& disk, const Change& c, bool whole) {
    const OpRecord& op = *c.op;
    if (op.kind == OpKind::kOpen) {
      if (c.dir) disk.names[op.path] = c.file;
      disk.files[c.file].clear();
    } else if (op.kind == OpKind::kWrite) {
      const std::string bytes = whole ? op.bytes : op.bytes.substr(0, op.bytes.size() / 2);
      std::string& file = disk.files[c.file];
      const size_t at = static_cast<size_t>(op.pos);
      if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
      file.replace(at, bytes.size(), bytes);
    } else if (disk.names.count(op.path) != 0) {  // a rename, link or unlink
      if (op.kind != OpKind::kRemove) disk.names[op.target] = disk.names[op.path];
      if (op.kind != OpKind::kLink) disk.names.erase(op.path);
    }
  }

  Disk before_;
  std::vector<Change> changes_;
};

// ---- The compile, and the states it may leave ----------------------------

const std::vector<std::pair<std::string, std::string>> kOldControlFiles = {
    {"old.ctl", Ctl({"Area Alpha", "  MsgInfo The old set", "  Local D:\\MSG\\ALPHA\\", "End Area", "Area Beta",
                     "  Download D:\\FILES\\BETA\\", "End Area"})},
};
// Two files, so that the compile merges an area met in both.
const std::vector<std::pair<std::string, std::string>> kNewControlFiles = {
    {"msgarea.ctl", Ctl({"Area General", "  MsgInfo General chat", "  Local D:\\MSG\\GEN\\", "  MsgAccess Normal/A",
                         "End Area", "Area 7", "  EchoMail D:\\MSG\\SEVEN\\", "End Area"})},
    {"filearea.ctl", Ctl({"Area Files", "  Download D:\\FILES\\", "  FileAccess Worthy/B", "End Area", "Area General",
                          "  Upload D:\\UP\\", "End Area"})},
};

std::vector<std::string> ArgsFor(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> args;
  for (const auto& [name, text] : files) args.push_back(name);
  args.push_back("out");
  return args;
}

// Where the board's pair is: its own names, or symbolic links at them.
struct Layout {
  std::map<std::string, std::string> links;  // name -> the link's text
  std::string dat = "out.dat";               // the files the names lead to
  std::string ndx = "out.ndx";
};

// Files in memory with symbolic links besides: every name is a file, a
// link, or a directory that has names in it.
class LinkedMemFiles : public MemFiles {
 public:
  explicit LinkedMemFiles(std::map<std::string, std::string> links) : links_(std::move(links)) {}

  int Stat(const std::string& path, bool follow, FileInfo& info) override {
    std::string at = path;
    for (int hops = 0; links_.count(at) != 0; ++hops) {
      if (!follow) {
        info = {FileInfo::Kind::kLink, 0777, 0, 0, 1, 1, Inode(at)};
        return 0;
      }
      if (hops == 40) return -ELOOP;
      const std::string& text = links_.at(at);
      const std::string dir = OutputPlace(at).first;
      at = text.starts_with("/") || dir == "." ? text : dir + "/" + text;
    }
    if (Has(at)) {
      info = {FileInfo::Kind::kRegular, 0644, 0, 0, 1, 1, Inode(at)};
      return 0;
    }
    for (const std::string& name : Names()) {
      if (at == "." || name.starts_with(at + "/")) {
        info = {FileInfo::Kind::kDirectory, 0755, 0, 0, 2, 1, Inode(at)};
        return 0;
      }
    }
    return -ENOENT;
  }
  int ReadLink(const std::string& path, std::string& target) override {
    const auto it = links_.find(path);
    if (it == links_.end()) return Has(path) ? -EINVAL : -ENOENT;
    target = it->second;
    return 0;
  }

 private:
  static uint64_t Inode(const std::string& path) { return std::hash<std::string>{}(path); }
  std::map<std::string, std::string> links_;
};

int Compile(HostFiles& files, const std::vector<std::string>& args) {
  StringSink console, report;
  Runtime rt(files, console, report, false);
  return RunKelvo(args, rt);
}

// A compile that replaces an old pair, recorded.
struct Replacement {
  Disk before;
  std::vector<OpRecord> ops;
  std::string old_dat, old_ndx, new_dat, new_ndx;
  Layout layout;
};

Replacement Record(const std::function<bool(const OpRecord&)>& skip_sync = nullptr, const Layout& layout = {}) {
  LinkedMemFiles mem(layout.links);
  for (const auto& [name, text] : kOldControlFiles) mem.Put(name, text);
  for (const auto& [name, text] : kNewControlFiles) mem.Put(name, text);
  Replacement r;
  r.layout = layout;
  EXPECT_EQ(Compile(mem, ArgsFor(kOldControlFiles)), 0);
  r.old_dat = mem.Get(layout.dat);
  r.old_ndx = mem.Get(layout.ndx);
  // All that was there before the run is on the disk.
  for (const std::string& name : mem.Names()) {
    const int file = static_cast<int>(r.before.files.size());
    r.before.names[name] = file;
    r.before.files[file] = mem.Get(name);
  }
  FaultyFiles recorder(mem);
  recorder.skip_sync = skip_sync;
  EXPECT_EQ(Compile(recorder, ArgsFor(kNewControlFiles)), 0);
  r.ops = recorder.ops();
  r.new_dat = mem.Get(layout.dat);
  r.new_ndx = mem.Get(layout.ndx);
  return r;
}

struct Exploration {
  size_t states = 0;
  std::vector<std::string> bad;  // what is wrong with each bad state
  std::vector<size_t> mixed_at;  // the cuts after which the mixed pair may be found
  Disk mixed;                    // one such state
};

// Every state after every cut, checked: each file the old or the new one,
// only the new data file beside the old index as a mixed pair, and after
// the last operation the new pair.
Exploration Explore(const Replacement& r) {
  Exploration e;
  const CrashModel model(r.before, r.ops);
  for (size_t k = 0; k <= r.ops.size(); ++k) {
    model.States(k, [&](const Disk& disk) {
      ++e.states;
      const auto which = [&](const std::string& name, const std::string& old_bytes, const std::string& new_bytes) {
        const auto it = disk.names.find(name);
        if (it == disk.names.end()) return std::string("missing");
        const std::string& bytes = disk.files.at(it->second);
        if (bytes == old_bytes) return std::string("old");
        if (bytes == new_bytes) return std::string("new");
        return bytes.empty() ? std::string("empty") : std::to_string(bytes.size()) + " bytes of neither";
      };
      const std::string dat = which(r.layout.dat, r.old_dat, r.new_dat);
      const std::string ndx = which(r.layout.ndx, r.old_ndx, r.new_ndx);
      const bool last = k == r.ops.size();
      const bool whole = dat == ndx && (dat == "new" || (dat == "old" && !last));
      const bool mixed = dat == "new" && ndx == "old" && !last;
      if (mixed && (e.mixed_at.empty() || e.mixed_at.back() != k)) e.mixed_at.push_back(k), e.mixed = disk;
      if (!whole && !mixed) {
        const OpRecord* op = k == 0 ? nullptr : &r.ops[k - 1];
        const std::string after = op == nullptr ? "before the run"
                                                : "after operation " + std::to_string(k) + " (" + op->path +
                                                      (op->target.empty() ? "" : " -> " + op->target) + ")";
        e.bad.push_back(after + ": " + r.layout.dat + " " + dat + ", " + r.layout.ndx + " " + ndx);
      }
    });
  }
  return e;
}

size_t Find(const std::vector<OpRecord>& ops, OpKind kind, const std::string& target) {
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].kind == kind && (target.empty() || ops[i].target == target)) return i;
  ADD_FAILURE() << "no such operation in the run";
  return 0;
}

TEST(CrashStates, EachFileIsTheOldOrTheNewOneAfterACutAnywhere) {
  const Replacement r = Record();
  ASSERT_NE(r.old_dat, r.new_dat);
  ASSERT_NE(r.old_ndx, r.new_ndx);
  const Exploration e = Explore(r);
  for (size_t i = 0; i < e.bad.size() && i < 5; ++i) ADD_FAILURE() << e.bad[i];
  EXPECT_TRUE(e.bad.empty()) << e.bad.size() << " bad states";
  // The one mixed pair: from the data file's rename until the directory's
  // sync has put the index's rename on the disk too.
  const size_t dat_renamed = Find(r.ops, OpKind::kRename, "out.dat") + 1;
  size_t dir_synced = 0;
  for (size_t i = 0; i < r.ops.size(); ++i)
    if (r.ops[i].kind == OpKind::kSync && r.ops[i].directory) dir_synced = i + 1;
  ASSERT_GT(dir_synced, dat_renamed);
  ASSERT_FALSE(e.mixed_at.empty());
  EXPECT_EQ(e.mixed_at.front(), dat_renamed);
  EXPECT_EQ(e.mixed_at.back(), dir_synced - 1);
  std::printf("[ crashes  ] %zu operations, %zu states\n", r.ops.size(), e.states);
}

// Behind links the same holds for the files they lead to.  In two
// directories the disk keeps no order between the directories' changes: the
// data file's directory goes on the disk before the index takes its name,
// and without that sync a cut can find a new index beside the old data file.
TEST(CrashStates, BehindLinksTheFilesTheyLeadToAreOldOrNewAfterACutAnywhere) {
  const Layout one_dir{{{"out.dat", "real/out.dat"}, {"out.ndx", "real/out.ndx"}}, "real/out.dat", "real/out.ndx"};
  const Layout two_dirs{{{"out.dat", "real/out.dat"}, {"out.ndx", "/idx/board.ndx"}}, "real/out.dat", "/idx/board.ndx"};
  // The data file's directory synced between the two renames.
  const auto mid_sync = [](const OpRecord& op) { return op.directory && op.path == "real"; };
  const struct {
    const char* name;
    Layout layout;
    std::function<bool(const OpRecord&)> skip;
  } cases[] = {
      {"links into one directory", one_dir, nullptr},
      {"links into two directories", two_dirs, nullptr},
      {"links into two directories, without the data directory's syncs", two_dirs, mid_sync},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replacement r = Record(c.skip, c.layout);
    ASSERT_NE(r.old_dat, r.new_dat);
    ASSERT_NE(r.old_ndx, r.new_ndx);
    const std::string ndx_dir = DirOf(c.layout.ndx);
    for (const OpRecord& op : r.ops) {
      // Everything that changes a directory happens where the links lead.
      if (op.kind == OpKind::kRename || op.kind == OpKind::kLink || op.kind == OpKind::kLockDir) {
        EXPECT_TRUE(op.path.starts_with("real") || op.path.starts_with("/idx")) << op.path;
      }
    }
    const Exploration e = Explore(r);
    if (c.skip) {
      EXPECT_FALSE(e.bad.empty()) << "no bad state found";
      if (!e.bad.empty()) std::printf("[ crashes  ] %s: %zu bad states; %s\n", c.name, e.bad.size(), e.bad[0].c_str());
      continue;
    }
    for (size_t i = 0; i < e.bad.size() && i < 5; ++i) ADD_FAILURE() << e.bad[i];
    EXPECT_TRUE(e.bad.empty()) << e.bad.size() << " bad states";
    // The mixed pair: from the data file's rename until the index's
    // directory has its rename on the disk.
    const size_t dat_renamed = Find(r.ops, OpKind::kRename, c.layout.dat) + 1;
    const size_t ndx_renamed = Find(r.ops, OpKind::kRename, c.layout.ndx) + 1;
    size_t ndx_dir_synced = 0;
    for (size_t i = ndx_renamed; i < r.ops.size() && ndx_dir_synced == 0; ++i)
      if (r.ops[i].kind == OpKind::kSync && r.ops[i].directory && r.ops[i].path == ndx_dir) ndx_dir_synced = i + 1;
    ASSERT_GT(ndx_dir_synced, dat_renamed);
    ASSERT_FALSE(e.mixed_at.empty());
    EXPECT_EQ(e.mixed_at.front(), dat_renamed);
    EXPECT_EQ(e.mixed_at.back(), ndx_dir_synced - 1);
    std::printf("[ crashes  ] %s: %zu operations, %zu states\n", c.name, r.ops.size(), e.states);
  }
}

// A compile without one of its syncs is modelled by a recorder that passes
// over it.  Without the data file's sync alone nothing goes wrong in this
// model: the index's sync comes after the data file's last write, and a
// sync keeps everything issued before it.
TEST(CrashStates, WithoutASyncSomeCutLeavesABrokenFile) {
  const struct {
    const char* dropped;
    std::function<bool(const OpRecord&)> skip;
  } cases[] = {
      {"the outputs' syncs", [](const OpRecord& op) { return !op.directory; }},
      {"the index's sync", [](const OpRecord& op) { return op.path.starts_with("out.ndx.tmp"); }},
      {"the directory's sync", [](const OpRecord& op) { return op.directory; }},
  };
  for (const auto& c : cases) {
    const Replacement r = Record(c.skip);
    for (const OpRecord& op : r.ops) EXPECT_FALSE(op.kind == OpKind::kSync && c.skip(op)) << c.dropped;
    const Exploration e = Explore(r);
    EXPECT_FALSE(e.bad.empty()) << "no bad state found without " << c.dropped;
    if (e.bad.empty()) continue;
    std::printf("[ crashes  ] without %s, %zu bad states; %s\n", c.dropped, e.bad.size(), e.bad[0].c_str());
  }
}

// The mixed pair a cut between the two renames may leave is not one the
// board should read: kelvo-dump --check tells it, and the compile run again
// puts the new pair in place.
TEST(CrashStates, TheMixedPairIsToldAndACompileRepairsIt) {
  const Replacement r = Record();
  const Exploration e = Explore(r);
  ASSERT_FALSE(e.mixed_at.empty());
  ScratchDir dir;
  for (const auto& [name, text] : kNewControlFiles) WriteFile(dir / name, text);
  for (const char* name : {"out.dat", "out.ndx"}) WriteFile(dir / name, e.mixed.files.at(e.mixed.names.at(name)));
  ASSERT_EQ(ReadFile(dir / "out.dat"), r.new_dat);
  ASSERT_EQ(ReadFile(dir / "out.ndx"), r.old_ndx);

  const RunResult told = RunProgram(KELVO_DUMP_BINARY, {"--check", "out"}, dir.path());
  EXPECT_EQ(told.status, 1) << told.out << told.err;
  EXPECT_TRUE(told.out.starts_with("out: ") && told.out.ends_with(" faults\n")) << told.out;
  EXPECT_NE(told.err.find("out.ndx: holds 2 entries, the data file 3 records"), std::string::npos) << told.err;
  EXPECT_NE(told.err.find("does not belong to record 0"), std::string::npos) << told.err;

  const RunResult again = RunKelvoBinary(ArgsFor(kNewControlFiles), dir.path());
  ASSERT_EQ(again.status, 0) << again.err << again.out;
  EXPECT_EQ(ReadFile(dir / "out.dat"), r.new_dat);
  EXPECT_EQ(ReadFile(dir / "out.ndx"), r.new_ndx);
  const RunResult sound = RunProgram(KELVO_DUMP_BINARY, {"--check", "out"}, dir.path());
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out, "out: sound, 3 areas\n");
}

}  // namespace
}  // namespace kelvo::test

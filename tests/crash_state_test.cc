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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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
// directory (a create, rename, link or unlink, each setting or clearing
// names), a change to a file's bytes (a write, or emptying it), or a sync
// of a file, of a directory, or of the whole file system.  The run's
// operations all succeeded.
struct Change {
  const OpRecord* op;
  size_t at;      // the operation's place in the run
  bool dir;       // a directory change or sync, else a file's
  int file = -1;  // the file a data change or sync is for, or a create makes
  bool sync = false;
  bool everything = false;                              // a sync of the whole file system
  std::vector<std::pair<std::string, int>> names = {};  // a directory change's: each name and its file, -1 for none
  std::string where = {};                               // the directory a directory change or sync is in
};

// The directory a name is in, as the run names it.
std::string DirOf(const std::string& path) { return SplitPath(path).first; }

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
        const int file = names[op.path] = next++;
        changes_.push_back({&op, i, true, file, false, false, {{op.path, file}}, DirOf(op.path)});
      } else if (creates || op.kind == OpKind::kWrite) {
        changes_.push_back({&op, i, false, names.at(op.path)});
      } else if (op.kind == OpKind::kSyncFs) {
        changes_.push_back({&op, i, true, -1, true, true});
      } else if (op.kind == OpKind::kSync && op.directory) {
        changes_.push_back({&op, i, true, -1, true, false, {}, op.path});
      } else if (op.kind == OpKind::kSync) {
        changes_.push_back({&op, i, false, names.at(op.path), true});
      } else if (op.kind == OpKind::kRename || op.kind == OpKind::kLink || op.kind == OpKind::kRemove) {
        // A name moves within its directory only: one directory changes.
        EXPECT_TRUE(op.kind == OpKind::kRemove || DirOf(op.target) == DirOf(op.path)) << op.path << " " << op.target;
        Change c{&op, i, true};
        c.where = DirOf(op.path);
        const int file = names.at(op.path);
        if (op.kind != OpKind::kRemove) c.names.push_back({op.target, names[op.target] = file});
        if (op.kind != OpKind::kLink) c.names.push_back({op.path, -1}), names.erase(op.path);
        changes_.push_back(c);
      }
    }
  }

  // Calls `visit` with every state the disk may be in after a power cut
  // that follows the first `k` operations.  What a sync finished before the
  // cut vouches for is kept; a directory's sync vouches for that directory
  // only.  The directory changes it does not vouch for reach the disk in no
  // set order, in one directory or between two: each name they touch may be found as
  // the last sync left it or as any of them set it, whatever became of the
  // other names (a rename may be found made at its target and not at its
  // source).  Of the bytes written and not synced, all, none, or those up
  // to any piece, or to the middle of any piece, are kept (in the order
  // written), and a file's sync orders them: while anything written before
  // it is lost, nothing written after it is kept.
  void States(size_t k, const std::function<void(const Disk&)>& visit) const {
    std::vector<const Change*> issued, data;  // the second: bytes that may be lost
    for (const Change& c : changes_)
      if (c.at < k) issued.push_back(&c);
    const auto vouched = [&](const Change* c) {
      for (const Change* s : issued)
        if (s->sync && s->at > c->at &&
            (s->everything || (s->dir == c->dir && (c->dir ? s->where == c->where : s->file == c->file))))
          return true;
      return c->sync;
    };
    // The names as the last sync of the directory left them, and what each
    // name touched since may be found as.
    std::map<std::string, int> settled = before_.names;
    std::map<std::string, std::vector<int>> choices;
    for (const Change* c : issued) {
      if (!c->dir || c->sync) continue;
      for (const auto& [name, file] : c->names) {
        if (vouched(c)) {
          if (file < 0) settled.erase(name);
          else settled[name] = file;
        } else {
          choices[name].push_back(file);
        }
      }
    }
    std::vector<std::pair<std::string, std::vector<int>>> open;
    for (auto& [name, files] : choices) {
      const auto it = settled.find(name);
      files.push_back(it == settled.end() ? -1 : it->second);
      std::sort(files.begin(), files.end());
      files.erase(std::unique(files.begin(), files.end()), files.end());
      open.push_back({name, files});
    }
    std::map<const Change*, size_t> place;
    for (const Change* c : issued) {
      if (c->dir || vouched(c)) continue;
      place[c] = data.size();
      data.push_back(c);
    }
    for (size_t cut = 0; cut <= 2 * data.size(); ++cut) {
      // 2 kept whole, 1 in part, 0 lost.
      const auto kept = [&](const Change* c) -> int {
        if (vouched(c)) return 2;
        return place.at(c) < cut / 2 ? 2 : place.at(c) == cut / 2 && cut % 2 == 1 ? 1 : 0;
      };
      bool possible = true;
      for (const Change* s : issued) {
        if (!s->sync || s->dir) continue;
        bool lost_before = false, kept_after = false;
        for (const Change* c : issued) {
          if (c->dir || c->sync) continue;
          lost_before |= c->at < s->at && kept(c) < 2;
          kept_after |= c->at > s->at && kept(c) > 0;
        }
        possible &= !(lost_before && kept_after);
      }
      if (!possible) continue;
      Disk disk = before_;
      disk.names = settled;
      for (const Change* c : issued)
        if (c->dir && c->op->kind == OpKind::kOpen) disk.files[c->file];  // made empty
      for (const Change* c : issued)
        if (!c->dir && !c->sync && kept(c) > 0) Apply(disk, *c, kept(c) == 2);
      // Every way the open names may be found.
      std::vector<size_t> pick(open.size(), 0);
      for (;;) {
        Disk found = disk;
        for (size_t n = 0; n < open.size(); ++n) {
          const int file = open[n].second[pick[n]];
          if (file < 0) found.names.erase(open[n].first);
          else found.names[open[n].first] = file;
        }
        visit(found);
        size_t n = 0;
        while (n < open.size() && ++pick[n] == open[n].second.size()) pick[n++] = 0;
        if (n == open.size()) break;
      }
    }
  }

 private:
  // Puts a change to a file's bytes on `disk`, whole or its first half.
  static void Apply(Disk& disk, const Change& c, bool whole) {
    const OpRecord& op = *c.op;
    if (op.kind == OpKind::kOpen) {
      disk.files[c.file].clear();
    } else {
      const std::string bytes = whole ? op.bytes : op.bytes.substr(0, op.bytes.size() / 2);
      std::string& file = disk.files[c.file];
      const size_t at = static_cast<size_t>(op.pos);
      if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
      file.replace(at, bytes.size(), bytes);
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
  bool hard_links = true;  // false: the file system gives no file a second name
};

// Files in memory with symbolic links besides: every name is a file, a
// link, or a directory that has names in it.
class LinkedMemFiles : public MemFiles {
 public:
  explicit LinkedMemFiles(std::map<std::string, std::string> links, bool hard_links = true)
      : links_(std::move(links)), hard_links_(hard_links) {}

  int Link(const std::string& from, const std::string& to) override {
    return hard_links_ ? MemFiles::Link(from, to) : -EPERM;
  }

  int Stat(const std::string& path, bool follow, FileInfo& info) override {
    std::string at = path;
    for (int hops = 0; links_.count(at) != 0; ++hops) {
      if (!follow) {
        info = {FileInfo::Kind::kLink, 0777, 0, 0, 1, 1, Inode(at)};
        return 0;
      }
      if (hops == 40) return -ELOOP;
      const std::string& text = links_.at(at);
      const std::string dir = SplitPath(at).first;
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
  bool hard_links_;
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
  std::vector<OpRecord> recorded;  // every operation the run asked for, as numbered for a fault
  std::string old_dat, old_ndx, new_dat, new_ndx;
  Layout layout;
};

// `layout` places the board's names (links among them); `fail_at` and
// `fault` make one operation fail, as a host may where the run can go on
// without it; the failed operation is left out of the record.
Replacement Record(const std::function<bool(const OpRecord&)>& skip_sync, const Layout& layout, int fail_at = 0,
                   Fault fault = Fault::kEio, int status = 0) {
  LinkedMemFiles mem(layout.links, layout.hard_links);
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
  FaultyFiles recorder(mem, fail_at, fault);
  recorder.skip_sync = skip_sync;
  EXPECT_EQ(Compile(recorder, ArgsFor(kNewControlFiles)), status);
  r.ops = recorder.ops();
  r.recorded = r.ops;
  if (fail_at > 0) r.ops.erase(r.ops.begin() + (fail_at - 1));
  // Links the file system refused made no name.
  if (!layout.hard_links) std::erase_if(r.ops, [](const OpRecord& op) { return op.kind == OpKind::kLink; });
  r.new_dat = mem.Get(layout.dat);
  r.new_ndx = mem.Get(layout.ndx);
  return r;
}

Replacement Record(const std::function<bool(const OpRecord&)>& skip_sync = nullptr, int fail_at = 0,
                   Fault fault = Fault::kEio) {
  return Record(skip_sync, Layout{}, fail_at, fault);
}

struct Exploration {
  size_t states = 0;
  std::vector<std::string> bad;  // what is wrong with each bad state
  std::vector<size_t> bad_at;    // and the cut after which it may be found
  std::vector<size_t> mixed_at;  // the cuts after which the mixed pair may be found
  Disk mixed;                    // one such state
};

// Every state after every cut, checked: each file the old or the new one,
// only the new data file beside the old index as a mixed pair, and after
// the last operation the new pair (the old one after a run that `failed`).
Exploration Explore(const Replacement& r, bool failed = false) {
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
      const bool whole = dat == ndx && (failed ? dat == "old" : dat == "new" || (dat == "old" && !last));
      const bool mixed = dat == "new" && ndx == "old" && !last;
      if (mixed && (e.mixed_at.empty() || e.mixed_at.back() != k)) e.mixed_at.push_back(k), e.mixed = disk;
      if (!whole && !mixed) {
        const OpRecord* op = k == 0 ? nullptr : &r.ops[k - 1];
        const std::string after = op == nullptr ? "before the run"
                                                : "after operation " + std::to_string(k) + " (" + op->path +
                                                      (op->target.empty() ? "" : " -> " + op->target) + ")";
        e.bad.push_back(after + ": " + r.layout.dat + " " + dat + ", " + r.layout.ndx + " " + ndx);
        e.bad_at.push_back(k);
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
      if (op.kind == OpKind::kRename || op.kind == OpKind::kLink || op.kind == OpKind::kOpenDir) {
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
// sync keeps everything issued before it.  Without the directory's sync
// between the two renames, a file system that keeps its directory changes
// in no set order may keep the index's rename and lose the data file's.
TEST(CrashStates, WithoutASyncSomeCutLeavesABrokenFile) {
  using Skip = std::function<bool(const OpRecord&)>;
  const struct {
    const char* dropped;
    std::function<Skip()> skip;  // a fresh one for each compile
    const char* found;           // a bad state that must be among those found, if any
  } cases[] = {
      {"the outputs' syncs", [] { return Skip([](const OpRecord& op) { return !op.directory; }); }, nullptr},
      {"the index's sync", [] { return Skip([](const OpRecord& op) { return op.path.starts_with("out.ndx.tmp"); }); },
       nullptr},
      {"the directory's syncs", [] { return Skip([](const OpRecord& op) { return op.directory; }); }, nullptr},
      {"the directory's sync between the renames",
       [] {
         auto seen = std::make_shared<int>(0);
         return Skip([seen](const OpRecord& op) { return op.directory && ++*seen == 1; });
       },
       "out.dat old, out.ndx new"},
  };
  const Replacement full = Record();
  const auto syncs = [](const std::vector<OpRecord>& ops) {
    return std::count_if(ops.begin(), ops.end(), [](const OpRecord& op) { return op.kind == OpKind::kSync; });
  };
  for (const auto& c : cases) {
    const Replacement r = Record(c.skip());
    EXPECT_LT(syncs(r.ops), syncs(full.ops)) << c.dropped;
    const Exploration e = Explore(r);
    EXPECT_FALSE(e.bad.empty()) << "no bad state found without " << c.dropped;
    if (e.bad.empty()) continue;
    if (c.found != nullptr) {
      EXPECT_TRUE(
          std::any_of(e.bad.begin(), e.bad.end(), [&](const std::string& bad) { return bad.ends_with(c.found); }))
          << "without " << c.dropped << ", first bad state: " << e.bad[0];
    }
    std::printf("[ crashes  ] without %s, %zu bad states; %s\n", c.dropped, e.bad.size(), e.bad[0].c_str());
  }
}

// Where the directory cannot be opened, the file system synced whole in
// its place after each rename keeps the same promise; where the old data
// file cannot have a second name (a user who does not own it, under
// protected hard links; a file system without links), a copy under that
// name, synced only for a rollback, keeps its bytes, and the data file's
// name is never without a file.
TEST(CrashStates, TheSameStatesWithoutTheDirectoryOrSecondNames) {
  const Replacement clean = Record();
  const size_t open_dir = Find(clean.ops, OpKind::kOpenDir, "");
  const struct {
    const char* name;
    Layout layout;
    int fail_at;
    Fault fault;
    int whole_syncs;  // of the file system, where the directory cannot be synced
  } cases[] = {
      {"the directory cannot be opened", Layout{}, static_cast<int>(open_dir + 1), Fault::kEacces, 2},
      {"the old data file has no second name", Layout{{}, "out.dat", "out.ndx", false}, 0, Fault::kEio, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replacement r = Record(nullptr, c.layout, c.fail_at, c.fault);
    EXPECT_EQ(std::count_if(r.ops.begin(), r.ops.end(), [](const OpRecord& op) { return op.kind == OpKind::kSyncFs; }),
              c.whole_syncs);
    // The data file's name is only ever renamed over, never moved away.
    for (const OpRecord& op : r.ops) EXPECT_FALSE(op.kind == OpKind::kRename && op.path == "out.dat") << op.target;
    const Exploration e = Explore(r);
    for (size_t i = 0; i < e.bad.size() && i < 5; ++i) ADD_FAILURE() << e.bad[i];
    EXPECT_FALSE(e.mixed_at.empty());
  }
}

// A run whose index cannot take its name rolls the data file back and puts
// the rollback on the disk: after a cut anywhere each file is the old or
// the new one, the new data file beside the old index is the one mixed
// pair, and after the run's last operation the old pair stands.
TEST(CrashStates, AFailedPublishIsRolledBackDurably) {
  const Replacement clean = Record();
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "with a second name" : "with a copy for a second name");
    const Layout layout{{}, "out.dat", "out.ndx", links};
    const Replacement probe = Record(nullptr, layout);
    const int ndx_rename = static_cast<int>(Find(probe.recorded, OpKind::kRename, "out.ndx")) + 1;
    Replacement r = Record(nullptr, layout, ndx_rename, Fault::kEacces, kAccessDenied);
    EXPECT_EQ(r.new_dat, r.old_dat);
    r.new_dat = clean.new_dat;
    r.new_ndx = clean.new_ndx;
    // The rollback is followed by a sync of the directory.
    size_t back = 0;
    while (back < r.ops.size() && !(r.ops[back].kind == OpKind::kRename && r.ops[back].path.ends_with("-old"))) ++back;
    ASSERT_LT(back, r.ops.size()) << "no rollback";
    size_t synced = back;
    while (synced < r.ops.size() && !(r.ops[synced].kind == OpKind::kSync && r.ops[synced].directory)) ++synced;
    EXPECT_LT(synced, r.ops.size()) << "no sync of the directory after the rollback";
    const Exploration e = Explore(r, true);
    for (size_t i = 0; i < e.bad.size() && i < 5; ++i) ADD_FAILURE() << e.bad[i];
    EXPECT_FALSE(e.mixed_at.empty());
    // Without that sync a cut after the run may find the new data file.
    Replacement unsynced = r;
    unsynced.ops.erase(unsynced.ops.begin() + static_cast<long>(synced), unsynced.ops.end());
    EXPECT_FALSE(Explore(unsynced, true).bad.empty());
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

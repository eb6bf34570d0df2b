// WrappedFiles passes every call, and what it answers, between a wrapper
// and the host it wraps.
#include "runtime/wrapped_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::test {
namespace {

// Notes each call by name, with the first argument it got, and answers
// with what no default of HostFiles answers.
class Recorder : public HostFiles {
 public:
  // One entry per call, in the order received. The test compares the whole vector with a single
  // expected entry, so a call that never arrives, arrives twice or arrives under another name
  // fails.
  std::vector<std::string> calls;

  // The numeric answers run from 41 to 69, each used by one override, so an answer taken from the
  // wrong method shows up as the wrong number.
  int Open(const std::string& p, OpenMode) override { return Note("Open " + p, 41); }
  long Read(int h, void*, size_t) override { return Note("Read " + std::to_string(h), 42); }
  long Write(int h, const void*, size_t) override { return Note("Write " + std::to_string(h), 43); }
  long WriteGather(int h, const iovec*, int) override { return Note("WriteGather " + std::to_string(h), 44); }
  int64_t Seek(int h, int64_t) override { return Note("Seek " + std::to_string(h), 45); }
  int64_t Size(int h) override { return Note("Size " + std::to_string(h), 46); }
  int Truncate(int h, int64_t) override { return Note("Truncate " + std::to_string(h), 47); }
  int Close(int h) override { return Note("Close " + std::to_string(h), 48); }
  int Remove(const std::string& p) override { return Note("Remove " + p, 49); }
  // Both names go into the note in the order received: a wrapper that swapped them would leave
  // "Rename b a" where the case expects "Rename a b".
  int Rename(const std::string& f, const std::string& t) override { return Note("Rename " + f + " " + t, 50); }
  int Link(const std::string& f, const std::string& t) override { return Note("Link " + f + " " + t, 51); }
  int OpenDir(const std::string& d) override { return Note("OpenDir " + d, 52); }
  int LockDir(int h, const std::function<void()>&) override { return Note("LockDir " + std::to_string(h), 53); }
  int Sync(int h) override { return Note("Sync " + std::to_string(h), 54); }
  int SyncFileSystem(int h) override { return Note("SyncFileSystem " + std::to_string(h), 55); }
  // There is no answer to hand back, so the 0 given to Note is dropped and the entry in calls is
  // the only trace of the call.
  void StartWriteBack(int h, int64_t, int64_t) override { Note("StartWriteBack " + std::to_string(h), 0); }
  // The inode goes into the caller's own FileInfo. The test adds it to the answer, 56 + 99 = 155,
  // which comes out only if the wrapper passes that same object on.
  int Stat(const std::string& p, bool, FileInfo& info) override {
    info.inode = 99;
    return Note("Stat " + p, 56);
  }
  // 98 differs from Stat's 99 because the test reuses one FileInfo for both: if this write were
  // lost, the 99 left there would give 57 + 99 = 156 in place of 155.
  int StatHandle(int h, FileInfo& info) override {
    info.inode = 98;
    return Note("StatHandle " + std::to_string(h), 57);
  }
  // The case adds 1 when the target came back as "there", so it expects 58 + 1 = 59.
  int ReadLink(const std::string& p, std::string& target) override {
    target = "there";
    return Note("ReadLink " + p, 58);
  }
  int ChangeMode(int h, unsigned) override { return Note("ChangeMode " + std::to_string(h), 59); }
  int ChangeAttributes(int h, uint32_t) override { return Note("ChangeAttributes " + std::to_string(h), 60); }
  int ChangeOwner(int h, long, long) override { return Note("ChangeOwner " + std::to_string(h), 61); }
  std::string UserName(long uid) override { return Text("UserName " + std::to_string(uid)); }
  std::string GroupName(long gid) override { return Text("GroupName " + std::to_string(gid)); }
  // Assignment replaces whatever the vector held, so its size is 1 after the call and the case
  // expects 62 + 1 = 63.
  int List(const std::string& d, std::vector<std::string>& names) override {
    names = {"a"};
    return Note("List " + d, 62);
  }
  // The bool overrides give Note a 1, which the comparison turns into true; the test widens that
  // back to 1.
  bool Running(int pid) override { return Note("Running " + std::to_string(pid), 1) != 0; }
  int HoldFile(const std::string& p) override { return Note("HoldFile " + p, 63); }
  int Held(const std::string& p) override { return Note("Held " + p, 64); }
  int RemoveLeftover(const std::string& p) override { return Note("RemoveLeftover " + p, 65); }
  // The note holds the handle and the name, here "RemoveHeld 3 n"; the last argument stays out of
  // it.
  int RemoveHeld(int h, const std::string& n, int) override {
    return Note("RemoveHeld " + std::to_string(h) + " " + n, 66);
  }
  bool Frozen(const std::string& p) override { return Note("Frozen " + p, 1) != 0; }
  bool StickyRefuses(const std::string& p, long owner) override {
    return Note("StickyRefuses " + p + " " + std::to_string(owner), 1) != 0;
  }
  // One pair replaces the old contents, so the case expects 67 plus a size of 1, which is 68.
  int ReadAttributes(const std::string& p, std::vector<std::pair<std::string, std::string>>& attrs) override {
    attrs = {{"user.x", "y"}};
    return Note("ReadAttributes " + p, 67);
  }
  int WriteAttribute(int h, const std::string& n, const std::string&) override {
    return Note("WriteAttribute " + std::to_string(h) + " " + n, 68);
  }
  bool InGroup(long uid, long) override { return Note("InGroup " + std::to_string(uid), 1) != 0; }
  int64_t RegularSize(const std::string& p) override { return Note("RegularSize " + p, 69); }
  bool SameFile(const std::string& a, const std::string& b) override { return Note("SameFile " + a + " " + b, 1) != 0; }
  std::string CurrentDir() override { return Text("CurrentDir"); }
  std::string ErrorText(int err) override { return Text("ErrorText " + std::to_string(err)); }

 private:
  // Records the call and returns the answer in one expression, which lets each override be a
  // single return statement. The int widens to long or int64_t where the override returns one.
  int Note(std::string call, int answer) {
    calls.push_back(std::move(call));
    return answer;
  }
  // The counterpart of Note for calls that answer with a string. The text is copied into calls,
  // not moved, because the answer is built from it afterwards: "UserName 7" gives "from UserName
  // 7".
  std::string Text(std::string call) {
    calls.push_back(call);
    return "from " + call;
  }
};

TEST(WrappedFiles, PassesEveryCallAndItsAnswer) {
  struct Case {
    const char* call;                      // as the host notes it
    std::function<long(HostFiles&)> make;  // the call through the wrapper, and
    long answer;                           // what it answers there
  };
  // These locals are captured by reference in the cases below, so they must outlive the table. The
  // Recorder ignores the buffer pointers, so buf needs no contents.
  char buf[4];
  iovec piece{buf, sizeof buf};
  FileInfo info;
  std::string text;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> attrs;
  // Each lambda boils its call down to one long: numbers as they are, bools as 0 or 1, strings as
  // whether they match, and results written through a reference added to the answer.
  // StartWriteBack returns void, so a comma expression supplies the 0.
  const Case kCases[] = {
      {"Open a", [](HostFiles& f) { return f.Open("a", OpenMode::kRead); }, 41},
      {"Read 3", [&](HostFiles& f) { return f.Read(3, buf, sizeof buf); }, 42},
      {"Write 3", [&](HostFiles& f) { return f.Write(3, buf, sizeof buf); }, 43},
      {"WriteGather 3", [&](HostFiles& f) { return f.WriteGather(3, &piece, 1); }, 44},
      {"Seek 3", [](HostFiles& f) { return static_cast<long>(f.Seek(3, 0)); }, 45},
      {"Size 3", [](HostFiles& f) { return static_cast<long>(f.Size(3)); }, 46},
      {"Truncate 3", [](HostFiles& f) { return f.Truncate(3, 0); }, 47},
      {"Close 3", [](HostFiles& f) { return f.Close(3); }, 48},
      {"Remove a", [](HostFiles& f) { return f.Remove("a"); }, 49},
      {"Rename a b", [](HostFiles& f) { return f.Rename("a", "b"); }, 50},
      {"Link a b", [](HostFiles& f) { return f.Link("a", "b"); }, 51},
      {"OpenDir d", [](HostFiles& f) { return f.OpenDir("d"); }, 52},
      {"LockDir 3", [](HostFiles& f) { return f.LockDir(3, [] {}); }, 53},
      {"Sync 3", [](HostFiles& f) { return f.Sync(3); }, 54},
      {"SyncFileSystem 3", [](HostFiles& f) { return f.SyncFileSystem(3); }, 55},
      {"StartWriteBack 3", [](HostFiles& f) { return f.StartWriteBack(3, 0, 1), 0L; }, 0},
      {"Stat a", [&](HostFiles& f) { return f.Stat("a", true, info) + static_cast<long>(info.inode); }, 56 + 99},
      {"StatHandle 3", [&](HostFiles& f) { return f.StatHandle(3, info) + static_cast<long>(info.inode); }, 57 + 98},
      {"ReadLink a", [&](HostFiles& f) { return f.ReadLink("a", text) + static_cast<long>(text == "there"); }, 59},
      {"ChangeMode 3", [](HostFiles& f) { return f.ChangeMode(3, 0644); }, 59},
      {"ChangeAttributes 3", [](HostFiles& f) { return f.ChangeAttributes(3, 1); }, 60},
      {"ChangeOwner 3", [](HostFiles& f) { return f.ChangeOwner(3, 1, 2); }, 61},
      {"UserName 7", [](HostFiles& f) { return static_cast<long>(f.UserName(7) == "from UserName 7"); }, 1},
      {"GroupName 8", [](HostFiles& f) { return static_cast<long>(f.GroupName(8) == "from GroupName 8"); }, 1},
      {"List d", [&](HostFiles& f) { return f.List("d", names) + static_cast<long>(names.size()); }, 63},
      {"Running 5", [](HostFiles& f) { return static_cast<long>(f.Running(5)); }, 1},
      {"HoldFile a", [](HostFiles& f) { return f.HoldFile("a"); }, 63},
      {"Held a", [](HostFiles& f) { return f.Held("a"); }, 64},
      {"RemoveLeftover a", [](HostFiles& f) { return f.RemoveLeftover("a"); }, 65},
      {"RemoveHeld 3 n", [](HostFiles& f) { return f.RemoveHeld(3, "n", 4); }, 66},
      {"Frozen a", [](HostFiles& f) { return static_cast<long>(f.Frozen("a")); }, 1},
      {"StickyRefuses a 7", [](HostFiles& f) { return static_cast<long>(f.StickyRefuses("a", 7)); }, 1},
      {"ReadAttributes a", [&](HostFiles& f) { return f.ReadAttributes("a", attrs) + static_cast<long>(attrs.size()); },
       68},
      {"WriteAttribute 3 n", [](HostFiles& f) { return f.WriteAttribute(3, "n", "v"); }, 68},
      {"InGroup 7", [](HostFiles& f) { return static_cast<long>(f.InGroup(7, 8)); }, 1},
      {"RegularSize a", [](HostFiles& f) { return static_cast<long>(f.RegularSize("a")); }, 69},
      {"SameFile a b", [](HostFiles& f) { return static_cast<long>(f.SameFile("a", "b")); }, 1},
      {"CurrentDir", [](HostFiles& f) { return static_cast<long>(f.CurrentDir() == "from CurrentDir"); }, 1},
      {"ErrorText 5", [](HostFiles& f) { return static_cast<long>(f.ErrorText(5) == "from ErrorText 5"); }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    // A new host for each case keeps calls down to that case's one entry. It is declared before
    // the wrapper and is therefore destroyed after it.
    Recorder host;
    WrappedFiles wrapper(host);
    // This makes the call, so it has to come before the look at host.calls. As an EXPECT it lets
    // that second check run even when the answer is wrong.
    EXPECT_EQ(c.make(wrapper), c.answer);
    // Some cases expect equal numbers, such as ReadLink and ChangeMode with 59, and the note tells
    // them apart.
    EXPECT_EQ(host.calls, std::vector<std::string>{c.call});
  }
}

}  // namespace
}  // namespace kelvo::test

#include "import_invariants.h"

#include <algorithm>
#include <concepts>
#include <set>
#include <string_view>

#include "compile_invariants.h"
#include "compiler/driver.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "tools/check/check.h"
#include "tools/import/import.h"
#include "tools/import/keys.h"

namespace kelvo::test {

namespace {

struct Broken {
  std::string what;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw Broken{what};
}

// With the description made only when it is needed: the checks of every
// line and byte of the written text run thousands of times an input, and a
// message built for each would cost the fuzzer most of its speed.
template <class Describe>
requires std::invocable<Describe>
void Check(bool ok, Describe describe) {
  if (!ok) throw Broken{describe()};
}

const char* const kInputs[] = {"one.na", "two.txt", "three.bbs"};
constexpr const char* kBoard = "board.ctl";
constexpr const char* kWritten = "written.ctl";

struct Compiled {
  size_t areas = 0;
  size_t index_keys = 0;  // the distinct keys the board finds areas by
};

// What the compiler makes of `files`.
Compiled Compile(MemFiles& disk, const std::vector<std::string>& files) {
  Compiled c;
  if (files.empty()) return c;
  MemFiles mem(&disk);
  StringSink console, report;
  Runtime rt(mem, console, report, false);
  std::vector<std::string> args = files;
  args.push_back("out");
  Check(RunKelvo(args, rt) == 0, [&] { return "the compile succeeds: " + console.text; });
  const std::string* dat = mem.Contents("out.dat");
  const std::string* ndx = mem.Contents("out.ndx");
  Check(dat != nullptr && ndx != nullptr, "the compile writes a pair");
  c.areas = dat->size() / 1120;
  // The keys in place, sorted: no string or tree node for each.
  std::vector<std::string_view> keys;
  keys.reserve(ndx->size() / 14);
  for (size_t at = 0; at + 14 <= ndx->size(); at += 14) keys.push_back(std::string_view(*ndx).substr(at + 4, 10));
  std::sort(keys.begin(), keys.end());
  c.index_keys = static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
  return c;
}

}  // namespace

std::vector<std::string> ImportArgs(const std::string& input) {
  std::vector<std::string> args;
  const unsigned options = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  if (options & 1) args.push_back("--sort");
  if (options & 2) args.insert(args.end(), {"--type", "msg"});
  if (options & 4) args.push_back("--path-template=E:\\{tag}\\{dir}");
  if (options & 8) args.insert(args.end(), {"--access", "Sysop/AB"});
  const std::vector<std::string> files = CutControlFiles(input.empty() ? input : input.substr(1));
  if (files.size() >= 2) args.push_back(std::string("--existing=") + kBoard);
  for (size_t i = 0; i + (files.size() >= 2 ? 1 : 0) < files.size(); ++i) args.push_back(kInputs[i]);
  return args;
}

std::string CheckImport(const std::string& input, bool fuzzing) try {
  const std::vector<std::string> files = CutControlFiles(input.empty() ? input : input.substr(1));
  // One layer of files for every input, emptied for each.
  static MemFiles disk;
  disk.Clear();
  const bool board = files.size() >= 2;
  for (size_t i = 0; i + (board ? 1 : 0) < files.size(); ++i) disk.Put(kInputs[i], files[i]);
  if (board) disk.Put(kBoard, files.back());

  StringSink out, err;
  const int status = import::RunKelvoImport(ImportArgs(input), disk, out, err);
  if (status == 2) {
    // Only an input that is no list of echoes stops the run, and then
    // nothing is written.
    for (size_t at = 0; at < err.text.size();) {
      const size_t end = err.text.find('\n', at);
      const std::string_view line = std::string_view(err.text).substr(at, end - at);
      Check(line.find(" is not text: it looks like ") != std::string_view::npos ||
                line.find(" is a control file (an area block at line ") != std::string_view::npos,
            [&] { return "exit status 2 only for an input that is no text or a control file: " + err.text; });
      at = end == std::string::npos ? err.text.size() : end + 1;
    }
    Check(!err.text.empty() && out.text.empty(), "nothing written after exit status 2");
    return "";
  }
  Check(status == 0 || status == 1,
        [&] { return "exit status 0 or 1, not " + std::to_string(status) + ": " + err.text; });
  const std::string_view text = out.text;

  // The text: whole CR LF lines the compiler reads whole.
  size_t areas = 0;
  std::set<import::AreaKey> keys;
  for (size_t at = 0; at < text.size();) {
    const size_t cr = text.find("\r\n", at);
    Check(cr != std::string_view::npos, "every line ends in CR LF");
    const std::string_view line = text.substr(at, cr - at);
    Check(line.size() <= 255, [&] { return "a line of at most 255 bytes: " + std::string(line); });
    for (const char c : line) {
      // A TAB inside a value is the value's own.
      Check((static_cast<unsigned char>(c) >= 32 && c != 127) || c == '\t',
            [&] { return "no control character in a line: " + std::string(line); });
    }
    if (line.starts_with("AREA ")) {
      ++areas;
      Check(keys.insert(import::KeyOfName(line.substr(5))).second,
            [&] { return "no two written areas share a key: " + std::string(line); });
    }
    at = cr + 2;
  }

  // Nothing written: no block to compile or check.  The suite still takes
  // the way through an empty file; the fuzzer, on its many inputs that are
  // no list, spares the compiles.
  if (fuzzing && text.empty()) return "";
  disk.Put(kWritten, out.text);
  const bool compile_check = !fuzzing || (input.size() & 1) == 0;
  const bool tool_check = !fuzzing || (input.size() & 1) != 0;
  std::vector<std::string> before;
  if (board) before.push_back(kBoard);
  std::vector<std::string> after = before;
  after.push_back(kWritten);
  if (compile_check) {
    // Compiled after the existing file, every block is an area of its own.
    const Compiled old = Compile(disk, before), now = Compile(disk, after);
    Check(now.areas == old.areas + areas, "one area for each block, apart from the existing ones");
    // And each is found by a name of its own in the index, not one an
    // existing area is found by (whose key may differ only after a NUL).
    Check(now.index_keys == old.index_keys + areas, "one new key in the index for each block");
  }
  if (!tool_check) return "";

  // And kelvo-check finds nothing to say about them.
  const check::CheckResult checked = check::CheckFiles(after, disk);
  bool board_left_open = false;
  for (const check::Finding& f : checked.findings) {
    if (f.file == kBoard && f.code == "open-at-eof") board_left_open = true;
  }
  for (const check::Finding& f : checked.findings) {
    // Two areas of the board that merge are the board's own doing.
    if (f.file != kWritten) continue;
    Check(f.code != "key-merge", [&] { return "no key-merge: " + f.message; });
    // A block the existing file leaves open goes on into the written file,
    // to its first AREA line or its end.
    if (board_left_open && (f.code == "area-in-block" || f.code == "open-at-eof")) continue;
    // Nothing written is a file that gives no area, and is told so.
    if (areas == 0 && f.code == "no-area") continue;
    Check(false, "no finding in the written blocks: " + f.file + ":" + std::to_string(f.line) + ": " + f.message +
                     " [" + f.code + "]");
  }
  return "";
} catch (const Broken& b) {
  return b.what;
}

}  // namespace kelvo::test

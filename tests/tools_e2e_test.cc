// kelvo-check, kelvo-dump and kelvo-import as the host starts them: with standard
// descriptors closed, and on inputs that never end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kelvo::test {
namespace {

class ToolsOnTheHost : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "clean.ctl", Ctl({"Area x", "End Area"}));
    WriteFile(dir / "dirty.ctl", Ctl({"Area x", "End Area", "End Area"}));
    WriteFile(dir / "echoes.na", "HNET_MODELS Model building\nHNET_CRAFTS Crafts\n");
    ASSERT_EQ(CompileInProcess({"clean.ctl", "good"}, dir.path()).status, 0);
    std::string bad = ReadFile(dir / "good.dat");
    bad[0] = 'B';
    WriteFile(dir / "bad.dat", bad);
    WriteFile(dir / "bad.ndx", ReadFile(dir / "good.ndx"));
  }
  // Runs `command` through the shell in the scratch directory.
  RunResult Shell(const std::string& command) { return RunProgram("/bin/sh", {"-c", command}, dir.path()); }

  ScratchDir dir;
  const std::string check = KELVO_CHECK_BINARY;
  const std::string dump = KELVO_DUMP_BINARY;
  const std::string import = KELVO_IMPORT_BINARY;
};

// Every JSON the tools write, read by a real parser (Python's json
// module): text is Unicode, code page 437 as the board shows it, and a
// host's UTF-8 as itself.  The compiler writes no JSON.
TEST_F(ToolsOnTheHost, JsonIsReadByAParserAsTheBoardsText) {
  KELVO_SKIP_ON_WINDOWS("python3 and the shell");
  if (Shell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3";
  // Code page 437 (an umlaut, a box line, a NUL behind a name), Latin-1
  // read as it (with the note), UTF-8 notes about a character the board has
  // no place for, and a file name in UTF-8.
  WriteFile(dir / "gr\xC3\xBC\xC3\x9F.na",
            "CAFE Caf\x82 \xB3\xC4\r\nGRUSS Gr\xFC\xDF"
            "e aus M\xFCnchen\r\n");
  WriteFile(dir / "u.na", "SNOW \xE2\x98\x83 \xC4\x89 Gr\xC3\xBC\xC3\x9F\r\n");
  WriteFile(dir / "board.ctl", Ctl({"Area Gr\x81\xE1"
                                    "e",
                                    "EchoMail /m/g", "MsgInfo Caf\x82 \xB3", "End Area"}));
  ASSERT_EQ(CompileInProcess({"board.ctl", "board"}, dir.path()).status, 0);
  WriteFile(dir / "odd.ctl", Ctl({"Area x\x82", "Bogus \xC4\xC4", "End Area"}));
  // Names that are not UTF-8 (Latin-1 "gr\xFC", "b\xE4d"): their text is
  // code page 437's reading, and their bytes stand beside it as hex.
  WriteFile(dir / "gr\xFC.na", "LATIN1 x\r\n");
  WriteFile(dir / "alt\xE9.ctl", Ctl({"Area OLD", "End Area"}));
  for (const char* suffix : {".dat", ".ndx"}) {
    WriteFile(dir / (std::string("gr\xFC") + suffix), ReadFile(dir / (std::string("board") + suffix)));
    WriteFile(dir / (std::string("b\xE4"
                                 "d") +
                     suffix),
              ReadFile(dir / (std::string("bad") + suffix)));
  }
  // Each string on a line; each "X_hex" member checked to stand beside an
  // "X" and printed with its name.
  const std::string py =
      "import json,sys\n"
      "for name in sys.argv[1:]:\n"
      "    with open(name, encoding='ascii') as f: d = json.load(f)\n"
      "    def walk(v):\n"
      "        if isinstance(v, dict):\n"
      "            for k, x in v.items():\n"
      "                if k.endswith('_hex'):\n"
      "                    assert k[:-4] in v, name + ': ' + k + ' without ' + k[:-4]\n"
      "                    print(k + ': ' + json.dumps(x))\n"
      "                walk(x)\n"
      "        elif isinstance(v, list): [walk(x) for x in v]\n"
      "        elif isinstance(v, str): print(v)\n"
      "    walk(d)\n";
  WriteFile(dir / "walk.py", py);
  const std::vector<std::string> commands = {
      import + " 'gr\xC3\xBC\xC3\x9F.na' --json >1.json",
      import + " u.na --json >2.json",
      dump + " board --json >3.json",
      check + " odd.ctl --json >4.json",
      import + " 'gr\xFC.na' --existing board.ctl --existing 'alt\xE9.ctl' --json >5.json",
      dump + " 'gr\xFC' --json >6.json",
      dump +
          " 'b\xE4"
          "d' --json >7.json",
      dump + " --diff --json good 'gr\xFC' >8.json",
      dump +
          " --diff --json good 'b\xE4"
          "d' >9.json",
      check + " --diff --json odd.ctl >10.json",
  };
  std::string names;
  for (size_t i = 0; i < commands.size(); ++i) {
    const RunResult r = Shell(commands[i]);
    EXPECT_LE(r.status, 2) << commands[i] << "\n" << r.err;
    EXPECT_GT(ReadFile(dir / (std::to_string(i + 1) + ".json")).size(), 2u) << commands[i] << "\n" << r.err;
    names += " " + std::to_string(i + 1) + ".json";
  }
  const RunResult r = Shell("python3 walk.py" + names);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* text : {"Caf\xC3\xA9 \xE2\x94\x82\xE2\x94\x80",  // Café │─
                           "Gr\xE2\x81\xBF\xE2\x96\x80"
                           "e aus M\xE2\x81\xBFnchen",  // Grⁿ▀e aus Mⁿnchen
                           "gr\xC3\xBC\xC3\x9F.na",     // the file name: grüß.na
                           "give --charset latin1",
                           "SNOW: the description's '\xC4\x89' (U+0109) has no place in code page 437",  // ĉ
                           "? ? Gr\xC3\xBC\xC3\x9F",  // the UTF-8 list, through code page 437
                           "GR\xC3\xBC\xC3\x9F"
                           "E",  // the board's area name, GRüßE
                           "Caf\xC3\xA9 \xE2\x94\x82",
                           // The names that are not UTF-8: grⁿ and bΣd, and their bytes.
                           "gr\xE2\x81\xBF.na", "file_hex: \"67 72 FC 2E 6E 61\"", "base_hex: \"67 72 FC\"",
                           "file_hex: \"67 72 FC 2E 64 61 74\"", "file_hex: \"67 72 FC 2E 6E 64 78\"",
                           "dat_hex: \"67 72 FC 2E 64 61 74\"", "ndx_hex: \"67 72 FC 2E 6E 64 78\"",
                           "b\xCE\xA3"
                           "d.dat",
                           "file_hex: \"62 E4 64 2E 64 61 74\"", "files_hex: [null, \"61 6C 74 E9 2E 63 74 6C\"]"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // A name in UTF-8 gives its bytes in its text: no hex beside it.
  EXPECT_EQ(ReadFile(dir / "1.json").find("_hex"), std::string::npos);
}

// kelvo-dump's table on a terminal (a pseudo-terminal that Python's pty
// module opens): code page 437's characters where the locale that decides
// (LC_ALL, LC_CTYPE, LANG, the first set) is UTF-8, '?' where it is not, with
// --ascii, and into a pipe.
TEST_F(ToolsOnTheHost, DumpTableOnAUtf8Terminal) {
  KELVO_SKIP_ON_WINDOWS("python3's pty and the shell");
  if (Shell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3";
  WriteFile(dir / "board.ctl", Ctl({"Area Gr\x81\xE1"
                                    "e",
                                    "Local /m/g", "End Area"}));
  ASSERT_EQ(CompileInProcess({"board.ctl", "board"}, dir.path()).status, 0);
  // Runs the program on a new pseudo-terminal and prints what it showed.
  WriteFile(dir / "onterm.py",
            "import os, pty, sys\n"
            "pid, fd = pty.fork()\n"
            "if pid == 0:\n"
            "    os.execv(sys.argv[1], sys.argv[1:])\n"
            "out = b''\n"
            "while True:\n"
            "    try: b = os.read(fd, 65536)\n"
            "    except OSError: break\n"
            "    if not b: break\n"
            "    out += b\n"
            "_, status = os.waitpid(pid, 0)\n"
            "sys.stdout.buffer.write(out.replace(b'\\r\\n', b'\\n'))\n"
            "sys.exit(os.waitstatus_to_exitcode(status))\n");
  const std::string shown =
      "  0 GR\xC3\xBC\xC3\x9F"
      "E      GR\xC3\xBC\xC3\x9F"
      "E         *.MSG  HIDDEN/- 0/0   -     /m/g\n";
  const std::string marked = "  0 GR??E      GR??E         *.MSG  HIDDEN/- 0/0   -     /m/g\n";
  // Python itself sets LC_CTYPE to a UTF-8 locale for the programs it
  // starts where the locale is C or unknown, unless told not to.
  const std::string clean = "env -u LC_ALL -u LC_CTYPE -u LANG PYTHONCOERCECLOCALE=0 ";
  const std::string on_term = " python3 onterm.py " + dump;
  struct Case {
    std::string command;
    const std::string& row;
  };
  const Case cases[] = {
      {clean + "LANG=en_US.UTF-8" + on_term + " board", shown},
      {clean + "LC_CTYPE=C.utf8 LANG=C" + on_term + " board", shown},
      {clean + "LC_ALL=C LANG=en_US.UTF-8" + on_term + " board", marked},
      {clean + "LANG=de_DE.ISO-8859-1" + on_term + " board", marked},
      {clean + on_term + " board", marked},
      {clean + "LANG=en_US.UTF-8" + on_term + " --ascii board", marked},
      {clean + "LANG=en_US.UTF-8 " + dump + " board", marked},  // a pipe
  };
  for (const Case& c : cases) {
    const RunResult r = Shell(c.command);
    EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
    EXPECT_NE(r.out.find("\n" + c.row), std::string::npos) << c.command << "\n" << r.out;
  }
}

// Started with descriptors 0, 1 and 2 closed, as schedulers do, each tool
// finishes with the status its findings give: its output goes nowhere, and
// no file it opens takes a standard number.
TEST_F(ToolsOnTheHost, ClosedStandardStreams) {
  struct Case {
    std::string command;
    int status;
  };
  const std::vector<Case> cases = {
      {check + " clean.ctl", 0},
      {check + " --json dirty.ctl", 1},
      {check + " clean.ctl missing.ctl", 2},
      {dump + " --check good", 0},
      {dump + " --ctl good", 0},
      {dump + " --json bad", 1},
      {dump + " missing", 2},
      {import + " -o made.ctl echoes.na", 0},
      {import + " missing.na", 2},
  };
  for (const Case& c : cases) {
    for (const char* closing : {" <&- >&- 2>&-", " >&-", " <&- 2>&-"}) {
      ::unlink((dir / "made.ctl").c_str());
      const RunResult r = Shell("exec " + c.command + closing);
      EXPECT_EQ(r.status, c.status) << c.command << closing;
    }
  }
}

// An input that never ends (a link to /dev/zero) is read only as far as
// each tool's limit: 10000 records or entries for a pair file, 1 GiB in all
// for kelvo-check.  Each then stops with status 2 and says why.
TEST_F(ToolsOnTheHost, EndlessInput) {
  for (const char* name : {"zero.ctl", "zero.dat", "zero.ndx", "half.dat"}) {
    ASSERT_EQ(::symlink("/dev/zero", (dir / name).c_str()), 0) << name;
  }
  WriteFile(dir / "half.ndx", ReadFile(dir / "good.ndx"));
  struct Case {
    std::string command;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dump + " --check zero",
       "kelvo-dump: cannot read 'zero.dat': it is longer than 10000 records (11200000 bytes), the most a pair "
       "holds\n"},
      {dump + " --ndx zero",
       "kelvo-dump: cannot read 'zero.ndx': it is longer than 10000 entries (140000 bytes), the most a pair "
       "holds\n"},
      {dump + " --json half",
       "kelvo-dump: cannot read 'half.dat': it is longer than 10000 records (11200000 bytes), the most a pair "
       "holds\n"},
      {check + " clean.ctl zero.ctl",
       "zero.ctl: error: cannot read further: a check holds at most 1 GiB in all, of control text and findings, "
       "and stops here [cannot-read]\n"},
  };
  for (const Case& c : cases) {
    // A tool that reads on without end is stopped by the timeout (124).
    const RunResult r = Shell("timeout 300 " + c.command);
    EXPECT_EQ(r.status, 2) << c.command;
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.command << "\n" << r.err << r.out;
  }
}

// The four programs read their command lines alike: options before "--",
// file names after it ("-" alone is a file name anywhere), and a usage
// error as one line and a pointer to the help.  A program whose standard
// output cannot be written says so in one line and fails, its help and its
// option list included.
TEST_F(ToolsOnTheHost, OneCommandLineShape) {
  const std::string kelvo = KELVO_BINARY;
  WriteFile(dir / "-", ReadFile(dir / "clean.ctl"));
  WriteFile(dir / "--json", ReadFile(dir / "echoes.na"));
  WriteFile(dir / "-.dat", ReadFile(dir / "good.dat"));
  WriteFile(dir / "-.ndx", ReadFile(dir / "good.ndx"));
  struct Case {
    std::string command;
    int status;
    std::string err;    // the whole of standard error
    bool last = false;  // or only its end, after the compile's own lines
  };
  const std::vector<Case> cases = {
      {check + " -- -", 0, ""},
      {check + " - --werror", 0, ""},
      {dump + " --check -- -", 0, ""},
      {dump + " -- --check", 2, "kelvo-dump: cannot open '--check.dat': No such file or directory\n"},
      {import + " -o made.ctl -- --json", 0, ""},
      {kelvo + " --hlep", 1,
       "kelvo: unknown option '--hlep'; did you mean '--help'? (a file of that name goes after \"--\")\n"
       "Try 'kelvo --help'.\n"},
      {check + " --hlep", 2,
       "kelvo-check: unknown option '--hlep'; did you mean '--help'?\nTry 'kelvo-check --help'.\n"},
      {dump + " --hlep", 2, "kelvo-dump: unknown option '--hlep'; did you mean '--help'?\nTry 'kelvo-dump --help'.\n"},
      {import + " --hlep", 2,
       "kelvo-import: unknown option '--hlep'; did you mean '--help'?\nTry 'kelvo-import --help'.\n"},
      // A lost standard output is a failure, told in one line by all four:
      // kelvo's with the CR LF of its console lines, its status the code
      // of a disk write error.
      {kelvo + " --help >/dev/full", 101, "kelvo: cannot write to standard output\r\n"},
      {kelvo + " --list-options >/dev/full", 101, "kelvo: cannot write to standard output\r\n"},
      {kelvo + " --dry-run clean.ctl new >/dev/full", 101,
       "Processed 1 areas\r\nkelvo: cannot write to standard output\r\n", true},
      {kelvo + " clean.ctl new >/dev/full", 0, "Processed 1 areas\r\n", true},
      {check + " clean.ctl >/dev/full", 2, "kelvo-check: cannot write to standard output\n"},
      {check + " --list-options >/dev/full", 2, "kelvo-check: cannot write to standard output\n"},
      {check + " --help >/dev/full", 2, "kelvo-check: cannot write to standard output\n"},
      {dump + " good >/dev/full", 2, "kelvo-dump: cannot write to standard output\n"},
      {dump + " --version >/dev/full", 2, "kelvo-dump: cannot write to standard output\n"},
      {import + " echoes.na >/dev/full", 2, "kelvo-import: cannot write to standard output\n"},
      {import + " --help >/dev/full", 2, "kelvo-import: cannot write to standard output\n"},
      {import + " --list-options >/dev/full", 2, "kelvo-import: cannot write to standard output\n"},
      {dump + " --list-options >/dev/full", 2, "kelvo-dump: cannot write to standard output\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Shell(c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    if (c.last) {
      EXPECT_TRUE(r.err.ends_with(c.err)) << c.command << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.command;
    }
  }
  EXPECT_NE(ReadFile(dir / "made.ctl").find("\r\nAREA HNET_MODELS\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvo::test

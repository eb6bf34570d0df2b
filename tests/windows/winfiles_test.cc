// The Windows host: its file functions, console, break handling and names,
// tried on the host itself (under Wine on the build machine).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "compiler/leftover.h"
#include "runtime/host.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "runtime/winfiles.h"
#include "runtime/winhost.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

const char* kCtl =
    "AREA ONE\r\nMSGPATH C:\\MSG\\ONE\r\nMSGACCESS Normal\r\nEND AREA\r\n"
    "AREA TWO\r\nMSGPATH C:\\MSG\\TWO\r\nMSGACCESS Sysop\r\nEND AREA\r\n";
const char* kOtherCtl = "AREA THREE\r\nMSGPATH C:\\MSG\\THREE\r\nEND AREA\r\n";

// A fresh directory of the test's own, removed after.
class WinHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("kelvo_win_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) SetFileAttributesW(entry.path().c_str(), 0);
    fs::remove_all(dir_);
  }

  struct Result {
    DWORD status = 0;
    std::string out, err;
  };

  // Runs kelvo.exe, which lies beside this program, in `cwd` with the
  // command-line words `args` (UTF-16, as the host hands them on).
  Result Kelvo(const std::wstring& args, const fs::path& cwd) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path exe = fs::path(self).parent_path() / L"kelvo.exe";
    const fs::path out = dir_ / L"stdout.txt", err = dir_ / L"stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE o = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE e = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = o;
    si.hStdError = e;
    std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
    PROCESS_INFORMATION pi{};
    Result r;
    const std::wstring where = cwd.wstring();
    // Once in many runs under Wine the start itself failed before kelvo.exe
    // ran a line of its own: a second try tells a host's hiccup from a
    // start that cannot work, and a second failure is told with its error.
    auto start = [&] {
      return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &si, &pi);
    };
    std::string not_started;
    BOOL started = start();
    if (!started) {
      not_started = "kelvo.exe not started (error " + std::to_string(GetLastError()) + "), tried again\n";
      Sleep(200);
      started = start();
    }
    if (started) {
      WaitForSingleObject(pi.hProcess, 120000);
      GetExitCodeProcess(pi.hProcess, &r.status);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    } else {
      r.status = 0xFFFF;
      not_started += "kelvo.exe not started: error " + std::to_string(GetLastError()) + "\n";
    }
    CloseHandle(o);
    CloseHandle(e);
    r.out = ReadAll(out);
    r.err = not_started + ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The names in `dir` other than the control files and the pair.
  std::vector<std::string> Strays(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".ctl" || entry.is_directory()) continue;
      if (name == "area.dat" || name == "area.ndx") continue;
      names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST(WinErrors, HostErrorsGiveTheRunTimeCodesOfTheirPosixCounterparts) {
  struct Case {
    DWORD error;
    FileOp op;
    int code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, FileOp::kOpen, kFileNotFound},
      {ERROR_PATH_NOT_FOUND, FileOp::kOpen, kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, FileOp::kOpen, kTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, FileOp::kCreate, kAccessDenied},
      {ERROR_SHARING_VIOLATION, FileOp::kRename, kAccessDenied},
      {ERROR_INVALID_HANDLE, FileOp::kRead, kInvalidHandle},
      {ERROR_DISK_FULL, FileOp::kWrite, kDiskWriteError},
      {ERROR_HANDLE_DISK_FULL, FileOp::kWrite, kDiskWriteError},
      {ERROR_FILE_EXISTS, FileOp::kCreate, kAccessDenied},
      {ERROR_READ_FAULT, FileOp::kRead, kDeviceErrorBase + int{kReadFault}},
      {ERROR_WRITE_FAULT, FileOp::kWrite, kDeviceErrorBase + int{kWriteFault}},
      {ERROR_NEGATIVE_SEEK, FileOp::kSeek, kDeviceErrorBase + int{kSeekError}},
      {ERROR_NOT_READY, FileOp::kRead, kDeviceErrorBase + int{kDriveNotReady}},
      {ERROR_NOT_READY, FileOp::kOpen, kDeviceErrorBase + int{kDriveNotReady}},
      {ERROR_DEV_NOT_EXIST, FileOp::kOpen, kDeviceErrorBase + int{kUnknownUnit}},
      {ERROR_GEN_FAILURE, FileOp::kClose, kDeviceErrorBase + int{kGeneralFailure}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostErrorCode(ErrnoFor(c.error), c.op), c.code) << "Windows error " << c.error;
  }
  EXPECT_EQ(WinFiles().ErrorText(ErrnoFor(ERROR_NOT_READY)), "Drive not ready");
}

TEST_F(WinHost, ADirectoryInAFilesPlaceIsRefusedAsOnPosixHosts) {
  fs::create_directory(dir_ / "area.dat");
  WinFiles files;
  EXPECT_EQ(files.Open((dir_ / "area.dat").string(), OpenMode::kRead), -EISDIR);
  EXPECT_EQ(files.Open((dir_ / "area.dat").string(), OpenMode::kCreate), -EISDIR);
  EXPECT_EQ(files.Open((dir_ / "none" / "x").string(), OpenMode::kRead), -ENOTDIR);
  EXPECT_EQ(HostErrorCode(ENOTDIR, FileOp::kOpen), kPathNotFound);
  EXPECT_EQ(files.Open((dir_ / "none").string(), OpenMode::kRead), -ENOENT);
  // Nor does a file replace a directory: the new name is refused the same.
  WriteAll(dir_ / "new.dat", "x");
  EXPECT_EQ(files.Rename((dir_ / "new.dat").string(), (dir_ / "area.dat").string()), -EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "area.dat"));
  EXPECT_EQ(ReadAll(dir_ / "new.dat"), "x");
}

TEST_F(WinHost, AFileSystemIsSyncedThroughAHandleOpenedToRead) {
  // A directory that cannot be opened has its file system synced through
  // a new file there, opened to be read.
  WriteAll(dir_ / "area.dat", "x");
  WinFiles files;
  const int h = files.Open((dir_ / "area.dat").string(), OpenMode::kRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.SyncFileSystem(h), 0);
  files.Close(h);
  EXPECT_EQ(files.SyncFileSystem(h), -EBADF);
}

// A pair written in place is cut to its new size: shorter, or longer with
// zeros, and the position stays where it stood.
TEST_F(WinHost, AFileIsCutToSizeAndKeepsItsPosition) {
  const std::string path = (dir_ / "area.dat").string();
  WriteAll(path, "0123456789");
  WinFiles files;
  const int h = files.Open(path, OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_EQ(files.Write(h, "abc", 3), 3);
  EXPECT_EQ(files.Truncate(h, 4), 0);
  EXPECT_EQ(files.Size(h), 4);
  ASSERT_EQ(files.Write(h, "d", 1), 1);  // at 3, where the position stood
  EXPECT_EQ(files.Truncate(h, 6), 0);
  EXPECT_EQ(files.Close(h), 0);
  EXPECT_EQ(ReadAll(path), std::string("abcd\0\0", 6));
  EXPECT_EQ(files.Truncate(h, 0), -EBADF);
}

TEST_F(WinHost, StandardStreamsPassLineEndsUnchanged) {
  const fs::path file = dir_ / "console.txt";
  const int saved = _dup(1);
  const int text = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0666);
  ASSERT_GE(text, 0);
  _dup2(text, 1);
  _close(text);
  // The C library's text mode would write this line's end as CR CR LF.
  OpenStandardStreams();
  FdSink(1).Put("Processed 2 areas\r\n");
  _dup2(saved, 1);
  _close(saved);
  EXPECT_EQ(ReadAll(file), "Processed 2 areas\r\n");
}

TEST_F(WinHost, TheConsoleHandlerSetsTheBreakFlagAndEndsAWaitingRead) {
  // The handler stays in place for the rest of the run: the flag outlives it.
  static volatile std::sig_atomic_t flag = 0;
  flag = 0;  // a case run again finds the last run's break in it
  WatchForBreak(flag);
  EXPECT_FALSE(HandleConsoleEvent(CTRL_LOGOFF_EVENT));
  EXPECT_EQ(flag, 0);
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    flag = 0;
    EXPECT_TRUE(HandleConsoleEvent(event));
    EXPECT_EQ(flag, 1) << "event " << event;
  }
  // A read that waits on a pipe nobody writes comes back when the break does.
  flag = 0;
  WinFiles files(&flag);
  const std::wstring named = L"\\\\.\\pipe\\kelvo_win_test_" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(named.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const int h = files.Open(Utf8(named), OpenMode::kRead);
  ASSERT_GE(h, 0);
  const auto start = std::chrono::steady_clock::now();
  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    HandleConsoleEvent(CTRL_C_EVENT);
  });
  char byte;
  const long got = files.Read(h, &byte, 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  breaker.join();
  EXPECT_EQ(got, -EINTR);
  EXPECT_LT(waited, std::chrono::seconds(5));
  files.Close(h);
  CloseHandle(server);
}

TEST_F(WinHost, ACompileReplacesThePairAndKeepsItsAttributes) {
  WriteAll(dir_ / "one.ctl", kCtl);
  WriteAll(dir_ / "two.ctl", kOtherCtl);
  ASSERT_EQ(Kelvo(L"one.ctl area", dir_).status, 0u);
  const std::string first = ReadAll(dir_ / "area.dat");
  ASSERT_EQ(first.size(), 2u * 1120);
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW((dir_ / "area.dat").c_str(), kept));
  const Result r = Kelvo(L"one.ctl two.ctl area", dir_);
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(ReadAll(dir_ / "area.dat").size(), 3u * 1120);
  EXPECT_EQ(ReadAll(dir_ / "area.ndx").size(), 3u * 14);
  EXPECT_EQ(GetFileAttributesW((dir_ / "area.dat").c_str()) & kept, kept);
  EXPECT_EQ(GetFileAttributesW((dir_ / "area.ndx").c_str()) & kept, 0u);
  // Console lines end in CR LF once, whatever the streams were.
  EXPECT_EQ(r.err.find("\r\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("Processed 3 areas\r\n"), std::string::npos) << r.err;
  EXPECT_EQ(Strays(dir_), std::vector<std::string>{});
}

TEST_F(WinHost, AFileTheBoardHoldsOpenFailsTheRunAndKeepsTheOldPair) {
  WriteAll(dir_ / "one.ctl", kCtl);
  WriteAll(dir_ / "two.ctl", kOtherCtl);
  ASSERT_EQ(Kelvo(L"one.ctl area", dir_).status, 0u);
  const std::string dat = ReadAll(dir_ / "area.dat"), ndx = ReadAll(dir_ / "area.ndx");
  // The board reads the file and lets nobody rename or delete it, or lets
  // others do anything, deleting it too: the file open is no place for a
  // rename either way.
  for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    for (const char* held : {"area.dat", "area.ndx"}) {
      SCOPED_TRACE(std::string(held) + ", shared " + std::to_string(share));
      HANDLE board = CreateFileW((dir_ / held).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(board, INVALID_HANDLE_VALUE);
      const Result r = Kelvo(L"one.ctl two.ctl area", dir_);
      CloseHandle(board);
      EXPECT_EQ(r.status, 5u) << r.err;
      EXPECT_NE(r.out.find("Runtime error 005 at "), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("the board may hold it open"), std::string::npos) << r.err;
      EXPECT_EQ(ReadAll(dir_ / "area.dat"), dat);
      EXPECT_EQ(ReadAll(dir_ / "area.ndx"), ndx);
      EXPECT_EQ(Strays(dir_), std::vector<std::string>{});
    }
  }
}

TEST_F(WinHost, AMissingStandardStreamIsOpenedOnNul) {
  const int saved = _dup(2);
  _close(2);
  ASSERT_EQ(_get_osfhandle(2), -1);
  OpenStandardStreams();
  const intptr_t now = _get_osfhandle(2);
  FdSink sink(2);
  sink.Put("kelvo: into NUL\r\n");
  _dup2(saved, 2);
  _close(saved);
  EXPECT_NE(now, -1);
  EXPECT_NE(now, -2);
  EXPECT_FALSE(sink.failed());
}

TEST_F(WinHost, NamesWithLettersBeyondAsciiReachTheHostWhole) {
  const fs::path sub = dir_ / L"Z\u00fcrich";
  fs::create_directories(sub);
  WriteAll(sub / L"\u00c1rea \u00fcn\u00ef.ctl", kCtl);
  WriteAll(dir_ / "one.ctl", kCtl);
  const Result r = Kelvo(L"\"Z\u00fcrich\\\u00c1rea \u00fcn\u00ef.ctl\" Z\u00fcrich\\\u00c4rea", dir_);
  EXPECT_EQ(r.status, 0u) << r.err;
  ASSERT_EQ(Kelvo(L"one.ctl area", dir_).status, 0u);
  EXPECT_EQ(ReadAll(sub / L"\u00c4rea.dat"), ReadAll(dir_ / "area.dat"));
  EXPECT_EQ(ReadAll(sub / L"\u00c4rea.ndx"), ReadAll(dir_ / "area.ndx"));
  // The console names the file as it was given, in UTF-8.
  EXPECT_NE(r.err.find("reading Z\xc3\xbcrich\\\xc3\x81rea \xc3\xbcn\xc3\xaf.ctl"), std::string::npos) << r.err;
}

TEST_F(WinHost, DrivePathsAndBackslashesLeadToTheSameDirectory) {
  const fs::path sub = dir_ / "boards";
  fs::create_directories(sub);
  WriteAll(dir_ / "one.ctl", kCtl);
  const std::wstring ctl = (dir_ / "one.ctl").wstring();
  ASSERT_EQ(Kelvo(L"one.ctl area", dir_).status, 0u);
  const std::string dat = ReadAll(dir_ / "area.dat");
  // An absolute name with its drive, a relative one with backslashes, and a
  // drive-relative one, taken in that drive's current directory; each run
  // twice, so that the second replaces a pair.
  const std::wstring drive = dir_.wstring().substr(0, 2);
  const std::pair<std::wstring, fs::path> outputs[] = {
      {(sub / "abs").wstring(), sub / "abs"},
      {L"boards\\rel.dat", sub / "rel"},
      {drive + L"driverel", dir_ / "driverel"},
  };
  for (const auto& [word, base] : outputs) {
    for (int run = 0; run < 2; ++run) {
      const Result r = Kelvo(L"\"" + ctl + L"\" " + word, dir_);
      EXPECT_EQ(r.status, 0u) << base << r.err;
      EXPECT_EQ(ReadAll(fs::path(base) += ".dat"), dat) << base;
    }
  }
  // No temporary output, second name or lock file stays behind.
  for (const fs::path& where : {dir_, sub}) {
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      EXPECT_NE(name, kLockFileName);
    }
  }
}

TEST(WinPaths, SplitPathKnowsDrivesAndBothSeparators) {
  struct Case {
    std::string outname, dir, stem;
  } cases[] = {
      {"area", ".", "area"},
      {"C:area", "C:", "area"},
      {"C:\\area", "C:\\", "area"},
      {"C:/area", "C:/", "area"},
      {"boards\\area", "boards", "area"},
      {"D:\\max\\boards/area", "D:\\max\\boards", "area"},
      {"\\\\server\\share\\area", "\\\\server\\share", "area"},
      {"\\area", "\\", "area"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPath(c.outname), std::make_pair(c.dir, c.stem)) << c.outname;
    EXPECT_EQ(JoinPath(c.dir, c.stem), c.outname == "D:\\max\\boards/area" ? "D:\\max\\boards\\area" : c.outname);
  }
  for (const char* path : {"\\area", "/area", "C:\\area", "C:area", "\\\\server\\share"})
    EXPECT_TRUE(IsAbsolute(path)) << path;
  for (const char* path : {"area", "boards\\area", "1:area", ""}) EXPECT_FALSE(IsAbsolute(path)) << path;
}

TEST_F(WinHost, TheWorkFileNoticeGivesACommandCmdTakes) {
  WriteAll(dir_ / "one.ctl", kCtl);
  const Result r = Kelvo(L"one.ctl missing.ctl area", dir_);
  EXPECT_EQ(r.status, 103u) << r.err;
  const std::string work = "temp$$$.$$$";
  ASSERT_TRUE(fs::exists(dir_ / work));
  const size_t at = r.err.find("left as '");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string path = r.err.substr(at + 9, r.err.find('\'', at + 9) - at - 9);
  const std::string command = "del \"" + path + "\"";
  EXPECT_NE(r.err.find("left as '" + path + "'; to remove it from a shell: " + command + "\r\n"), std::string::npos)
      << r.err;
  // cmd.exe, run from elsewhere, removes the work file and nothing else.
  std::wstring line = L"cmd.exe /c " + Wide(command);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring elsewhere = fs::temp_directory_path().wstring();
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, elsewhere.c_str(), &si, &pi));
  WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_FALSE(fs::exists(dir_ / work));
  EXPECT_TRUE(fs::exists(dir_ / "one.ctl"));
}

// cmd.exe puts a variable's value for "%name%" inside quotes too: a name
// with a '%' is given to PowerShell, in its quotes, which take "$" and "%"
// as they stand and a quote doubled.
TEST(WinRemoveCommand, ANameCmdWouldExpandGoesToPowerShell) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\bbs\\temp$$$.$$$", "del \"C:\\bbs\\temp$$$.$$$\""},
      {"C:\\a & b (1)\\temp$$$.$$$", "del \"C:\\a & b (1)\\temp$$$.$$$\""},
      {"C:\\50%PATH%\\temp$$$.$$$",
       "Remove-Item -LiteralPath 'C:\\50%PATH%\\temp$$$.$$$' in PowerShell (not in cmd.exe, which takes a name's '%' "
       "for a variable's)"},
      {"C:\\it's 100%\\x",
       "Remove-Item -LiteralPath 'C:\\it''s 100%\\x' in PowerShell (not in cmd.exe, which takes a name's '%' for a "
       "variable's)"},
      {"C:\\\xE2\x80\x98q\xE2\x80\x99%\\x",
       "Remove-Item -LiteralPath 'C:\\\xE2\x80\x98\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x99%\\x' in PowerShell (not in "
       "cmd.exe, "
       "which takes a name's '%' for a variable's)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveCommand(c.path), c.want) << c.path;
}

TEST_F(WinHost, TheLockFileIsHeldByOneRunAtATime) {
  WinFiles a, b;
  const int da = a.OpenDir(dir_.string()), db = b.OpenDir(dir_.string());
  ASSERT_GE(da, 0);
  ASSERT_GE(db, 0);
  ASSERT_EQ(a.LockDir(da, nullptr), 0);
  // The second waits until the first lets go.
  volatile std::sig_atomic_t stop = 0;
  WinFiles c(&stop);
  const int dc = c.OpenDir(dir_.string());
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop = 1;
  });
  EXPECT_EQ(c.LockDir(dc, nullptr), -EINTR);
  stopper.join();
  a.Close(da);
  EXPECT_EQ(b.LockDir(db, nullptr), 0);
  b.Close(db);
  c.Close(dc);
  EXPECT_FALSE(fs::exists(dir_ / kLockFileName));
}

}  // namespace
}  // namespace kelvo

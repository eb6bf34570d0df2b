/*
 * Gives the tests their surroundings: scratch directories, whole-file reads and writes, held
 * locks, child processes with captured output, and a compile inside the test process. RunProgram,
 * in a Windows and a POSIX form, is the base: RunKelvoBinary and RunKelvoTraced build a command
 * line and pass it there, and CompiledPair goes through RunKelvoBinary and keeps the result.
 * CompileInProcess starts no child; it calls RunKelvo with string sinks while InDir has the
 * process's working directory moved. A child whose directory, limits, user or program cannot be
 * set up shows as status 126 or 127, not as an exception.
 */
#include "test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "compiler/driver.h"
#include "runtime/host.h"

namespace kelvo::test {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows has no mkdtemp: a random name is tried until one is new, which
// create_directory tells as mkdtemp would.
ScratchDir::ScratchDir() {
  static std::mt19937_64 random{std::random_device{}()};
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path dir = fs::temp_directory_path() / ("kelvo-test-" + std::to_string(random() % 1000000000));
    // False without an exception means the name already exists, so the loop draws another; other
    // failures throw from here.
    if (fs::create_directory(dir)) {
      path_ = dir.string();
      return;
    }
  }
  throw std::runtime_error("no new scratch directory");
}
#else
ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "kelvo-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer. The directory gets mode 0700, which ReachableProgram has to widen.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets a test compare the list with a fixed
  // one.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, since writing to a stream that did not open leaves it failed.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file inserts no characters and so sets the fail bit of `s`, which is not checked: the
  // result is then the empty string.
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling symbolic link counts as existing. A path
  // that cannot be examined counts as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

#ifndef _WIN32
// LOCK_EX without LOCK_NB waits until any other holder lets go. The lock belongs to the open file
// description, so O_CLOEXEC matters: a program started meanwhile would otherwise inherit the
// descriptor and keep the lock held after Release.
HeldLock::HeldLock(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir);
}
void HeldLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  // The reset makes a second call harmless, as when the destructor follows an explicit Release.
  fd_ = -1;
}
#else
HeldLock::HeldLock(const std::string& /*dir*/) {}
void HeldLock::Release() {}
#endif

#ifndef _WIN32
// The file must exist already, as the open does not create it. flock needs no write access, so a
// read-only descriptor is enough for the exclusive lock.
HeldFile::HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot hold " + path);
}
HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}
#else
HeldFile::HeldFile(const std::string& /*path*/) {}
HeldFile::~HeldFile() = default;
#endif

std::string CaseLabel(const std::string& text) {
  std::string out;
  // The cut and the test go by bytes, so a two-byte UTF-8 letter becomes two underscores. "A=1"
  // gives "[A_1]".
  for (char c : text.substr(0, 48)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view(" .,/*$+-").find(c) != std::string_view::npos;
    out += plain ? c : '_';
  }
  return "[" + out + "]";
}

std::string Ctl(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
  // A length of zero makes MultiByteToWideChar fail, so the empty string is answered before it.
  // Below, the first call only measures and the second fills; with an explicit length no
  // terminating NUL is counted.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One word of a command line as the C run-time's start-up splits it again:
// quoted when it holds a blank or a quote or is empty, backslashes doubled
// only where a quote follows them.
std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote, n
    // of them become 2n + 1, the last escaping the quote: one backslash and a quote come out as
    // three backslashes and a quote. Before anything else they stay n.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows these, so they are doubled; a word ending in one backslash would
  // otherwise escape that quote and run on into the next word.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

void ReadAll(HANDLE pipe, std::string& sink, const std::function<void()>& on_more) {
  char buf[65536];
  DWORD n = 0;
  // The read fails once every write end of the pipe is closed, which is the normal end of the
  // loop.
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    sink.append(buf, n);
    if (on_more) on_more();
  }
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptions& options) {
  if (options.file_size_limit >= 0 || options.umask >= 0 || options.uid >= 0) {
    throw std::runtime_error("a file-size limit, a mask or a user is a POSIX host's");
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) || !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The parent's ends must not reach the child, or the pipes never end.
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  // The program is also the first word of the line, which the child sees as argv[0].
  // CreateProcessW may write into the line, hence the modifiable buffer passed below.
  std::wstring line = QuotedWord(Wide(program));
  for (const auto& a : args) line += L" " + QuotedWord(Wide(a));
  PROCESS_INFORMATION pi{};
  const std::wstring wide_cwd = Wide(cwd);
  // Under Wine, on a busy machine, a start now and then fails before the
  // program runs at all (CreateProcess returns FALSE; the program has said
  // nothing), where the same start a moment later succeeds.  A few tries keep
  // that host's hiccup out of the cases; a start that keeps failing says why.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    // The waits before the four retries are 50, 100, 150 and 200 ms, half a second at most.
    if (attempt > 0) ::Sleep(50 * attempt);
    started = ::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               wide_cwd.empty() ? nullptr : wide_cwd.c_str(), &si, &pi);
    if (!started) start_error = ::GetLastError();
  }
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  ::CloseHandle(nul);
  RunResult r;
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    // The same status the POSIX form gives when execv fails.
    r.status = 127;
    r.err = "CreateProcess failed five times, the last with error " + std::to_string(start_error) + "\n";
    return r;
  }
  const auto pid = static_cast<pid_t>(pi.dwProcessId);
  // Both pipes are drained at once: a child blocked on a full pipe that nobody reads would never
  // finish. Standard error is read on the calling thread, so on_stderr runs there.
  std::thread out_reader(ReadAll, out_read, std::ref(r.out), std::function<void()>{});
  ReadAll(err_read, r.err, [&] {
    if (options.on_stderr) options.on_stderr(pid, r.err);
  });
  out_reader.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  r.status = static_cast<int>(code);
  return r;
}
#else
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptions& options) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::close(out[0]);
    ::close(err[0]);
    // 126 stands for failed setup and 127 for a failed exec. _exit leaves without running the exit
    // handlers or flushing the stdio buffers copied from the parent.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (options.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // The ignored signal stays ignored across execv, so the setting above reaches the program
      // itself.
      const rlimit lim{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    if (options.uid >= 0) {
      // The order matters: groups and group id go first, because after setuid to an ordinary user
      // the process may no longer change them.
      if (::setgroups(options.groups.size(), options.groups.data()) != 0) ::_exit(126);
      if (::setgid(static_cast<gid_t>(options.gid)) != 0) ::_exit(126);
      if (::setuid(static_cast<uid_t>(options.uid)) != 0) ::_exit(126);
    }
    // The exec comes after chdir, so a relative program path is looked up from `cwd`.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  RunResult r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  char buf[65536];
  // Runs until both pipes have ended. The parent's write ends are closed above, as otherwise the
  // end would never come.
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll reports a hang-up even though only POLLIN was asked for, so the read below then
      // returns 0 and closes that side. A descriptor set to -1 is skipped by poll.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        // Nothing is read while the callback runs, so one that waits for the child can stall it on
        // a full pipe.
        if (i == 1 && options.on_stderr) options.on_stderr(pid, r.err);
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}
#endif

#ifdef _WIN32
std::string ReachableProgram(const std::string& program) { return program; }
#else
std::string ReachableProgram(const std::string& program) {
  static const ScratchDir dir;
  static const bool opened = ::chmod(dir.path().c_str(), 0755) == 0;
  if (!opened) throw std::runtime_error("cannot open " + dir.path() + " to all");
  static std::map<std::string, std::string> copies;
  static std::mutex guard;
  // Held through the copying, so a second caller waits for a finished copy instead of getting a
  // half-written one.
  const std::lock_guard<std::mutex> lock(guard);
  if (const auto it = copies.find(program); it != copies.end()) return it->second;
  // The count in front keeps programs of the same file name apart: the first becomes "0-name", the
  // next "1-name".
  const std::string copy = dir / (std::to_string(copies.size()) + "-" + fs::path(program).filename().string());
  fs::copy_file(program, copy);
  if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + copy + " to all");
  return copies[program] = copy;
}
#endif

RunResult RunKelvoBinary(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options) {
  return RunProgram(options.uid >= 0 ? ReachableProgram(KELVO_BINARY) : KELVO_BINARY, args, cwd, options);
}

RunResult RunKelvoTraced(const std::vector<std::string>& trace_args, const std::vector<std::string>& args,
                         const std::string& cwd, const RunOptions& options) {
  // strace takes its own options first, then the program, then the program's arguments, so the
  // order of these insertions must stay. -E sets the variable for the traced program.
  std::vector<std::string> words = {"-f", "-E", "ASAN_OPTIONS=detect_leaks=0"};
  words.insert(words.end(), trace_args.begin(), trace_args.end());
  words.push_back(options.uid >= 0 ? ReachableProgram(KELVO_BINARY) : KELVO_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/strace", words, cwd, options);
}

std::vector<std::string> KelvoLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    // A last line without a newline still counts; `at` then moves past the size and ends the loop.
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with("kelvo: ")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

const Pair& CompiledPair(const std::string& text) {
  static std::map<std::string, Pair> compiled;
  const auto found = compiled.find(text);
  if (found != compiled.end()) return found->second;
  ScratchDir dir;
  WriteFile(dir / "in.ctl", text);
  const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
  if (r.status != 0) throw std::runtime_error("the compile of a test's pair failed: " + r.err + r.out);
  // A map's nodes do not move, so references handed out earlier stay valid as texts are added. A
  // failed compile throws before this and is not remembered.
  return compiled.emplace(text, Pair{ReadFile(dir / "area.dat"), ReadFile(dir / "area.ndx")}).first->second;
}

// The old directory is saved before the change. The working directory belongs to the whole
// process, so threads cannot hold different ones through this class.
InDir::InDir(const std::string& dir) : old_(fs::current_path().string()) { fs::current_path(dir); }
InDir::~InDir() { fs::current_path(old_); }

InProcessRun CompileInProcess(const std::vector<std::string>& args, const std::string& dir, HostFiles* files,
                              const volatile std::sig_atomic_t* user_break) {
  NativeFiles host;
  StringSink console, report;
  Runtime rt(files != nullptr ? *files : host, console, report, false, user_break);
  // Restores the directory on the way out even if RunKelvo throws.
  InDir in(dir);
  InProcessRun r;
  r.status = RunKelvo(args, rt);
  r.console = console.text;
  r.report = report.text;
  return r;
}

}  // namespace kelvo::test

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "runtime/host.h"
#include "runtime/stdfds.h"
#include "runtime/winhost.h"

namespace kelvo {

namespace {

volatile std::sig_atomic_t* break_flag = nullptr;
HANDLE program_thread = nullptr;  // the thread whose waiting read a break cancels

HANDLE StreamHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

BOOL WINAPI OnConsoleEvent(DWORD event) { return HandleConsoleEvent(event); }

UINT console_code_page = 0;  // the console's own, given back at the end

void GiveBackCodePage() { SetConsoleOutputCP(console_code_page); }

}  // namespace

int HandleConsoleEvent(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (break_flag != nullptr) *break_flag = 1;
  if (program_thread != nullptr) CancelSynchronousIo(program_thread);
  // The host ends the process as soon as the handler of a closed console
  // returns: give the run the time to act on the break (remove its work
  // file, keep the board's pair) within the few seconds the host allows.
  if (event == CTRL_CLOSE_EVENT) Sleep(4000);
  return TRUE;
}

std::string RemoveCommand(const std::string& path) {
  // cmd.exe has no rm; a Windows name cannot hold a double quote, and "$"
  // means nothing to cmd.exe, so the name in double quotes is taken whole.
  if (path.find('%') == std::string::npos) return "del \"" + path + "\"";
  // But cmd.exe puts a variable's value for "%name%" even inside quotes,
  // and no quoting keeps it from that at its prompt.  PowerShell takes a
  // name in single quotes as it stands, a quote in it doubled (the
  // typographic single quotes, U+2018 to U+201B, are quotes there too).
  std::string word = "'";
  for (size_t i = 0; i < path.size(); ++i) {
    // In UTF-8: E2 80 98 to E2 80 9B.
    if (path.compare(i, 2, "\xE2\x80") == 0 && i + 2 < path.size() && path[i + 2] >= '\x98' && path[i + 2] <= '\x9B') {
      word += path.substr(i, 3) + path.substr(i, 3);
      i += 2;
    } else {
      word += path[i] == '\'' ? std::string("''") : std::string(1, path[i]);
    }
  }
  return "Remove-Item -LiteralPath " + word +
         "' in PowerShell (not in cmd.exe, which takes a name's '%' for a variable's)";
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(StreamHandle(fd), &mode) != 0;
}

int TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StreamHandle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WatchForBreak(volatile std::sig_atomic_t& flag) {
  break_flag = &flag;
  if (program_thread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &program_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Standard streams the program was started without are opened on NUL, and
// all three pass bytes as they are: the programs write CR LF themselves,
// which the C library's text mode would make CR CR LF.
void OpenStandardStreams() {
  static const DWORD kStdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t os = _get_osfhandle(fd);
    if (os == -1 || os == -2) {
      const int null = _wopen(L"NUL", _O_RDWR | _O_BINARY);
      if (null >= 0 && null != fd) {
        _dup2(null, fd);
        _close(null);
      }
      if (const intptr_t now = _get_osfhandle(fd); now != -1 && now != -2) {
        SetStdHandle(kStdHandles[fd], reinterpret_cast<HANDLE>(now));
      }
    }
    _setmode(fd, _O_BINARY);
  }
  // The programs write names in UTF-8: a console shows them so while they
  // run, and has its own code page back after.
  if (console_code_page == 0 && (IsTerminal(1) || IsTerminal(2))) {
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      std::atexit(GiveBackCodePage);
    }
  }
}

}  // namespace kelvo

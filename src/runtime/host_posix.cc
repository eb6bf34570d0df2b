#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "runtime/host.h"

namespace kelvo {

namespace {

volatile std::sig_atomic_t* break_flag = nullptr;

extern "C" void NoteBreak(int) {
  if (break_flag != nullptr) *break_flag = 1;
}

}  // namespace

std::string RemoveCommand(const std::string& path) {
  // In single quotes nothing is special but the quote itself: a quote in
  // the name ends the quoted part, comes escaped, and a new part begins.
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "rm " + word + "' (quoted: unquoted, $$ is the shell's process id)";
}

int ProcessId() { return static_cast<int>(::getpid()); }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalWidth(int fd) {
  winsize ws{};
  if (!IsTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void WatchForBreak(volatile std::sig_atomic_t& flag) {
  break_flag = &flag;
  struct sigaction sa {};
  sa.sa_handler = NoteBreak;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read waiting on a slow pipe or device returns, and the
  // break is acted on at once rather than when the next byte comes.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A file grown past the size limit and a console nobody reads any more
  // must come back as failed writes, not kill the run half-way: the former
  // latches its code like a full disk, the latter is a console write, which
  // never fails the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kelvo

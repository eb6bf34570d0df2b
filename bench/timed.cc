// Runs a command and tells how long it took: wall, user and system time in
// microseconds, on one line of standard error, after whatever the command
// wrote.  The user and system times are the kernel's own accounting of the
// child (wait4), which a shell's `time` rounds to milliseconds or worse.
//
//   timed CMD ARG...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

long long Micros(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: timed CMD ARG...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("timed: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror("timed: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("timed: wait");
    return 2;
  }
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "%lld %lld %lld\n", static_cast<long long>(wall.count()), Micros(usage.ru_utime),
               Micros(usage.ru_stime));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

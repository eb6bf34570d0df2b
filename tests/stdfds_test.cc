// Standard descriptors opened on /dev/null when a program starts without
// them, so that no file of the run can take their numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "runtime/stdfds.h"

namespace kelvo::test {
namespace {

struct FdsCase {
  const char* name;
  std::vector<int> closed;
};

bool IsDevNull(int fd) {
  struct stat got {
  }, null{};
  return ::fstat(fd, &got) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null.st_rdev && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

// In a child, closes the case's descriptors, calls OpenStandardStreams and
// reports in its exit status whether each of 0..2 is where it should be:
// the closed ones on /dev/null, the others the very files they were.
int Probe(const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Distinct files on all three first, so that an open one is told from
    // /dev/null by its inode.
    struct stat before[3];
    for (int fd = 0; fd <= 2; ++fd) {
      char name[] = "/tmp/kelvo-stdfds-XXXXXX";
      const int f = ::mkstemp(name);
      ::unlink(name);
      ::dup2(f, fd);
      ::close(f);
      ::fstat(fd, &before[fd]);
    }
    // The lowest number free above 0..2, which the helper must leave free.
    const int spare = ::open("/dev/null", O_RDONLY);
    ::close(spare);
    for (int fd : closed) ::close(fd);
    OpenStandardStreams();
    int wrong = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      bool was_closed = false;
      for (int c : closed) was_closed |= c == fd;
      struct stat now {};
      const bool same = ::fstat(fd, &now) == 0 && now.st_ino == before[fd].st_ino && now.st_dev == before[fd].st_dev;
      if (was_closed ? !IsDevNull(fd) : !same) wrong |= 1 << fd;
    }
    // Nothing besides 0..2 is left open by the helper.
    if (::open("/dev/null", O_RDONLY) != spare) wrong |= 8;
    ::_exit(wrong);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
  const std::vector<FdsCase> cases = {
      {"none closed", {}},          {"input closed", {0}},       {"output closed", {1}},   {"error closed", {2}},
      {"output and error", {1, 2}}, {"input and error", {0, 2}}, {"all three", {0, 1, 2}},
  };
  for (const FdsCase& c : cases) EXPECT_EQ(Probe(c.closed), 0) << c.name;
}

}  // namespace
}  // namespace kelvo::test

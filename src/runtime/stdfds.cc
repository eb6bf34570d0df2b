#include "runtime/stdfds.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace kelvo {

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the ones below it are open by now.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace kelvo

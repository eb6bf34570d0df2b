// What every host's file functions share: the defaults of HostFiles.
#include <cstring>
#include <vector>

#include "runtime/hostfiles.h"

namespace kelvo {

long HostFiles::WriteGather(int handle, const iovec* pieces, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  std::vector<char> bytes(total);
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // An empty piece may carry a null base, which memcpy must not be given even for zero bytes.
    if (pieces[i].iov_len == 0) continue;
    std::memcpy(bytes.data() + at, pieces[i].iov_base, pieces[i].iov_len);
    at += pieces[i].iov_len;
  }
  // One Write carries all the pieces, so its short count or -errno is the answer unchanged.
  return Write(handle, bytes.data(), total);
}

std::string HostFiles::ErrorText(int err) { return std::strerror(err); }

}  // namespace kelvo

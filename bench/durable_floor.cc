// The least a compile that replaces the board's pair durably must do, as
// one process: read the control files whole, write files of the outputs'
// sizes under temporary names, put them on the disk, rename them over the
// old pair and put the directory on the disk.  The benchmark's floor.
//
//   durable_floor BASE DAT_BYTES NDX_BYTES CTL...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "durable_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void ReadWhole(const char* name, std::vector<char>& buf) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) Fail(name);
  for (;;) {
    const ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0) Fail(name);
    if (r == 0) break;
  }
  ::close(fd);
}

// Writes `bytes` zero bytes into a new file `name`, puts them on the disk
// and closes it.
void WriteSynced(const std::string& name, long long bytes, const std::vector<char>& zeros) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) Fail(name);
  while (bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<long long>(bytes, static_cast<long long>(zeros.size())));
    const ssize_t r = ::write(fd, zeros.data(), n);
    if (r <= 0) Fail(name);
    bytes -= r;
  }
  if (::fsync(fd) != 0) Fail(name);
  if (::close(fd) != 0) Fail(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: durable_floor BASE DAT_BYTES NDX_BYTES CTL...\n");
    return 2;
  }
  const std::string base = argv[1];
  std::vector<char> buf(1 << 20);
  for (int i = 4; i < argc; ++i) ReadWhole(argv[i], buf);
  const std::vector<char> zeros(1 << 20);
  const std::string tmp = ".tmp" + std::to_string(::getpid());
  WriteSynced(base + ".dat" + tmp, std::atoll(argv[2]), zeros);
  WriteSynced(base + ".ndx" + tmp, std::atoll(argv[3]), zeros);
  for (const char* kind : {".dat", ".ndx"}) {
    if (::rename((base + kind + tmp).c_str(), (base + kind).c_str()) != 0) Fail(base + kind);
  }
  const size_t slash = base.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : base.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) Fail(dir);
  ::close(fd);
  return 0;
}

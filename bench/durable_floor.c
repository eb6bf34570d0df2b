/* The least a compile that replaces the board's pair durably must do, as
 * one process: read the control files whole, write files of the outputs'
 * sizes under temporary names, put them on the disk, and rename each over
 * the old file, putting the directory on the disk after each rename (as
 * kelvo does, so that a power cut leaves one whole pair).  The benchmark's
 * floor.
 *
 * It is C, so that no C++ run time starts, and it does each step in one
 * system call from one static buffer: a read of a whole file is one readv
 * and a write of a whole file one writev, their pieces all the same
 * megabyte, so the buffer is never zero-filled and its pages are touched
 * once.  The C++ floor it replaces zero-filled two heap buffers and started
 * the C++ run time, about a fifth of its time.
 *
 *   durable_floor BASE DAT_BYTES NDX_BYTES CTL...
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kPiece = 1 << 20, kPieces = 1024 };

static char buf[kPiece];
static struct iovec pieces[kPieces];

static void Fail(const char* what) {
  char line[512];
  const int n = snprintf(line, sizeof line, "durable_floor: %s: %s\n", what, strerror(errno));
  if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  _exit(1);
}

/* Pieces of `buf` for `bytes` bytes (at most kPieces megabytes); their
 * number. */
static int Pieces(long long bytes) {
  int n = 0;
  for (; bytes > 0 && n < kPieces; ++n) {
    pieces[n].iov_base = buf;
    pieces[n].iov_len = bytes < kPiece ? (size_t)bytes : kPiece;
    bytes -= (long long)pieces[n].iov_len;
  }
  return n;
}

/* Reads all of `name`: one readv, unless the file is larger than the
 * pieces hold. */
static void ReadWhole(const char* name) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) Fail(name);
  const int n = Pieces((long long)kPiece * kPieces);
  ssize_t r;
  while ((r = readv(fd, pieces, n)) == (ssize_t)kPiece * kPieces) {
  }
  if (r < 0) Fail(name);
  close(fd);
}

/* Writes `bytes` bytes into a new file `name` (one writev of up to a
 * gigabyte), puts them on the disk and closes it. */
static void WriteSynced(const char* name, long long bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) Fail(name);
  while (bytes > 0) {
    const ssize_t r = writev(fd, pieces, Pieces(bytes));
    if (r <= 0) Fail(name);
    bytes -= r;
  }
  if (fsync(fd) != 0) Fail(name);
  if (close(fd) != 0) Fail(name);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    static const char usage[] = "usage: durable_floor BASE DAT_BYTES NDX_BYTES CTL...\n";
    (void)!write(2, usage, sizeof usage - 1);
    return 2;
  }
  const char* base = argv[1];
  char dir[4096], tmp[2][4200], final[2][4200];
  const char* slash = strrchr(base, '/');
  if (slash == NULL) {
    strcpy(dir, ".");
  } else {
    snprintf(dir, sizeof dir, "%.*s", (int)(slash - base + 1), base);
  }
  const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (dir_fd < 0) Fail(dir);
  for (int i = 4; i < argc; ++i) ReadWhole(argv[i]);
  const char* kinds[2] = {".dat", ".ndx"};
  const long pid = (long)getpid();
  for (int k = 0; k < 2; ++k) {
    snprintf(final[k], sizeof final[k], "%s%s", base, kinds[k]);
    snprintf(tmp[k], sizeof tmp[k], "%s%s.tmp%ld", base, kinds[k], pid);
    WriteSynced(tmp[k], atoll(argv[2 + k]));
  }
  for (int k = 0; k < 2; ++k) {
    if (rename(tmp[k], final[k]) != 0) Fail(final[k]);
    if (fsync(dir_fd) != 0) Fail(dir);
  }
  close(dir_fd);
  return 0;
}

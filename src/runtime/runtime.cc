/*
 * Turns failing host calls into status codes and ends runs by throwing RunHalt. LatchHost
 * translates an error number with HostErrorCode and passes it to Latch, which sets io_status_;
 * from then on Write and WriteLine do nothing, until IoCheck throws with that code. Notice and
 * WriteReport do not look at the status. A user break has its own way out through CheckBreak,
 * which throws without asking for a report.
 */
#include "runtime/runtime.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

int16_t Device(DeviceError e) { return static_cast<int16_t>(kDeviceErrorBase + static_cast<int>(e)); }

}  // namespace

// `op` matters only for the seek and EIO cases: EIO gives 161 for a read, 160 for a write and 162
// for anything else. Numbers not listed give 162 as well.
int16_t HostErrorCode(int err, FileOp op) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT  // a host without disk quotas has no such number
    case EDQUOT:
#endif
      return kDiskWriteError;
    case ENXIO:
    case ENODEV: return Device(kUnknownUnit);
#ifdef _WIN32
    case kEDriveNotReady: return Device(kDriveNotReady);
#endif
    case ESPIPE:
    case EINVAL:
      if (op == FileOp::kSeek) return Device(kSeekError);
      return Device(kGeneralFailure);
    case EIO:
      if (op == FileOp::kRead) return Device(kReadFault);
      if (op == FileOp::kWrite) return Device(kWriteFault);
      return Device(kGeneralFailure);
    default: return Device(kGeneralFailure);
  }
}

// A write may take only part of the bytes, so the loop goes on with the rest. After a failure the
// rest is dropped and failed_ stays set, but a later Put tries again.
void FdSink::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the compiler's console never fails the run; a tool may ask
      failed_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

Runtime::Runtime(HostFiles& files, ByteSink& console, ByteSink& report, bool terminal,
                 const volatile std::sig_atomic_t* user_break)
    : files_(files), console_(console), report_(report), terminal_(terminal), user_break_(user_break) {}

void Runtime::Latch(int16_t code, FileOp op, const std::string& file, std::string reason) {
  io_status_ = code;
  // The status follows the latest failure and the note keeps the first: after codes 2 and 101 the
  // run ends with 101, while the note still tells of the first file.
  if (!first_failure_.set) first_failure_ = FailureNote{true, op, file, std::move(reason)};
}

void Runtime::LatchHost(int err, FileOp op, const std::string& file) {
  Latch(HostErrorCode(err, op), op, file, files_.ErrorText(err));
}

// A break is acted on only after a write that reached the console: while a
// failure is latched the writes are inert, and the next I/O check ends the
// run with the failure's report instead.
void Runtime::Write(std::string_view text) {
  if (io_status_ != 0) return;
  console_.Put(text);
  CheckBreak();
}

void Runtime::WriteLine(std::string_view text) {
  if (io_status_ != 0) return;
  std::string line(text);
  line.append("\r\n");
  // Text and line end go out in one Put, not two.
  console_.Put(line);
  CheckBreak();
}

// Does not check for a break, so unlike WriteLine it never ends the run by itself.
void Runtime::Notice(std::string_view text) {
  std::string line(text);
  line.append("\r\n");
  console_.Put(line);
}

void Runtime::CheckBreak() {
  if (user_break_ != nullptr && *user_break_ != 0) {
    console_.Put("^C\r\n");
    // The flag is not cleared, so a further check would throw again. The location is a filler, as
    // no report is asked for.
    throw RunHalt{255, false, {0, 0}};
  }
}

void Runtime::IoCheck(Location where) {
  if (io_status_ != 0) RunError(io_status_, where);
}

void Runtime::RunError(int code, Location where) { throw RunHalt{code, true, where}; }

std::string Runtime::Report(int code, Location where) {
  char buf[64];
  // Code 2 at kAtSpinner reads "Runtime error 002 at 0001:01A4." Only the low byte of the code is
  // printed, so the number has at most three digits.
  std::snprintf(buf, sizeof buf, "Runtime error %03u at %04X:%04X.\r\n", static_cast<unsigned>(code & 0xFF),
                where.segment, where.offset);
  return buf;
}

void Runtime::WriteReport(int code, Location where) { report_.Put(Report(code, where)); }

}  // namespace kelvo

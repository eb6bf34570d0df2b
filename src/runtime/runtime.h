// The run-time frame: the latched I/O status, the console, the user break
// and the end of the run.
//
// A failing file operation never stops the run by itself.  It latches its
// code in the I/O status and the run goes on; while the status is set,
// console writes and text reading do nothing, block-file operations carry
// on.  The status comes to light only at an I/O check (after each spinner
// step, and at the end of the run), which ends the run with the run-time
// error report.  Ending the run is done by throwing `RunHalt`, which the
// driver turns into the report and the exit status, so that a whole compile
// can run in-process.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/hostfiles.h"

namespace kelvo {

// I/O status codes.  2 to 6 are the board's operating-system numbers for
// these conditions; 100 and up are the run-time services' own.
enum IoCode : int16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kDeviceErrorBase = 150,  // + the device error number, 0..12
  kMemoryExhausted = 203,
};

// Device error numbers, added to kDeviceErrorBase.
enum DeviceError : int16_t {
  kWriteProtected = 0,
  kUnknownUnit = 1,
  kDriveNotReady = 2,
  kDataError = 4,
  kSeekError = 6,
  kWriteFault = 10,
  kReadFault = 11,
  kGeneralFailure = 12,
};

// What a failing host call was doing; it picks the device error for EIO.
// kFollow: following an output's name through its links, to learn where
// its file is.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kSeek, kSize, kClose, kRemove, kRename, kFollow };

// The I/O status code for a host error number met during `op`.
int16_t HostErrorCode(int err, FileOp op);

// The place that raised a run-time error, printed as SSSS:OOOO.
struct Location {
  uint16_t segment;
  uint16_t offset;
};

// Thrown to end the run: with the run-time error report (`report`), or
// silently after a user break.
struct RunHalt {
  int exit_code;
  bool report;
  Location where;
};

// A sink for bytes: standard error, standard output, or a string in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(std::string_view bytes) = 0;
  // Whether bytes were lost: what never reaches its reader must not pass
  // for a good run where a tool's output is its job.
  virtual bool failed() const { return false; }
};

// A descriptor, remembering whether a write failed.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Put(std::string_view bytes) override;
  bool failed() const override { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
};

class StringSink : public ByteSink {
 public:
  void Put(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// The first failure of a run, for the plain console line that comes before
// the run-time error report.
struct FailureNote {
  bool set = false;
  FileOp op = FileOp::kOpen;
  std::string file;
  std::string reason;
};

class Runtime {
 public:
  // `console` is standard error, `report` standard output.  `terminal` says
  // whether the console is a terminal (the spinner draws only there).
  // `user_break` is set, asynchronously, when the sysop breaks the run.
  Runtime(HostFiles& files, ByteSink& console, ByteSink& report, bool terminal,
          const volatile std::sig_atomic_t* user_break = nullptr);

  HostFiles& files() { return files_; }
  bool terminal() const { return terminal_; }

  int16_t io_status() const { return io_status_; }
  // Latches `code`, replacing any earlier one.  The first failure's note is
  // kept for the console line before the report.
  void Latch(int16_t code, FileOp op, const std::string& file, std::string reason);
  // Latches the status for a host error number met during `op` on `file`.
  void LatchHost(int err, FileOp op, const std::string& file);
  const FailureNote& first_failure() const { return first_failure_; }
  // Tells the first failure under the name `shown` when it is about `file`
  // (a temporary file the sysop never named).
  void RenameFailure(const std::string& file, const std::string& shown) {
    if (first_failure_.set && first_failure_.file == file) first_failure_.file = shown;
  }

  // One console write statement: inert while the I/O status is set (a
  // pending user break then waits too); after a write that reached the
  // console a pending user break is acted on.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // A console line that is written whatever the I/O status: the run's own
  // diagnostics, which must be seen even after a failure.
  void Notice(std::string_view text);

  // Ends the run with exit status 255 when the sysop has asked for a break.
  void CheckBreak();
  // Ends the run with the run-time error report when the I/O status is set.
  void IoCheck(Location where);
  [[noreturn]] void RunError(int code, Location where);

  // The run-time error report for a halt, as written to standard output.
  static std::string Report(int code, Location where);
  void WriteReport(int code, Location where);

 private:
  HostFiles& files_;
  ByteSink& console_;
  ByteSink& report_;
  bool terminal_;
  const volatile std::sig_atomic_t* user_break_;
  int16_t io_status_ = 0;
  FailureNote first_failure_;
};

// Fixed places that can end a run, for the report's location.
inline constexpr Location kAtSpinner{0x0001, 0x01A4};
inline constexpr Location kAtEndOfRun{0x0001, 0x0042};
inline constexpr Location kAtAllocate{0x0002, 0x00C6};
inline constexpr Location kAtOutputs{0x0001, 0x0030};

}  // namespace kelvo

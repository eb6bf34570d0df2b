// Where the bytes of a block file live: the three storage classes behind
// BlockFile's front.
//
// - HostStorage: a plain host file; every operation goes to the host.
// - ImageStorage: the file whole in memory.  It is made there without the
//   host; a file read from the host is read in one piece.  The image stays
//   after the close, so opening the file again reads nothing, and it goes to
//   the host in one piece only when the file is let go without being erased
//   (WriteBack, a new name, the end of the variable).  A file that is erased
//   in the end never reaches the host at all, and nothing of that name there
//   is touched.  For the work file: read and written at random, at most
//   11.2 MB, and deleted at the end of every run that succeeds, so that two
//   runs in one directory never meet in it.
// - StreamStorage: appended bytes are gathered and written in large pieces.
//   For the outputs, which are only ever appended to.  Bytes appended from
//   an image are not copied at all until they are written: the piece refers
//   to the image, which keeps what it held for the stream even when its own
//   file changes in the meantime (the image is copied before it changes).
//
// Every storage latches its own failures in the I/O status, under the
// file's name, through the host calls they share (HostCalls); a failure of
// a call that caching puts off comes to light at the open, a flush or the
// close instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/image_alloc.h"
#include "runtime/runtime.h"

namespace kelvo {

// What BlockFile's front asks of the place its bytes live.  Positions are
// the front's: the storage is told where an operation happens and answers
// where it ended.
class Storage {
 public:
  Storage() = default;
  virtual ~Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  virtual bool is_open() const = 0;
  // The host's handle of the open file; -1 when the host has none.
  virtual int handle() const = 0;
  // Creates the file, or empties an existing one, open at position 0: 0,
  // also when the create failed and that is latched.  With `fresh` the name
  // must not be taken: -EEXIST when it is, and -EACCES or -EPERM when the
  // directory may not be written, with nothing latched.
  virtual int Create(bool fresh) = 0;
  // Opens an existing file for reading and writing.
  virtual void Open() = 0;
  // Reads `n` bytes at `pos` into `buf`; the count read.  Fewer (the end of
  // the file) latches 100 and leaves the rest of `buf` as it was.
  virtual size_t Read(int64_t pos, void* buf, size_t n) = 0;
  // Writes `n` bytes at `pos`; the position after them (`pos` when the
  // write failed and latched).
  virtual int64_t Write(int64_t pos, const void* buf, size_t n) = 0;
  // The position after a seek to `pos`; `now` when the seek failed.
  virtual int64_t Seek(int64_t pos, int64_t now) = 0;
  // The file's size, for a file at position `now`.
  virtual int64_t Size(int64_t now) = 0;
  virtual void Close() = 0;
  // Deletes the named file, which is closed.
  virtual void Erase() = 0;
  // Lets the file go without erasing it: what is cached reaches the host,
  // and an open file is closed without latching anything for the close.
  virtual void Release() = 0;
  // Puts what was written on the disk; a failure is a failed write.
  virtual void Sync() = 0;
  // Hands what is gathered for the host to it, without putting it on the
  // disk: after this, and before a Sync, no more bytes reach the host's
  // file unless more are written.
  virtual void Flush() {}

  // What only some storages do; the others do nothing.
  // Puts a kept image into the host's file (see ImageStorage).
  virtual void WriteBack() {}
  // The image that holds the `n` bytes at `pos`, to lend to a stream, or
  // nullptr when there is none.
  virtual SharedImage Lend(int64_t /*pos*/, size_t /*n*/) { return nullptr; }
  // Appends the `n` bytes at `offset` of `image` at `pos` by reference;
  // false (nothing done) when this storage cannot, or `pos` is no append.
  virtual bool AppendLent(int64_t /*pos*/, const SharedImage& /*image*/, size_t /*offset*/, size_t /*n*/) {
    return false;
  }
};

// The host calls the three storages share: one file on the host, by name,
// and every call on it latched in the I/O status under that name.  The
// calls work at the host's own position.
class HostCalls {
 public:
  HostCalls(Runtime& rt, const std::string& name) : rt_(rt), name_(name) {}

  bool is_open() const { return handle_ >= 0; }
  int handle() const { return handle_; }
  // The host itself, for a call whose failure latches nothing.
  HostFiles& files() const { return rt_.files(); }

  // As Storage::Create.
  int Create(bool fresh);
  // Opens with `mode`; false, latched as `op`, on failure.
  bool Open(OpenMode mode, FileOp op);
  // Closes; a failure latches only with `latch`.
  void Close(bool latch);
  // Closes an open file, latching nothing.
  void Release();
  // Reads up to `n` bytes, latching a host failure (then `failed`); the
  // count read.
  size_t ReadSome(char* p, size_t n, bool& failed);
  // Reads `n` bytes; fewer, the end of the file, latches 100 as well.
  size_t ReadAll(void* p, size_t n);
  // Writes the `count` pieces holding `n` bytes; false when it latched.
  // The pieces are used up.
  bool Write(iovec* pieces, int count, size_t n);
  bool Write(const char* p, size_t n);
  // As Storage::Seek.
  int64_t Seek(int64_t pos, int64_t now);
  // The file's size; -1, latched, when the host cannot tell.
  int64_t Size();
  // Deletes the named file.
  void Remove();
  // Puts what was written on the disk; a failure latches as a write's.
  void Sync();
  // Starts putting the `n` bytes written at `offset` on the disk (a hint:
  // nothing latches).
  void StartWriteBack(int64_t offset, size_t n) {
    rt_.files().StartWriteBack(handle_, offset, static_cast<int64_t>(n));
  }
  // Latches a failure of this file's that is not the host's (`code`), or
  // that is (the host's `err`).
  void Latch(int16_t code, FileOp op, std::string reason) { rt_.Latch(code, op, name_, std::move(reason)); }
  void LatchHost(int err, FileOp op) { rt_.LatchHost(err, op, name_); }

 private:
  Runtime& rt_;
  // A copy of the front's name: a storage is made for one name (a new name
  // gets a new storage) and needs no reference into the front.
  const std::string name_;
  int handle_ = -1;
};

// A plain host file: every operation goes to the host.
class HostStorage final : public Storage {
 public:
  HostStorage(Runtime& rt, const std::string& name) : host_(rt, name) {}

  bool is_open() const override { return host_.is_open(); }
  int handle() const override { return host_.handle(); }
  int Create(bool fresh) override { return host_.Create(fresh); }
  void Open() override { host_.Open(OpenMode::kReadWrite, FileOp::kOpen); }
  size_t Read(int64_t /*pos*/, void* buf, size_t n) override { return host_.ReadAll(buf, n); }
  int64_t Write(int64_t pos, const void* buf, size_t n) override;
  int64_t Seek(int64_t pos, int64_t now) override { return host_.Seek(pos, now); }
  int64_t Size(int64_t now) override;
  void Close() override { host_.Close(true); }
  void Erase() override { host_.Remove(); }
  void Release() override { host_.Release(); }
  void Sync() override { host_.Sync(); }

 private:
  HostCalls host_;
};

class ImageStorage : public Storage {
 public:
  // `expected` is how large the file may grow: once the image is past a
  // small size, room for all of it is reserved, so that the image is not
  // copied again and again as it grows.
  ImageStorage(Runtime& rt, const std::string& name, size_t expected) : host_(rt, name), expected_(expected) {}

  bool is_open() const override { return open_; }
  int handle() const override { return host_.handle(); }
  int Create(bool fresh) override;
  void Open() override;
  size_t Read(int64_t pos, void* buf, size_t n) override;
  int64_t Write(int64_t pos, const void* buf, size_t n) override;
  int64_t Seek(int64_t pos, int64_t now) override;
  int64_t Size(int64_t now) override;
  void Close() override;
  void Erase() override;
  void Release() override;
  // An image in memory has nothing to put on the disk.
  void Sync() override {}
  // Puts an image that is not on the host yet into the file (created anew,
  // or emptied), so that the file holds what the run wrote to it.  Nothing
  // to do while open, or when the host has it all.
  void WriteBack() override;
  SharedImage Lend(int64_t pos, size_t n) override;

 private:
  // The image, to be changed: a stream that was lent its bytes keeps them
  // as they were.
  ImageBytes& OwnImage();
  // An empty image in place of the old one.
  void DropImage();
  // Room in `image` for `end` bytes and more.
  void Reserve(ImageBytes& image, size_t end) const;

  HostCalls host_;  // the file on the host, open only while it is read or written back
  size_t expected_;
  bool open_ = false;
  bool kept_ = false;     // the image is what this run wrote before closing
  bool dirty_ = false;    // the image holds bytes the host has not got
  bool on_host_ = false;  // the host has a file of this run's for it
  std::shared_ptr<ImageBytes> image_ = std::make_shared<ImageBytes>();
};

class StreamStorage : public Storage {
 public:
  StreamStorage(Runtime& rt, const std::string& name) : host_(rt, name) {}

  bool is_open() const override { return host_.is_open(); }
  int handle() const override { return host_.handle(); }
  int Create(bool fresh) override;
  void Open() override;
  size_t Read(int64_t pos, void* buf, size_t n) override;
  int64_t Write(int64_t pos, const void* buf, size_t n) override;
  int64_t Seek(int64_t pos, int64_t now) override;
  int64_t Size(int64_t now) override;
  void Close() override;
  void Erase() override { host_.Remove(); }
  void Release() override;
  void Sync() override;
  // Writes the gathered appends to the host.
  void Flush() override;
  bool AppendLent(int64_t pos, const SharedImage& image, size_t offset, size_t n) override;

 private:
  // A run of gathered bytes: in the stream's own buffer, or in the lent image.
  struct Piece {
    bool lent;
    size_t offset;
    size_t n;
  };
  void Opened();
  int64_t end() const { return host_size_ + static_cast<int64_t>(gathered_); }
  void AddPiece(bool lent, size_t offset, size_t n);
  // Flush for a full piece, with more to come: the host starts putting it
  // on the disk at once, so that the sync at the end waits for less.
  void FlushPiece();

  HostCalls host_;
  int64_t host_size_ = 0;      // the file's size without the gathered bytes
  ImageBytes buffer_;          // appended bytes that were copied
  std::vector<Piece> pieces_;  // the bytes not yet written, in order
  size_t gathered_ = 0;        // how many bytes pieces_ holds
  SharedImage lender_;         // the image lent pieces are in
  std::vector<iovec> iov_;     // room for the pieces of a write
};

}  // namespace kelvo

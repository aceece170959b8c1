// Owning and using file descriptors, shared by the layer's file services.
// Internal to platform/: the rest of the system never sees a descriptor.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>

#include "platform/threads.h"

namespace platform {

// Every descriptor the layer owns is closed here, with cancellation held
// off.  close() is a cancellation point: a cancel acted on inside a
// destructor cannot unwind out of it and ends the process, and a close cut
// short by a cancel leaves the descriptor open or closed, no one knows which.
// A cancel that arrives meanwhile takes effect at the next cancellation
// point after it.
inline bool CloseDescriptor(int fd) {
  const TCancellationHold hold;
  return ::close(fd) == 0;
}

// Closes on scope exit; Release() hands the descriptor over.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) CloseDescriptor(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now and reports whether the close (which may flush) succeeded.
  bool Close() { return CloseDescriptor(std::exchange(FFd, -1)); }
  void Reset(int fd) {
    if (FFd >= 0) CloseDescriptor(FFd);
    FFd = fd;
  }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

// Writes every byte, going on after partial writes and interruptions; a
// write that makes no progress fails with EIO.
bool WriteAll(int fd, const void* data, std::size_t size);

// The whole target of the link `name` in the directory `dir` (AT_FDCWD:
// the current one; /proc's links included), into `target`, whose storage is
// reused; on failure errno tells why.
bool ReadLinkAt(int dir, const char* name, std::string& target);

// Appends what is left to read, to the end rather than to a size (files
// under /proc say 0); on failure errno tells why and `contents` holds what
// was read so far.
bool ReadAll(int fd, std::string& contents);

}  // namespace platform

// Feeds fuzz input to library code that reads from a socket: the bytes go
// into one end of a socket pair from a writer thread, which then closes its
// end, so every read ends in data or end-of-stream and never waits.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/socket.h"

namespace fuzz_io {

class FedSocket {
 public:
  FedSocket(const uint8_t* data, size_t size) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
    platform::set_nonblocking(fds_[0], true);
    writer_ = std::thread([this, data, size] {
      size_t sent = 0;
      while (sent < size) {
        ssize_t n = platform::send_some(fds_[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(fds_[1]);
    });
  }
  ~FedSocket() {
    if (writer_.joinable()) writer_.join();
  }
  // The reading end; whoever takes it closes it.
  int take() {
    int fd = fds_[0];
    fds_[0] = -1;
    return fd;
  }
  bool ok() const { return writer_.joinable(); }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

// Reads every byte a callback is handed, so that a pointer or length that
// reaches past the data shows up under the address sanitizer.
inline unsigned touch(const void* p, int64_t n) {
  if (p == nullptr || n <= 0) return 0;
  const volatile uint8_t* b = static_cast<const uint8_t*>(p);
  unsigned sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += b[i];
  return sum;
}

}  // namespace fuzz_io

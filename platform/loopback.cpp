// The loopback sockets' part that both systems share: a stream's moves, closing.
#include "platform/loopback.h"

#include "platform/loopback_shared.h"

namespace orvane::platform {

void close_loopback_socket(NativeSocket& socket) {
  if (socket >= 0) close_native_socket(socket);
  socket = -1;
}

void LoopbackStream::close() { close_loopback_socket(fd_); }

LoopbackStream::LoopbackStream(LoopbackStream&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LoopbackStream& LoopbackStream::operator=(LoopbackStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackStream::~LoopbackStream() { close(); }

}  // namespace orvane::platform

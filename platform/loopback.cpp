// The loopback sockets' part that both systems share: a stream's moves.
#include "platform/loopback.h"

namespace orvane::platform {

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

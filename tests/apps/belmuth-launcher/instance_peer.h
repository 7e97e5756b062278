#pragma once
// Loopback helpers for the single-instance tests: a free port, one raw exchange as any
// client would make it, and a peer that serves one connection as the test scripts it.

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/loopback.h"

namespace orvane::launcher::testing_support {

// A port that was free a moment ago (the kernel's pick for port 0).
inline std::uint16_t free_port() {
  auto listener = platform::LoopbackListener::bind(0);
  return listener ? listener->port() : 0;
}

inline std::string read_to_end(const platform::LoopbackStream& stream) {
  std::string bytes;
  std::uint8_t buffer[256];
  for (;;) {
    auto got = stream.receive(buffer);
    if (!got || *got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

// Sends `request`, ends the sending half and reads the whole reply (none: no connection). A
// peer that stops reading early may make the send fail; the reply is read all the same.
inline std::optional<std::string> exchange(std::uint16_t port, const std::string& request) {
  auto stream = platform::LoopbackStream::connect(port, std::chrono::seconds(2));
  if (!stream) return std::nullopt;
  (void)stream->send_all(request);
  (void)stream->shutdown_send();
  (void)stream->set_receive_timeout(std::chrono::seconds(5));
  return read_to_end(*stream);
}

// Holds the port and serves one connection: records the request, then sends `reply` (none:
// stays silent for `silence`, then closes).
class OnePeer {
 public:
  OnePeer(std::uint16_t port, std::optional<std::string> reply,
          std::chrono::milliseconds silence = std::chrono::milliseconds(0)) {
    auto bound = platform::LoopbackListener::bind(port);
    bound_ = bound.has_value();
    if (!bound_) return;
    listener_ = std::move(*bound);
    request_ = std::async(std::launch::async, [this, reply, silence] {
      auto connection = listener_.accept();
      if (!connection) return std::string();
      const std::string request = read_to_end(*connection);
      if (reply) {
        (void)connection->send_all(*reply);
      } else {
        std::this_thread::sleep_for(silence);
      }
      return request;
    });
  }
  bool bound() const { return bound_; }
  // The request the peer received (waits for the exchange to end).
  std::string request() { return request_.valid() ? request_.get() : std::string(); }

 private:
  bool bound_ = false;
  platform::LoopbackListener listener_;
  std::future<std::string> request_;
};

}  // namespace orvane::launcher::testing_support

#pragma once
// TCP on the IPv4 loopback address (127.0.0.1): a listening socket and connected streams,
// with the Winsock error codes their callers tell apart. Every socket is closed on exec (not
// inheritable on Windows), so programs we start never inherit one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvane::platform {

// The system's socket: a SOCKET on Windows, a file descriptor on Linux. Both fit; -1 is none on
// both (INVALID_SOCKET is ~0).
using NativeSocket = std::intptr_t;

// WSAE* codes (Winsock reports these instead of Win32 codes).
namespace winsock {
inline constexpr std::uint32_t interrupted = 10004;
inline constexpr std::uint32_t would_block = 10035;
inline constexpr std::uint32_t address_in_use = 10048;
inline constexpr std::uint32_t connection_aborted = 10053;
inline constexpr std::uint32_t connection_reset = 10054;
inline constexpr std::uint32_t timed_out = 10060;
inline constexpr std::uint32_t connection_refused = 10061;
}  // namespace winsock

class LoopbackStream {
 public:
  LoopbackStream() = default;
  LoopbackStream(LoopbackStream&&) noexcept;
  LoopbackStream& operator=(LoopbackStream&&) noexcept;
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;
  ~LoopbackStream();

  // Connects to 127.0.0.1:port, giving up after `timeout` (timed_out).
  static Result<LoopbackStream> connect(std::uint16_t port, std::chrono::milliseconds timeout);

  // Sends every byte (partial sends are continued).
  Result<void> send_all(std::string_view bytes) const;
  // Ends our sending half: the peer reads the end of the stream.
  Result<void> shutdown_send() const;
  // SO_RCVTIMEO; a receive that waits longer fails with timed_out. Zero means no limit, so
  // callers pass at least 1 ms.
  Result<void> set_receive_timeout(std::chrono::milliseconds timeout) const;
  // Up to buffer.size() bytes; 0 at the end of the stream. Interrupted receives are
  // repeated. A reset peer gives connection_reset, an aborted one connection_aborted.
  Result<std::size_t> receive(std::span<std::uint8_t> buffer) const;
  // The same without waiting: what has arrived, 0 at the end of the stream, would_block
  // when nothing has arrived yet.
  Result<std::size_t> receive_ready(std::span<std::uint8_t> buffer) const;

  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  friend class LoopbackListener;
  friend struct LoopbackAccess;
  explicit LoopbackStream(NativeSocket fd) : fd_(fd) {}
  NativeSocket fd_ = -1;
};

class LoopbackListener {
 public:
  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&&) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // Binds 127.0.0.1:port and listens; address_in_use when another socket holds the port.
  // Port 0 picks a free port (see port()). As on Windows, connections of an earlier holder
  // that are still closing do not keep the port.
  static Result<LoopbackListener> bind(std::uint16_t port);

  std::uint16_t port() const { return port_; }

  // Waits for the next connection.
  Result<LoopbackStream> accept() const;
  // Takes a connection that is already waiting; would_block when none is.
  Result<LoopbackStream> accept_ready() const;
  // From any thread: ends a wait in accept (which then fails) and refuses new connections.
  // The port stays held until the listener is destroyed.
  void interrupt() const;

 private:
  friend struct LoopbackAccess;
  NativeSocket fd_ = -1;
  // Windows: a datagram socket on the loopback address that interrupt() sends to, which ends
  // a wait (Winsock cannot end a wait on a listening socket otherwise) and, once readable,
  // marks the listener interrupted.
  [[maybe_unused]] NativeSocket wake_ = -1;  // unused on Linux
  std::uint16_t port_ = 0;
};

// What can be taken without waiting: a connection on the listener (or its interruption),
// bytes, the end or an error on each stream, in the order given.
struct LoopbackReadiness {
  bool listener = false;
  std::vector<bool> streams;
};

// Waits until the listener or one of `streams` has something to take, the listener is
// interrupted, or `timeout` (none: no limit) has passed; the answer then tells which.
Result<LoopbackReadiness> wait_until_ready(const LoopbackListener& listener,
                                           std::span<const LoopbackStream* const> streams,
                                           std::optional<std::chrono::milliseconds> timeout);

}  // namespace orvane::platform

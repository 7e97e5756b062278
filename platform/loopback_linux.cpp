#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/loopback_shared.h"

namespace orvane::platform {

namespace {

// The Winsock codes callers tell apart (with their texts); everything else maps like a file error.
Error socket_error(int errno_value) {
  // EAGAIN is what recv gives when SO_RCVTIMEO runs out, hence timed_out. Code for which it means
  // "nothing yet" must catch it before coming here, as receive_ready and accept_ready do.
  switch (errno_value) {
    case EADDRINUSE: return make_error(winsock::address_in_use);
    case ECONNABORTED: return make_error(winsock::connection_aborted);
    case ECONNRESET:
    case EPIPE: return make_error(winsock::connection_reset);
    case EAGAIN:
    case ETIMEDOUT: return make_error(winsock::timed_out);
    case ECONNREFUSED: return make_error(winsock::connection_refused);
    default: return error_from_errno(errno_value);
  }
}

tl::unexpected<Error> fail_errno() { return tl::make_unexpected(socket_error(errno)); }

tl::unexpected<Error> would_block() { return fail(winsock::would_block); }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

void close_native_socket(NativeSocket socket) { ::close(static_cast<int>(socket)); }

struct LoopbackAccess {
  static int fd(const LoopbackStream& stream) { return static_cast<int>(stream.fd_); }
  static int fd(const LoopbackListener& listener) { return static_cast<int>(listener.fd_); }
};

Result<LoopbackStream> LoopbackStream::connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail_errno();
  LoopbackStream stream(fd);
  const auto address = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail_errno();
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail_errno();
    if (ready == 0) return tl::make_unexpected(socket_error(ETIMEDOUT));
    int result = 0;
    socklen_t length = sizeof result;
    // Writable alone does not mean connected. SO_ERROR holds the outcome: 0 for success, or an
    // errno value such as ECONNREFUSED, which becomes connection_refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) return fail_errno();
    if (result != 0) return tl::make_unexpected(socket_error(result));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears O_NONBLOCK and keeps the other flags. Were it left set, receive would report timed_out
  // at once on an idle stream.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_errno();
  return stream;
}

// send may take only part of the bytes: of 10 it may take 4, and the loop goes on with the last 6.
// After an error the caller cannot tell how many went out.
Result<void> LoopbackStream::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE would by default
    // end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<void> LoopbackStream::shutdown_send() const {
  if (::shutdown(fd_, SHUT_WR) != 0) return fail_errno();
  return {};
}

Result<void> LoopbackStream::set_receive_timeout(std::chrono::milliseconds timeout) const {
  timeval value{};
  // 1500 ms becomes 1 s and 500000 microseconds. A timeout of 0 makes both fields 0, which means
  // wait without limit.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return fail_errno();
  return {};
}

Result<std::size_t> LoopbackStream::receive(std::span<std::uint8_t> buffer) const {
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return fail_errno();
  }
}

Result<std::size_t> LoopbackStream::receive_ready(std::span<std::uint8_t> buffer) const {
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return would_block();
    return fail_errno();
  }
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close_loopback_socket(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close_loopback_socket(fd_); }

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  LoopbackListener listener;
  // Non-blocking, so that taking a waiting connection never waits; accept waits in poll.
  listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener.fd_ < 0) return fail_errno();
  // Without it Linux keeps the port while closed connections linger in TIME_WAIT, which
  // Windows does not; a live listener still refuses a second bind.
  const int on = 1;
  if (::setsockopt(listener.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail_errno();
  const auto address = loopback_address(port);
  if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail_errno();
  if (::listen(listener.fd_, SOMAXCONN) != 0) return fail_errno();
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail_errno();
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

Result<LoopbackStream> LoopbackListener::accept() const {
  for (;;) {
    auto taken = accept_ready();
    // Anything but would_block ends the loop. After the poll another caller may already have taken
    // the connection, so the loop tries again and waits again if needed.
    if (taken || taken.error().code != winsock::would_block) return taken;
    // An interrupted listener reports a hang-up here; the next accept then fails.
    pollfd waiting{static_cast<int>(fd_), POLLIN, 0};
    if (::poll(&waiting, 1, -1) < 0 && errno != EINTR) return fail_errno();
  }
}

Result<LoopbackStream> LoopbackListener::accept_ready() const {
  for (;;) {
    // Linux does not pass O_NONBLOCK on from the listener, so the accepted stream is blocking, as
    // receive expects.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LoopbackStream(fd);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return would_block();
    return fail_errno();
  }
}

void LoopbackListener::interrupt() const {
  // shutdown wakes a poll in accept but keeps the descriptor open, so its number cannot be reused
  // under a thread still in there. Closing is left to the destructor.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Result<LoopbackReadiness> wait_until_ready(const LoopbackListener& listener,
                                           std::span<const LoopbackStream* const> streams,
                                           std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> watched;
  watched.reserve(streams.size() + 1);
  watched.push_back({LoopbackAccess::fd(listener), POLLIN, 0});
  // poll skips a negative descriptor and leaves its revents 0. A null stream thus keeps its slot,
  // and stream i is found at watched[i + 1].
  for (const auto* stream : streams) watched.push_back({stream ? LoopbackAccess::fd(*stream) : -1, POLLIN, 0});
  int wait_ms = -1;
  // A negative timeout becomes 0, a single look; only a missing one waits without limit, through
  // the -1 above.
  if (timeout) wait_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
  LoopbackReadiness readiness;
  readiness.streams.assign(streams.size(), false);
  const int ready = ::poll(watched.data(), static_cast<nfds_t>(watched.size()), wait_ms);
  if (ready < 0) {
    // A signal ends the wait early; the caller looks again.
    if (errno == EINTR) return readiness;
    return fail_errno();
  }
  constexpr short takeable = POLLIN | POLLHUP | POLLERR;
  // A hang-up or an error counts as ready, so the caller goes on to accept or receive and meets it
  // there. After a timeout every revents is 0.
  readiness.listener = (watched[0].revents & takeable) != 0;
  for (std::size_t i = 0; i < streams.size(); ++i) readiness.streams[i] = (watched[i + 1].revents & takeable) != 0;
  return readiness;
}

}  // namespace orvane::platform

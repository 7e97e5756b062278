/*
 * Gives loopback TCP streams and a listener over Winsock. New sockets come from open_socket, which
 * starts Winsock first. The listener has a second socket, wake_: interrupt sends it a datagram,
 * which ends the unlimited WSAPoll in accept and, staying unread, makes accept_ready fail from
 * then on. Streams are blocking except while connecting, so receive_ready polls before it calls
 * receive. wait_until_ready watches both listener sockets and the open streams in one WSAPoll.
 */
#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "native/core/try.h"
#include "platform/loopback_shared.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

Error socket_error(int code) { return windows_error(static_cast<std::uint32_t>(code)); }
// Reads the last Winsock error, so no other Winsock call may come between the failure and this
// one.
tl::unexpected<Error> fail_socket() { return tl::make_unexpected(socket_error(::WSAGetLastError())); }
tl::unexpected<Error> would_block() { return fail(winsock::would_block); }

// Winsock is started once for the process and never cleaned up: sockets may live until exit.
Result<void> start_winsock() {
  // The static initialiser runs once, even with several threads calling. WSAStartup returns its
  // error code directly, and a failed start is remembered, so each later call fails the same way.
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return tl::make_unexpected(socket_error(started));
  return {};
}

SOCKET raw(NativeSocket socket) { return static_cast<SOCKET>(socket); }
// INVALID_SOCKET becomes -1, the closed mark that fd_ and wake_ use.
NativeSocket native(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<NativeSocket>(socket); }

// A socket that programs we start never inherit.
Result<NativeSocket> open_socket(int type, int protocol) {
  if (auto started = start_winsock(); !started) return tl::make_unexpected(started.error());
  // WSASocketW gives only what its flags ask for; a receive timeout needs the overlapped
  // attribute.
  const SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail_socket();
  return native(s);
}

Result<void> set_blocking(NativeSocket socket, bool blocking) {
  u_long nonblocking = blocking ? 0 : 1;
  if (::ioctlsocket(raw(socket), FIONBIO, &nonblocking) != 0) return fail_socket();
  return {};
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int poll_timeout(std::optional<std::chrono::milliseconds> timeout) {
  // Only a missing timeout waits without limit. A given one is held to 0..INT_MAX, so -5 ms
  // becomes 0, a single look, and not WSAPoll's unlimited wait.
  if (!timeout) return -1;
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
}

constexpr SHORT kTakeable = POLLRDNORM | POLLHUP | POLLERR;

// Whether a socket has something to take now (bytes, the end, an error, a connection).
Result<bool> readable_now(NativeSocket socket) {
  WSAPOLLFD watched{raw(socket), POLLRDNORM, 0};
  const int ready = ::WSAPoll(&watched, 1, 0);
  if (ready == SOCKET_ERROR) return fail_socket();
  // POLLNVAL counts as ready too, so the caller goes on to the call that reports the bad socket
  // instead of hearing would_block again and again.
  return ready > 0 && (watched.revents & (kTakeable | POLLNVAL)) != 0;
}

}  // namespace

void close_native_socket(NativeSocket socket) { ::closesocket(raw(socket)); }

struct LoopbackAccess {
  static NativeSocket fd(const LoopbackStream& stream) { return stream.fd_; }
  static NativeSocket fd(const LoopbackListener& listener) { return listener.fd_; }
  static NativeSocket wake(const LoopbackListener& listener) { return listener.wake_; }
  static bool interrupted(const LoopbackListener& listener) {
    // Looks at the wake socket without reading it. A failed look counts as interrupted, so
    // accept_ready stops rather than go on with a listener that may no longer be stoppable.
    auto ready = readable_now(listener.wake_);
    return !ready || *ready;
  }
};

Result<LoopbackStream> LoopbackStream::connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  LoopbackStream stream(ORVANE_TRY(open_socket(SOCK_STREAM, IPPROTO_TCP)));
  ORVANE_TRY_VOID(set_blocking(stream.fd_, false));
  const auto address = loopback_address(port);
  if (::connect(raw(stream.fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail_socket();
    // select, not WSAPoll: WSAPoll does not report a refused connect on older Windows 10.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(raw(stream.fd_), &writable);
    FD_SET(raw(stream.fd_), &failed);
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // Windows ignores the first argument. A refused connection shows up in the failed set, an
    // established one in writable; SO_ERROR below tells them apart.
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) return fail_socket();
    if (ready == 0) return fail(winsock::timed_out);
    int result = 0;
    int length = sizeof result;
    if (::getsockopt(raw(stream.fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) != 0) {
      return fail_socket();
    }
    if (result != 0) return tl::make_unexpected(socket_error(result));
  }
  // send_all and receive treat would-block as a failure, so the stream has to be blocking before
  // it is handed out.
  ORVANE_TRY_VOID(set_blocking(stream.fd_, true));
  return stream;
}

Result<void> LoopbackStream::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // send takes its length as an int. Of 3000000000 bytes the first call is offered 2147483647;
    // if it takes them all, the next round has 852516353 left.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = ::send(raw(fd_), bytes.data(), chunk, 0);
    if (sent == SOCKET_ERROR) return fail_socket();
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<void> LoopbackStream::shutdown_send() const {
  if (::shutdown(raw(fd_), SD_SEND) != 0) return fail_socket();
  return {};
}

Result<void> LoopbackStream::set_receive_timeout(std::chrono::milliseconds timeout) const {
  // Windows takes this option as a DWORD of milliseconds, not as a timeval. 0 means wait without
  // limit, and so does a negative timeout, which is clamped to 0.
  const DWORD ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  if (::setsockopt(raw(fd_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return fail_socket();
  }
  return {};
}

Result<std::size_t> LoopbackStream::receive(std::span<std::uint8_t> buffer) const {
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int got = ::recv(raw(fd_), reinterpret_cast<char*>(buffer.data()), size, 0);
  if (got == SOCKET_ERROR) return fail_socket();
  return static_cast<std::size_t>(got);
}

// The stream stays blocking (receive waits on it); a receive that cannot wait looks first.
Result<std::size_t> LoopbackStream::receive_ready(std::span<std::uint8_t> buffer) const {
  // An ended or failed stream also counts as readable and goes on to receive, which gives 0 or the
  // error at once.
  if (!ORVANE_TRY(readable_now(fd_))) return would_block();
  return receive(buffer);
}

// Both sockets leave the source, or two destructors would close the same handles.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), wake_(other.wake_), port_(other.port_) {
  other.fd_ = -1;
  other.wake_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close_loopback_socket(fd_);
    close_loopback_socket(wake_);
    fd_ = std::exchange(other.fd_, -1);
    wake_ = std::exchange(other.wake_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close_loopback_socket(fd_);
  close_loopback_socket(wake_);
}

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  LoopbackListener listener;
  // No SO_REUSEADDR: on Windows it would let a second socket take a port in use. And
  // SO_EXCLUSIVEADDRUSE, so that no other program of this user can bind the port over this
  // listener with SO_REUSEADDR and catch the connections meant for it.
  listener.fd_ = ORVANE_TRY(open_socket(SOCK_STREAM, IPPROTO_TCP));
  // Has to be set before bind to take effect.
  const BOOL exclusive = TRUE;
  if (::setsockopt(raw(listener.fd_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
    return fail_socket();
  }
  // Non-blocking, so that taking a waiting connection never waits; accept waits in WSAPoll.
  ORVANE_TRY_VOID(set_blocking(listener.fd_, false));
  const auto address = loopback_address(port);
  if (::bind(raw(listener.fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_socket();
  }
  if (::listen(raw(listener.fd_), SOMAXCONN) != 0) return fail_socket();
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(raw(listener.fd_), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail_socket();
  listener.port_ = ntohs(bound.sin_port);

  // Connected to itself, the wake socket takes datagrams from itself alone: no other program
  // can interrupt the listener.
  listener.wake_ = ORVANE_TRY(open_socket(SOCK_DGRAM, IPPROTO_UDP));
  const auto any_port = loopback_address(0);
  if (::bind(raw(listener.wake_), reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port) != 0) {
    return fail_socket();
  }
  sockaddr_in self{};
  length = sizeof self;
  if (::getsockname(raw(listener.wake_), reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      ::connect(raw(listener.wake_), reinterpret_cast<const sockaddr*>(&self), length) != 0) {
    return fail_socket();
  }
  ORVANE_TRY_VOID(set_blocking(listener.wake_, false));
  return listener;
}

Result<LoopbackStream> LoopbackListener::accept() const {
  for (;;) {
    auto taken = accept_ready();
    if (taken || taken.error().code != winsock::would_block) return taken;
    // The wake socket is watched too, so a datagram from interrupt ends this wait. The revents are
    // not looked at: the next accept_ready finds out which socket it was.
    WSAPOLLFD watched[2] = {{raw(fd_), POLLRDNORM, 0}, {raw(wake_), POLLRDNORM, 0}};
    if (::WSAPoll(watched, 2, -1) == SOCKET_ERROR) return fail_socket();
  }
}

Result<LoopbackStream> LoopbackListener::accept_ready() const {
  // Checked before accept, so that an interrupted listener refuses even when connections are
  // waiting.
  if (LoopbackAccess::interrupted(*this)) return fail(winsock::interrupted);
  const SOCKET taken = ::accept(raw(fd_), nullptr, nullptr);
  if (taken == INVALID_SOCKET) {
    if (::WSAGetLastError() == WSAEWOULDBLOCK) return would_block();
    return fail_socket();
  }
  // The stream holds the socket first, so a failing set_blocking below needs no close of its own.
  LoopbackStream stream(native(taken));
  // An accepted socket has the listener's properties; the stream itself waits.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(taken), HANDLE_FLAG_INHERIT, 0);
  ORVANE_TRY_VOID(set_blocking(stream.fd_, true));
  return stream;
}

// A datagram to the listener's own wake socket: it stays unread, so the listener stays
// interrupted. Connections that arrive after it wait in the backlog and are never taken.
void LoopbackListener::interrupt() const {
  if (wake_ < 0) return;
  const char byte = 0;
  ::send(raw(wake_), &byte, 1, 0);
}

Result<LoopbackReadiness> wait_until_ready(const LoopbackListener& listener,
                                           std::span<const LoopbackStream* const> streams,
                                           std::optional<std::chrono::milliseconds> timeout) {
  std::vector<WSAPOLLFD> watched;
  std::vector<std::size_t> stream_of;  // watched index - 2 -> stream index
  watched.reserve(streams.size() + 2);
  watched.push_back({raw(LoopbackAccess::fd(listener)), POLLRDNORM, 0});
  watched.push_back({raw(LoopbackAccess::wake(listener)), POLLRDNORM, 0});
  // Null and closed streams get no entry, so the positions shift. With streams {A, null, B} the
  // entries are listener, wake, A, B and stream_of is {0, 2}; watched[3] therefore answers for
  // streams[2], and streams[1] stays false.
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!streams[i] || !streams[i]->is_open()) continue;
    watched.push_back({raw(LoopbackAccess::fd(*streams[i])), POLLRDNORM, 0});
    stream_of.push_back(i);
  }
  LoopbackReadiness readiness;
  readiness.streams.assign(streams.size(), false);
  const int ready = ::WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), poll_timeout(timeout));
  if (ready == SOCKET_ERROR) return fail_socket();
  // An interrupted listener counts as ready, so the caller goes to accept_ready and gets the
  // interrupted error there.
  readiness.listener = (watched[0].revents & kTakeable) != 0 || (watched[1].revents & kTakeable) != 0;
  for (std::size_t i = 0; i < stream_of.size(); ++i) {
    readiness.streams[stream_of[i]] = (watched[i + 2].revents & kTakeable) != 0;
  }
  return readiness;
}

}  // namespace orvane::platform

#pragma once
// One manager per user: the first start holds a loopback port and listens on it; a later
// start asks it to show its window (or, as a newer build, to quit so that it can take over)
// and ends. One request and at most one reply per connection, no line terminator:
//   "orvane:show"
//   "orvane:hello <version>[ <token>]"            -> "orvane:running <version>|unknown"
//   "orvane:hello <version> challenge=<64 hex>"   -> "orvane:running <version> proof=<64 hex>"
// The port is machine-wide, so a later start trusts a reply only when it proves knowledge of
// this user's instance token (the challenge form); the token itself is sent only to a peer
// that has proved it. docs/desktop.md has the whole exchange.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/random.h"
#include "native/core/semver.h"
#include "platform/error.h"
#include "platform/loopback.h"
#include "platform/machine.h"

namespace orvane::launcher {

inline constexpr std::string_view kInstanceTarget = "belmuth_launcher_native::single_instance";
inline constexpr std::uint16_t kInstancePort = 52371;
inline constexpr std::size_t kInstanceMessageLimit = 128;
// Requests the listener reads at once, each on its own time; beyond it the oldest is judged
// with what it has, so a flood of connections holds a bounded number of descriptors.
inline constexpr std::size_t kInstanceOpenRequestLimit = 64;

inline constexpr std::string_view kShowMessage = "orvane:show";
inline constexpr std::string_view kHelloPrefix = "orvane:hello ";
inline constexpr std::string_view kRunningPrefix = "orvane:running ";
inline constexpr std::string_view kChallengeField = "challenge=";
inline constexpr std::string_view kProofField = "proof=";

// "Belmuth Launcher\.instance-token" under the local application-data folder.
inline constexpr std::string_view kTokenFolder = "Belmuth Launcher";
inline constexpr std::string_view kTokenFile = ".instance-token";

struct InstanceTimings {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds reply{2000};          // per receive
  std::chrono::milliseconds per_connection{1000};  // each request's own budget from acceptance
  std::chrono::milliseconds takeover_wait{10000};
  std::chrono::milliseconds takeover_step{100};
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// The outcome of one hello exchange that worked at the transport level. `Unproven`: a reply
// (or a silence) that did not prove knowledge of the token asked for.
enum class InstanceAnswer : std::uint8_t { NotOlder, Older, NoReply, Unproven };

// A cell set once with the callback that wakes the user interface; the listener calls it
// after each delivered request, and nothing while it is empty.
class ShowHook {
 public:
  bool set(std::function<void()> hook);  // false when already set
  void call() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> hook_;
};

namespace detail {
struct ShowChannel;
}

// The receiving side of the show requests: false asks to show the window, true to quit so
// that a newer instance can start. A dead receiver never receives anything (no listener).
// Dropping a live one ends the listener and frees the port.
class ShowRequests {
 public:
  static ShowRequests dead();
  // A receiver fed from this process through `deliver` instead of a listener.
  static ShowRequests local(std::function<void(bool)>& deliver);
  ShowRequests(ShowRequests&&) noexcept = default;
  ShowRequests& operator=(ShowRequests&&) noexcept;
  ShowRequests(const ShowRequests&) = delete;
  ShowRequests& operator=(const ShowRequests&) = delete;
  ~ShowRequests();

  bool live() const;
  std::optional<bool> try_recv();

 private:
  friend ShowRequests spawn_instance_listener(platform::LoopbackListener, std::optional<Version>,
                                              std::optional<std::string>, std::shared_ptr<ShowHook>,
                                              InstanceTimings, SteadyClock);
  explicit ShowRequests(std::shared_ptr<detail::ShowChannel> channel) : channel_(std::move(channel)) {}
  void release();
  std::shared_ptr<detail::ShowChannel> channel_;
};

// The token of this user: read from the token file (never through a link, a plain file of
// at most 4096 bytes), or made from 32 random bytes (64 lowercase hex digits) into a new
// owner-only file placed only where no token is. Either way the token is the one read back
// from the file, so racing first starts all get the one that was placed. None when neither
// works.
std::optional<std::string> load_instance_token(const platform::Machine& machine, const RandomSource& random);

// HMAC-SHA-256 keyed with the token over the challenge and the replying instance's version
// text, as 64 lowercase hex digits.
std::string instance_proof(std::string_view token, std::string_view challenge, std::string_view version_text);

// "orvane:hello <version>[ <rest>]" with the canonical version text.
std::string hello_message(const Version& own_version, std::string_view rest = {});

// What a proof-checking exchange knows: the token and the challenge it sent.
struct ProofCheck {
  std::string token;
  std::string challenge;
};

// The listener's judgement of one request: the reply to send (if any) and the value to
// deliver (if any).
struct InstanceJudgement {
  std::optional<std::string> reply;
  std::optional<bool> delivery;
};
InstanceJudgement judge_instance_request(std::string_view request, const std::optional<Version>& own_version,
                                         const std::optional<std::string>& token);

// The reading of a reply (`receive_error`: the code of the receive error that ended it).
InstanceAnswer classify_instance_reply(std::string_view bytes, std::optional<std::uint32_t> receive_error,
                                       const Version& own_version, const std::optional<ProofCheck>& proof);

// One exchange: connect, send `message`, end the sending half, read the reply (at most 128
// bytes) and classify it against `own_version`. With `proof`, only a reply that carries the
// right proof counts as NotOlder or Older; everything but a reset or empty reply is
// Unproven. Without it, the classic reading. Transport errors are errors.
platform::Result<InstanceAnswer> send_instance_request(std::uint16_t port, const Version& own_version,
                                                       std::string_view message, const InstanceTimings& timings,
                                                       const std::optional<ProofCheck>& proof);

// Starts the listener thread over a bound socket and returns the live receiver.
ShowRequests spawn_instance_listener(platform::LoopbackListener listener, std::optional<Version> own_version,
                                     std::optional<std::string> token, std::shared_ptr<ShowHook> hook,
                                     InstanceTimings timings = {}, SteadyClock now = {});

struct InstanceOptions {
  std::uint16_t port = kInstancePort;
  std::string own_version_text = "0.1.0";
  InstanceTimings timings;
  RandomSource random;  // default: the system source
  SteadyClock now;      // default: the steady clock
  Sleep sleep;          // default: the thread sleeps
};

// None: a running instance has the request and this process ends (exit code 0). Otherwise
// the receiver: live when this process is now the primary, dead when it starts without the
// service.
std::optional<ShowRequests> acquire_single_instance(const platform::Machine& machine, std::shared_ptr<ShowHook> hook,
                                                    const InstanceOptions& options = {});

// The port from the instance-port test switch (platform/test_switches.h: tests run side by
// side), decimal 1 to 65535, else the fixed one; a value that is no port is logged and
// ignored. The Windows program that ships has no switch: always the fixed port.
std::uint16_t instance_port(const platform::Machine& machine);

}  // namespace orvane::launcher

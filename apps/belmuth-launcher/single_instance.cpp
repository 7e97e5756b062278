#include "apps/belmuth-launcher/single_instance.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <system_error>
#include <thread>

#include "native/catalog/release_tags.h"
#include "native/core/hex.h"
#include "native/core/log.h"
#include "native/core/sha256.h"
#include "native/core/utf8.h"
#include "native/storage/file_helpers.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/test_switches.h"

namespace orvane::launcher {

namespace detail {
struct ShowChannel {
  std::mutex mutex;
  std::deque<bool> values;
  bool receiver_alive = true;
  // Kept so the receiver can end the listener's wait in accept.
  std::shared_ptr<platform::LoopbackListener> listener;
};
}  // namespace detail

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kTokenReadLimit = 4096;

std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// Compares secrets without an early exit, so the time taken tells nothing about them.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string version_text(const std::optional<Version>& version) { return version ? to_string(*version) : "unknown"; }

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

// Reads one reply: until the end of the stream, kInstanceMessageLimit bytes or a receive
// error (the receive timeout included).
struct Received {
  std::string bytes;
  std::optional<platform::Error> error;  // the receive error that ended the reading
};

Received receive_reply(const platform::LoopbackStream& stream) {
  Received received;
  std::array<std::uint8_t, kInstanceMessageLimit> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = stream.receive(std::span(buffer).subspan(filled));
    if (!got) {
      received.error = got.error();
      break;
    }
    if (*got == 0) break;
    filled += *got;
  }
  received.bytes.assign(reinterpret_cast<const char*>(buffer.data()), filled);
  return received;
}

}  // namespace

InstanceJudgement judge_instance_request(std::string_view request, const std::optional<Version>& own,
                                         const std::optional<std::string>& token) {
  if (request == kShowMessage) return {std::nullopt, false};
  if (!is_valid_utf8(request) || !starts_with(request, kHelloPrefix)) return {};
  const std::string_view rest = request.substr(kHelloPrefix.size());
  const auto space = rest.find(' ');
  const std::string_view caller_text = rest.substr(0, space);
  const std::string_view token_text =
      space == std::string_view::npos ? std::string_view() : trim_whitespace(rest.substr(space + 1));
  const auto caller = catalog::parse_tag_version(caller_text);
  const bool caller_is_newer = own && caller && precedes(*own, *caller);
  const bool have_token = token && !token->empty();
  const std::string own_text = version_text(own);
  std::string reply = std::string(kRunningPrefix) + own_text;

  if (starts_with(token_text, kChallengeField) && is_lower_hex(token_text.substr(kChallengeField.size()), 64)) {
    // A later start that wants proof before it trusts us (or sends its token). Without a
    // token there is nothing to prove: it will start on its own, so nothing is shown here.
    if (!have_token) return {reply, std::nullopt};
    reply += ' ';
    reply += kProofField;
    reply += instance_proof(*token, token_text.substr(kChallengeField.size()), own_text);
    // A newer build follows up with its token to take over; showing first would only flash.
    if (caller_is_newer) return {reply, std::nullopt};
    return {reply, false};
  }
  const bool token_matches = have_token && space != std::string_view::npos && same_secret(token_text, *token);
  return {reply, caller_is_newer && token_matches};
}

InstanceAnswer classify_instance_reply(std::string_view bytes, std::optional<std::uint32_t> receive_error,
                                       const Version& own_version, const std::optional<ProofCheck>& proof) {
  // A silence or a garbled answer proves nothing; the classic reading takes it as a running
  // instance.
  const InstanceAnswer unclear = proof ? InstanceAnswer::Unproven : InstanceAnswer::NotOlder;
  if (bytes.empty()) {
    if (!receive_error) return InstanceAnswer::NoReply;
    if (*receive_error == platform::winsock::connection_reset || *receive_error == platform::winsock::connection_aborted) {
      return InstanceAnswer::NoReply;
    }
    return unclear;
  }
  if (!is_valid_utf8(bytes) || !starts_with(bytes, kRunningPrefix)) return unclear;
  std::string_view rest = bytes.substr(kRunningPrefix.size());
  if (proof) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return InstanceAnswer::Unproven;
    const std::string_view version = rest.substr(0, space);
    const std::string expected = std::string(kProofField) + instance_proof(proof->token, proof->challenge, version);
    if (!same_secret(rest.substr(space + 1), expected)) return InstanceAnswer::Unproven;
    rest = version;
  }
  const auto theirs = catalog::parse_tag_version(rest);
  if (theirs && precedes(*theirs, own_version)) return InstanceAnswer::Older;
  return InstanceAnswer::NotOlder;
}

namespace {

struct ListenerState {
  std::shared_ptr<platform::LoopbackListener> listener;
  std::optional<Version> own_version;
  std::optional<std::string> token;
  std::shared_ptr<detail::ShowChannel> channel;
  std::shared_ptr<ShowHook> hook;
  InstanceTimings timings;
  SteadyClock now;
};

bool receiver_alive(detail::ShowChannel& channel) {
  std::lock_guard lock(channel.mutex);
  return channel.receiver_alive;
}

// False when the receiver is gone.
bool deliver(const ListenerState& state, bool value) {
  {
    std::lock_guard lock(state.channel->mutex);
    if (!state.channel->receiver_alive) return false;
    state.channel->values.push_back(value);
  }
  if (state.hook) state.hook->call();
  return true;
}

// A request being read: each has its own deadline from its acceptance, so a silent or slow
// peer holds only its own connection, never another's hello.
struct OpenRequest {
  platform::LoopbackStream stream;
  std::chrono::steady_clock::time_point deadline;
  std::array<std::uint8_t, kInstanceMessageLimit> buffer{};
  std::size_t filled = 0;
  bool complete = false;  // the end of the stream, a full buffer or a receive error
};

// Takes what has arrived without waiting.
void read_arrived(OpenRequest& request) {
  while (request.filled < request.buffer.size()) {
    auto got = request.stream.receive_ready(std::span(request.buffer).subspan(request.filled));
    if (!got) {
      if (got.error().code != platform::winsock::would_block) request.complete = true;
      return;
    }
    if (*got == 0) break;
    request.filled += *got;
  }
  request.complete = true;
}

// Judges what the request has read so far, answers, closes it and delivers. False when the
// receiver is gone.
bool finish(const ListenerState& state, OpenRequest& request) {
  const std::string_view bytes(reinterpret_cast<const char*>(request.buffer.data()), request.filled);
  const auto judgement = judge_instance_request(bytes, state.own_version, state.token);
  // A reply this short fits the fresh socket's send buffer, so sending never waits on the peer.
  if (judgement.reply) (void)request.stream.send_all(*judgement.reply);
  request.stream.close();
  return !judgement.delivery || deliver(state, *judgement.delivery);
}

enum class Serving : std::uint8_t { On, AcceptFailed, ReceiverGone };

// Takes every waiting connection. Beyond kInstanceOpenRequestLimit the oldest open request is judged
// at once with what it has, so a flood of connections holds a bounded number of descriptors.
Serving accept_waiting(const ListenerState& state, std::deque<OpenRequest>& open) {
  for (;;) {
    auto connection = state.listener->accept_ready();
    if (!connection) {
      const auto code = connection.error().code;
      if (code == platform::winsock::would_block) return Serving::On;
      if (code == platform::winsock::connection_aborted || code == platform::winsock::connection_reset) continue;
      return Serving::AcceptFailed;
    }
    open.push_back(OpenRequest{std::move(*connection), state.now() + state.timings.per_connection});
    read_arrived(open.back());
    if (open.size() > kInstanceOpenRequestLimit) {
      const bool alive = finish(state, open.front());
      open.pop_front();
      if (!alive) return Serving::ReceiverGone;
    }
  }
}

void serve_instance_requests(ListenerState state) {
  std::deque<OpenRequest> open;  // oldest first
  std::vector<const platform::LoopbackStream*> streams;
  for (;;) {
    if (!receiver_alive(*state.channel)) return;
    std::optional<milliseconds> wait;
    streams.clear();
    if (!open.empty()) {
      auto soonest = open.front().deadline;
      for (const auto& request : open) {
        soonest = std::min(soonest, request.deadline);
        streams.push_back(&request.stream);
      }
      wait = std::max(std::chrono::ceil<milliseconds>(soonest - state.now()), milliseconds(0));
    }
    auto ready = platform::wait_until_ready(*state.listener, streams, wait);
    if (!receiver_alive(*state.channel)) return;
    Serving serving = Serving::On;
    if (ready) {
      for (std::size_t i = 0; i < streams.size(); ++i) {
        if (ready->streams[i] && !open[i].complete) read_arrived(open[i]);
      }
      if (ready->listener) serving = accept_waiting(state, open);
    }
    if (serving == Serving::ReceiverGone) return;
    // Complete requests and those whose time is up are judged, in the order they came.
    const auto now = state.now();
    for (auto it = open.begin(); it != open.end();) {
      if (!it->complete && it->deadline > now) {
        ++it;
        continue;
      }
      const bool alive = finish(state, *it);
      it = open.erase(it);
      if (!alive) return;
    }
    // A failing wait or accept (no descriptors left, say) must not spin.
    if (!ready || serving == Serving::AcceptFailed) std::this_thread::sleep_for(milliseconds(10));
  }
}

std::string token_path(const std::string& local_app_data) {
  return local_app_data + "\\" + std::string(kTokenFolder) + "\\" + std::string(kTokenFile);
}

// What the token file's name held when it was read, the way our other files are read: never
// through a link, only a plain file, at most kTokenReadLimit bytes.
struct StoredToken {
  enum class Kind : std::uint8_t { Usable, Missing, Unusable } kind = Kind::Missing;
  std::string token;
  // An unusable file that could be opened: the very file judged, so that only it is deleted.
  std::optional<platform::FileHandle> file;
  // Why it was refused unread or cut off, for the log (empty for a blank or garbled file).
  std::string_view refusal;
};

StoredToken read_stored_token(const platform::Machine& machine, const std::string& path) {
  platform::OpenOptions options;
  options.read = true;
  options.delete_access = true;
  options.follow_links = false;
  options.regular_only = true;
  options.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  StoredToken stored;
  auto file = platform::open_path(machine, path, options);
  if (!file) {
    const auto code = file.error().code;
    if (code == platform::win32::file_not_found || code == platform::win32::path_not_found) return stored;
    stored.kind = StoredToken::Kind::Unusable;
    if (code == platform::win32::stopped_on_symlink) stored.refusal = "a symbolic link";
    if (code == platform::win32::bad_file_type) stored.refusal = "not a plain file";
    return stored;
  }
  stored.kind = StoredToken::Kind::Unusable;
  auto bytes = platform::read_to_end(*file, kTokenReadLimit);
  if (bytes && is_valid_utf8(*bytes)) {
    if (const auto token = trim_whitespace(*bytes); !token.empty()) {
      stored.kind = StoredToken::Kind::Usable;
      stored.token = std::string(token);
      return stored;
    }
  }
  if (!bytes && bytes.error().code == platform::win32::file_too_large) stored.refusal = "larger than 4096 bytes";
  stored.file = std::move(*file);
  return stored;
}

// A new token, written whole into a new owner-only file under a name of its own, then moved
// to the token's name only if that name is free: no other account can read it, no start
// reads half of it, and of racing first starts exactly one places its token.
void place_new_token(const platform::Machine& machine, const std::string& folder, const std::string& path,
                     const RandomSource& random) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  random(bytes);
  const std::string token = to_hex(bytes);
  const std::string temporary = folder + "\\" + std::string(kTokenFile) + "." + random_token(random, 12) + ".tmp";
  platform::OpenOptions options;
  options.read = false;
  options.write = true;
  options.creation = platform::Creation::CreateNew;
  options.posix_mode = 0600;
  auto file = platform::open_path(machine, temporary, options);
  if (!file) return;
  const bool written =
      file->write_all(std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size())) && file->flush();
  file->close();
  if (!written || !platform::rename_path(machine, temporary, path, false)) {
    (void)platform::delete_path(machine, temporary);
  }
}

ShowRequests start_anyway() { return ShowRequests::dead(); }

}  // namespace

bool ShowHook::set(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  if (hook_) return false;
  hook_ = std::move(hook);
  return true;
}

void ShowHook::call() const {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook();
}

ShowRequests ShowRequests::dead() {
  auto channel = std::make_shared<detail::ShowChannel>();
  channel->receiver_alive = false;
  return ShowRequests(std::move(channel));
}

ShowRequests ShowRequests::local(std::function<void(bool)>& deliver) {
  auto channel = std::make_shared<detail::ShowChannel>();
  deliver = [weak = std::weak_ptr<detail::ShowChannel>(channel)](bool value) {
    if (auto c = weak.lock()) {
      std::lock_guard lock(c->mutex);
      if (c->receiver_alive) c->values.push_back(value);
    }
  };
  return ShowRequests(std::move(channel));
}

ShowRequests& ShowRequests::operator=(ShowRequests&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

ShowRequests::~ShowRequests() { release(); }

void ShowRequests::release() {
  if (!channel_) return;
  std::shared_ptr<platform::LoopbackListener> listener;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    listener = std::move(channel_->listener);
  }
  if (listener) listener->interrupt();
  channel_.reset();
}

bool ShowRequests::live() const {
  if (!channel_) return false;
  std::lock_guard lock(channel_->mutex);
  return channel_->listener != nullptr;
}

std::optional<bool> ShowRequests::try_recv() {
  if (!channel_) return std::nullopt;
  std::lock_guard lock(channel_->mutex);
  if (channel_->values.empty()) return std::nullopt;
  const bool value = channel_->values.front();
  channel_->values.pop_front();
  return value;
}

std::optional<std::string> load_instance_token(const platform::Machine& machine, const RandomSource& random) {
  auto local = platform::known_folder(machine, platform::KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  const std::string folder = *local + "\\" + std::string(kTokenFolder);
  const std::string path = token_path(*local);
  auto stored = read_stored_token(machine, path);
  if (stored.kind == StoredToken::Kind::Usable) return std::move(stored.token);
  if (!stored.refusal.empty()) {
    log::warn(kInstanceTarget, "the instance token file {} is {}; not reading it, and making a new one", path,
              stored.refusal);
  }
  if (stored.kind == StoredToken::Kind::Unusable) {
    // Make way for a new token. Deleted are only the file judged unusable (through its handle)
    // or, when it could not be opened, the name itself: a link goes, never what it leads to,
    // and a folder stays. Right away, so that a token another start placed meanwhile stays.
    if (stored.file) {
      (void)stored.file->delete_file();
      stored.file->close();
    } else {
      (void)platform::delete_path(machine, path);
    }
  }
  (void)storage::create_directories(machine, folder);
  place_new_token(machine, folder, path, random);
  // Ours or a racing start's: every start takes the one token on disk.
  auto placed = read_stored_token(machine, path);
  if (placed.kind != StoredToken::Kind::Usable) return std::nullopt;
  return std::move(placed.token);
}

std::string instance_proof(std::string_view token, std::string_view challenge, std::string_view version) {
  constexpr std::size_t block = 64;
  std::array<std::uint8_t, block> key{};
  if (token.size() > block) {
    const auto hashed = sha256(std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    std::copy(hashed.begin(), hashed.end(), key.begin());
  } else {
    std::copy(token.begin(), token.end(), key.begin());
  }
  std::array<std::uint8_t, block> inner_pad{};
  std::array<std::uint8_t, block> outer_pad{};
  for (std::size_t i = 0; i < block; ++i) {
    inner_pad[i] = static_cast<std::uint8_t>(key[i] ^ 0x36);
    outer_pad[i] = static_cast<std::uint8_t>(key[i] ^ 0x5c);
  }
  Sha256 inner;
  inner.update(inner_pad);
  inner.update("orvane-instance-proof\n");
  inner.update(version);
  inner.update("\n");
  inner.update(challenge);
  const auto inner_digest = inner.finish();
  Sha256 outer;
  outer.update(outer_pad);
  outer.update(inner_digest);
  return outer.finish_hex();
}

std::string hello_message(const Version& own_version, std::string_view rest) {
  std::string message = std::string(kHelloPrefix) + to_string(own_version);
  if (!rest.empty()) {
    message += ' ';
    message += rest;
  }
  return message;
}

platform::Result<InstanceAnswer> send_instance_request(std::uint16_t port, const Version& own_version,
                                                       std::string_view message, const InstanceTimings& timings,
                                                       const std::optional<ProofCheck>& proof) {
  auto stream = platform::LoopbackStream::connect(port, timings.connect);
  if (!stream) return tl::make_unexpected(stream.error());
  if (auto sent = stream->send_all(message); !sent) return tl::make_unexpected(sent.error());
  if (auto ended = stream->shutdown_send(); !ended) return tl::make_unexpected(ended.error());
  (void)stream->set_receive_timeout(std::max(timings.reply, milliseconds(1)));
  const auto reply = receive_reply(*stream);
  stream->close();
  // A receive error after some bytes is passed over: the bytes are judged.
  std::optional<std::uint32_t> error;
  if (reply.error) error = reply.error->code;
  return classify_instance_reply(reply.bytes, error, own_version, proof);
}

ShowRequests spawn_instance_listener(platform::LoopbackListener listener, std::optional<Version> own_version,
                                     std::optional<std::string> token, std::shared_ptr<ShowHook> hook,
                                     InstanceTimings timings, SteadyClock now) {
  auto channel = std::make_shared<detail::ShowChannel>();
  auto shared_listener = std::make_shared<platform::LoopbackListener>(std::move(listener));
  channel->listener = shared_listener;
  ListenerState state{shared_listener, std::move(own_version), std::move(token), channel, std::move(hook),
                      timings, now ? std::move(now) : SteadyClock(steady_now)};
  try {
    std::thread([state = std::move(state)]() mutable {
      try {
        serve_instance_requests(std::move(state));
      } catch (...) {
        // The listener ends; later starts then find the port free or get no answer.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No listener thread: this process serves no requests, like one that started anyway.
    log::warn(kInstanceTarget, "the single-instance listener could not start; running without it");
    return ShowRequests::dead();
  }
  return ShowRequests(std::move(channel));
}

std::optional<ShowRequests> acquire_single_instance(const platform::Machine& machine, std::shared_ptr<ShowHook> hook,
                                                    const InstanceOptions& options) {
  const RandomSource random = options.random ? options.random : system_random_source();
  const SteadyClock now = options.now ? options.now : SteadyClock(steady_now);
  const Sleep sleep = options.sleep ? options.sleep : Sleep([](milliseconds d) { std::this_thread::sleep_for(d); });
  const auto& timings = options.timings;

  const auto token = load_instance_token(machine, random);
  const auto own = catalog::parse_tag_version(options.own_version_text);
  auto listen = [&](platform::LoopbackListener bound) {
    return spawn_instance_listener(std::move(bound), own, token, hook, timings, now);
  };
  if (auto bound = platform::LoopbackListener::bind(options.port)) return listen(std::move(*bound));

  // What follows asks the running one for its window; Windows lets it come to the front only
  // if this process, which the user just started, allows it.
  platform::allow_foreground_hand_over();
  if (!own) {
    // Nothing to compare: just ask for the window.
    auto stream = platform::LoopbackStream::connect(options.port, timings.connect);
    if (stream && stream->send_all(kShowMessage)) return std::nullopt;
    return start_anyway();
  }

  platform::Result<InstanceAnswer> answer = InstanceAnswer::NoReply;
  const bool have_token = token && !token->empty();
  if (have_token) {
    const std::string challenge = random_token(random, 64);
    answer = send_instance_request(options.port, *own, hello_message(*own, std::string(kChallengeField) + challenge),
                                   timings, ProofCheck{*token, challenge});
  } else {
    answer = send_instance_request(options.port, *own, hello_message(*own), timings, std::nullopt);
  }
  if (!answer) return start_anyway();

  switch (*answer) {
    case InstanceAnswer::NotOlder:
      return std::nullopt;
    case InstanceAnswer::NoReply:
      log::warn(kInstanceTarget, "an older Belmuth Launcher is running and can't be asked to quit; starting anyway");
      return start_anyway();
    case InstanceAnswer::Unproven:
      log::warn(kInstanceTarget,
                "the program on the single-instance port (127.0.0.1:{}) didn't prove it is this user's Orvane; "
                "starting anyway",
                options.port);
      return start_anyway();
    case InstanceAnswer::Older:
      break;
  }

  // The running instance is ours and older: ask it, with the token, to make way.
  if (have_token) (void)send_instance_request(options.port, *own, hello_message(*own, *token), timings, std::nullopt);
  const auto deadline = now() + timings.takeover_wait;
  for (;;) {
    if (now() >= deadline) return std::nullopt;
    if (auto bound = platform::LoopbackListener::bind(options.port)) return listen(std::move(*bound));
    sleep(timings.takeover_step);
  }
}

std::uint16_t instance_port(const platform::Machine& machine) {
  const auto variable = platform::test_switch_variable(platform::TestSwitch::InstancePort);
  if (!variable) return kInstancePort;
  const auto value = machine.environment_variable(*variable);
  if (!value) return kInstancePort;
  unsigned port = 0;
  const auto* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, port);
  if (ec == std::errc() && ptr == end && port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
  log::warn(kInstanceTarget, "{} is no port number (\"{}\"); using {}", *variable, *value, kInstancePort);
  return kInstancePort;
}

}  // namespace orvane::launcher

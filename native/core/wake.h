#pragma once
// Waking the user interface from any thread. The window's event loop wakes on a repaint
// request of the window's GUI context; the tray-only loop waits on the wake channel, a channel
// of capacity 1 without data, so that any number of wakes before its next wait leave exactly
// one message. `UiWaker` does both on every wake.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

// The part of a GUI context that a wake needs: a repaint request that is safe from any
// thread. The shell implements it over its toolkit's context.
class RepaintTarget {
 public:
  virtual ~RepaintTarget() = default;
  virtual void request_repaint() = 0;
};

namespace detail {
struct WakeChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  bool pending = false;
  bool receiver_alive = true;
  int senders = 0;
};
}  // namespace detail

class WakeReceiver;

// The sending end. Sending never waits: a pending message or a gone receiver both make the
// send a no-op.
class WakeSender {
 public:
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender&) = delete;
  ~WakeSender();
  void try_send() const;

 private:
  friend struct WakeChannel;
  explicit WakeSender(std::shared_ptr<detail::WakeChannelState> state);
  std::shared_ptr<detail::WakeChannelState> state_;
};

enum class WakeWait : unsigned char { Woken, TimedOut, Disconnected };

// The receiving end, owned by the tray-only loop.
class WakeReceiver {
 public:
  WakeReceiver(WakeReceiver&& other) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) = delete;
  WakeReceiver(const WakeReceiver&) = delete;
  ~WakeReceiver();

  // Takes the pending message if there is one.
  bool try_recv();
  // Waits for a message; Disconnected once every sender is gone and nothing is pending.
  WakeWait recv();
  // As recv, but gives up at `deadline`.
  WakeWait recv_until(std::chrono::steady_clock::time_point deadline);

 private:
  friend struct WakeChannel;
  explicit WakeReceiver(std::shared_ptr<detail::WakeChannelState> state);
  std::shared_ptr<detail::WakeChannelState> state_;
};

struct WakeChannel {
  WakeSender sender;
  WakeReceiver receiver;
  static WakeChannel make();
};

// One per process, shared by every holder (the wake callback, the show hook, the shell).
class UiWaker {
 public:
  explicit UiWaker(WakeSender sender);

  // Repaint request on the window's context (if any), then one message on the channel.
  // Callable from any thread; never fails and never waits on the channel.
  void wake_ui();
  // Replaces the window's context (none while no window exists).
  void set_wake_context(std::shared_ptr<RepaintTarget> context);

  // Set by the tray's Quit, cleared by the shell tick, read by the quit watchdog.
  std::atomic<bool> quit_flag{false};

 private:
  WakeSender wake_sender_;
  std::mutex context_slot_mutex_;
  std::shared_ptr<RepaintTarget> context_slot_;
};

// The shared wake callback the backend calls after every event: no argument, no result.
using WakeFn = std::function<void()>;

// A callable holding one handle to the waker; calling it wakes the user interface. Used for
// the backend's WakeFn and for the single-instance service's show hook.
WakeFn make_wake_fn(std::shared_ptr<UiWaker> waker);

}  // namespace orvane

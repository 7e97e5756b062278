/*
 * Implements a one-message wake channel and the waker that feeds it. Senders and the receiver
 * share one state, whose mutex guards the pending flag, the sender count and the receiver's
 * liveness. A send sets the flag and signals; a receive waits for the flag or for the last sender
 * to go, then clears it. `UiWaker` requests a repaint before sending.
 */
#include "native/core/wake.h"

#include <utility>

namespace orvane {

WakeSender::WakeSender(std::shared_ptr<detail::WakeChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

// Delegates so that the copy is counted too. The class has no move constructor, so std::move on a
// sender also ends up here.
WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.state_) {}

WakeSender::~WakeSender() {
  bool last = false;
  {
    std::lock_guard lock(state_->mutex);
    last = --state_->senders == 0;
  }
  // A receiver blocked without a deadline would otherwise never learn that no message can come.
  if (last) state_->ready.notify_all();
}

void WakeSender::try_send() const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->pending) return;
    state_->pending = true;
  }
  state_->ready.notify_one();
}

WakeReceiver::WakeReceiver(std::shared_ptr<detail::WakeChannelState> state) : state_(std::move(state)) {}

WakeReceiver::~WakeReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->pending = false;
}

bool WakeReceiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  const bool had = state_->pending;
  state_->pending = false;
  return had;
}

WakeWait WakeReceiver::recv() {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return state_->pending || state_->senders == 0; });
  // Testing pending first delivers a message left by the last sender before Disconnected is
  // reported.
  if (!state_->pending) return WakeWait::Disconnected;
  state_->pending = false;
  return WakeWait::Woken;
}

WakeWait WakeReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  if (!state_->ready.wait_until(lock, deadline, [&] { return state_->pending || state_->senders == 0; })) {
    return WakeWait::TimedOut;
  }
  if (!state_->pending) return WakeWait::Disconnected;
  state_->pending = false;
  return WakeWait::Woken;
}

WakeChannel WakeChannel::make() {
  auto state = std::make_shared<detail::WakeChannelState>();
  return WakeChannel{WakeSender(state), WakeReceiver(state)};
}

UiWaker::UiWaker(WakeSender sender) : wake_sender_(std::move(sender)) {}

void UiWaker::wake_ui() {
  {
    std::lock_guard lock(context_slot_mutex_);
    // Runs under the slot lock, so request_repaint must not call back into this waker on the same
    // thread: the mutex is not recursive.
    if (context_slot_) context_slot_->request_repaint();
  }
  wake_sender_.try_send();
}

void UiWaker::set_wake_context(std::shared_ptr<RepaintTarget> context) {
  // Declared before the locked block so that it outlives the lock; a context's destructor may then
  // use the waker without deadlock.
  std::shared_ptr<RepaintTarget> previous;
  {
    std::lock_guard lock(context_slot_mutex_);
    previous = std::exchange(context_slot_, std::move(context));
  }
  // The previous context is released outside the slot lock.
}

WakeFn make_wake_fn(std::shared_ptr<UiWaker> waker) {
  return [waker = std::move(waker)] { waker->wake_ui(); };
}

}  // namespace orvane

/*
 * Exercises the wake-up path from worker threads to the UI. A UiWaker is built on the sender of a
 * WakeChannel and can be given a repaint target; wake_ui then signals both. The channel keeps at
 * most one pending message, so the receiver learns that something happened, not how often.
 */
#include "native/core/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Counts repaint requests. The counter is atomic because request_repaint runs on whichever thread
// wakes the UI.
class CountingContext : public RepaintTarget {
 public:
  void request_repaint() override { ++repaints; }
  std::atomic<int> repaints{0};
};

TEST(WakeChannel, ManyWakesLeaveOneMessage) {
  auto channel = WakeChannel::make();
  auto waker = std::make_shared<UiWaker>(channel.sender);
  const WakeFn wake = make_wake_fn(waker);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) wake();
    });
  }
  // Joining first ensures that all 100 wakes are over, so no new message can arrive after recv has
  // taken the pending one.
  for (auto& t : threads) t.join();
  EXPECT_EQ(channel.receiver.recv(), WakeWait::Woken);
  EXPECT_FALSE(channel.receiver.try_recv());
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(channel.receiver.recv_until(past), WakeWait::TimedOut);
}

TEST(WakeChannel, WakeAfterTheReceiverIsGoneIsIgnored) {
  auto channel = WakeChannel::make();
  auto waker = std::make_shared<UiWaker>(channel.sender);
  { WakeReceiver gone = std::move(channel.receiver); }
  waker->wake_ui();  // no error, nothing to receive
  SUCCEED();
}

TEST(WakeChannel, ReceiverSeesDisconnectWhenEverySenderIsGone) {
  std::optional<WakeReceiver> receiver;
  {
    auto channel = WakeChannel::make();
    // Moved out so that the receiver outlives the block, whose end destroys both the waker and the
    // channel's own sender.
    receiver.emplace(std::move(channel.receiver));
    UiWaker waker(channel.sender);
    waker.wake_ui();
  }
  EXPECT_EQ(receiver->recv(), WakeWait::Woken);  // the pending message is still delivered
  EXPECT_EQ(receiver->recv(), WakeWait::Disconnected);
}

TEST(UiWaker, RepaintsTheWindowContextAndSignalsTheChannel) {
  auto channel = WakeChannel::make();
  UiWaker waker(channel.sender);
  waker.wake_ui();  // no window: only the channel
  EXPECT_TRUE(channel.receiver.try_recv());

  auto context = std::make_shared<CountingContext>();
  waker.set_wake_context(context);
  waker.wake_ui();
  waker.wake_ui();
  EXPECT_EQ(context->repaints, 2);
  // A wake during a window run leaves a message for the first tray-only pass.
  EXPECT_TRUE(channel.receiver.try_recv());

  waker.set_wake_context(nullptr);
  waker.wake_ui();
  EXPECT_EQ(context->repaints, 2);
  EXPECT_FALSE(waker.quit_flag.load());
}

TEST(UiWaker, ClearingTheContextWhileWakingIsSafe) {
  auto channel = WakeChannel::make();
  UiWaker waker(channel.sender);
  std::atomic<bool> stop{false};
  std::thread waking([&] {
    // The do-while wakes at least once even if stop is set before the thread gets to run; the
    // final try_recv relies on that.
    do {
      waker.wake_ui();
    } while (!stop);
  });
  for (int i = 0; i < 200; ++i) {
    waker.set_wake_context(std::make_shared<CountingContext>());
    waker.set_wake_context(nullptr);
  }
  stop = true;
  waking.join();
  EXPECT_TRUE(channel.receiver.try_recv());
}

}  // namespace
}  // namespace orvane

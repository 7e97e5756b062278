// Loopback sockets: the port is held while a listener lives, is free again at once after it
// closed (even with connections still closing), a blocked accept or wait can be ended, and
// what is ready can be taken without waiting.

#include "platform/loopback.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::platform {
namespace {

using std::chrono::milliseconds;

TEST(Loopback, ThePortIsHeldWhileTheListenerLivesAndFreeAfterIt) {
  // Port 0 lets the system pick a free port, and port() then tells the real number.
  auto first = LoopbackListener::bind(0);
  ASSERT_TRUE(first);
  const auto port = first->port();
  ASSERT_NE(port, 0);
  auto second = LoopbackListener::bind(port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, winsock::address_in_use);

  // The listener's side closes first, so its end of the connection lingers in TIME_WAIT.
  auto client = LoopbackStream::connect(port, milliseconds(1000));
  ASSERT_TRUE(client);
  {
    // The accepted stream closes when this scope ends, before client->close() below. Closing the
    // client first would move TIME_WAIT to the client's end and leave the rebinding untested.
    auto accepted = first->accept();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->send_all("bye"));
  }
  std::uint8_t reply[8];
  EXPECT_EQ(client->receive(reply), 3u);
  // After the 3 bytes of "bye", 0 means the other side has closed, so the client is surely the
  // second to close.
  EXPECT_EQ(client->receive(reply), 0u);
  client->close();
  *first = LoopbackListener();
  // The assignment above dropped the listening socket, so the same port must bind at once.
  EXPECT_TRUE(LoopbackListener::bind(port));
}

TEST(Loopback, AConnectionToAClosedPortIsRefused) {
  std::uint16_t port = 0;
  {
    auto listener = LoopbackListener::bind(0);
    ASSERT_TRUE(listener);
    port = listener->port();
  }
  // The long limit leaves room for the refusal to arrive, so the error is not a timeout.
  auto refused = LoopbackStream::connect(port, milliseconds(10'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, winsock::connection_refused);
  EXPECT_EQ(refused.error().message, "No connection could be made because the target machine actively refused it.");
}

TEST(Loopback, InterruptEndsAWaitingAcceptAndTimeoutsAreTold) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  auto waiting = std::async(std::launch::async, [&] { return listener->accept().has_value(); });
  // Still running after 50 ms means accept is blocked and did not fail at once.
  EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
  listener->interrupt();
  EXPECT_FALSE(waiting.get());

  auto open = LoopbackListener::bind(0);
  ASSERT_TRUE(open);
  // The connection succeeds without an accept because the system queues it for the listener.
  auto client = LoopbackStream::connect(open->port(), milliseconds(1000));
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->set_receive_timeout(milliseconds(20)));
  std::uint8_t byte = 0;
  // Nothing is sent, so the 20 ms run out. That is an error, unlike 0 bytes, which means the
  // stream ended.
  auto silent = client->receive(std::span<std::uint8_t>(&byte, 1));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().code, winsock::timed_out);
}

TEST(Loopback, WhatIsReadyIsToldAndTakenWithoutWaiting) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  const auto nothing_waits = listener->accept_ready();
  ASSERT_FALSE(nothing_waits);
  EXPECT_EQ(nothing_waits.error().code, winsock::would_block);
  // A zero timeout only polls, and finding nothing ready is a success with the flags unset.
  auto idle = wait_until_ready(*listener, {}, milliseconds(0));
  ASSERT_TRUE(idle);
  EXPECT_FALSE(idle->listener);

  auto client = LoopbackStream::connect(listener->port(), milliseconds(1000));
  ASSERT_TRUE(client);
  // With nullopt the wait has no time limit, so it returns here because the client is queued.
  auto knocked = wait_until_ready(*listener, {}, std::nullopt);
  ASSERT_TRUE(knocked);
  EXPECT_TRUE(knocked->listener);
  auto accepted = listener->accept_ready();
  ASSERT_TRUE(accepted);

  std::uint8_t buffer[8];
  // The result's streams flags answer to these pointers by position.
  const LoopbackStream* watched[] = {&*accepted};
  auto quiet = wait_until_ready(*listener, watched, milliseconds(0));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->streams, std::vector<bool>{false});
  const auto none_yet = accepted->receive_ready(buffer);
  ASSERT_FALSE(none_yet);
  EXPECT_EQ(none_yet.error().code, winsock::would_block);

  ASSERT_TRUE(client->send_all("hi"));
  auto bytes = wait_until_ready(*listener, watched, std::nullopt);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->streams, std::vector<bool>{true});
  // Takes both bytes, so the next readiness can only come from the end of the stream.
  EXPECT_EQ(accepted->receive_ready(buffer), 2u);
  ASSERT_TRUE(client->shutdown_send());
  auto ended = wait_until_ready(*listener, watched, std::nullopt);
  ASSERT_TRUE(ended);
  // An ended stream counts as ready, and receive_ready then gives 0 instead of would_block.
  EXPECT_EQ(ended->streams, std::vector<bool>{true});
  EXPECT_EQ(accepted->receive_ready(buffer), 0u);

  // An owner ends another thread's wait the way it ends a waiting accept.
  auto waiting = std::async(std::launch::async, [&] { return wait_until_ready(*listener, {}, std::nullopt); });
  EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
  listener->interrupt();
  auto interrupted = waiting.get();
  ASSERT_TRUE(interrupted);
  // An interrupt shows as a ready listener although no client is queued, so the caller learns of
  // it from the accept_ready that fails next.
  EXPECT_TRUE(interrupted->listener);
  EXPECT_FALSE(listener->accept_ready());
}

}  // namespace
}  // namespace orvane::platform

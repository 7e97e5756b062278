// Loopback sockets: the port is held while a listener lives, is free again at once after it
// closed (even with connections still closing), and a blocked accept can be ended.

#include "platform/loopback.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::platform {
namespace {

using std::chrono::milliseconds;

TEST(Loopback, ThePortIsHeldWhileTheListenerLivesAndFreeAfterIt) {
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
    auto accepted = first->accept();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->send_all("bye"));
  }
  std::uint8_t reply[8];
  EXPECT_EQ(client->receive(reply), 3u);
  EXPECT_EQ(client->receive(reply), 0u);
  client->close();
  *first = LoopbackListener();
  EXPECT_TRUE(LoopbackListener::bind(port));
}

TEST(Loopback, InterruptEndsAWaitingAcceptAndTimeoutsAreTold) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener);
  auto waiting = std::async(std::launch::async, [&] { return listener->accept().has_value(); });
  EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
  listener->interrupt();
  EXPECT_FALSE(waiting.get());

  auto open = LoopbackListener::bind(0);
  ASSERT_TRUE(open);
  auto client = LoopbackStream::connect(open->port(), milliseconds(1000));
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->set_receive_timeout(milliseconds(20)));
  std::uint8_t byte = 0;
  auto silent = client->receive(std::span<std::uint8_t>(&byte, 1));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().code, winsock::timed_out);
}

}  // namespace
}  // namespace orvane::platform

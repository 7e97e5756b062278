// The name a history worker's thread gets from Linux, which keeps 15 bytes of it.

#include <gtest/gtest.h>

#include "platform/thread_name.h"

namespace orvane::backend::test {
namespace {

TEST(ThreadNames, SystemKeepsFifteenBytesWithoutSplittingACharacter) {
  EXPECT_EQ(platform::system_thread_name("history-lumivar"), "history-lumivar");
  EXPECT_EQ(platform::system_thread_name("history-photoforge"), "history-photofo");
  EXPECT_EQ(platform::system_thread_name("history-abcdefé"), "history-abcdef");  // é would be bytes 15-16
}

}  // namespace
}  // namespace orvane::backend::test

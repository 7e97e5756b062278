// The name a history worker's thread gets from Windows, which keeps the whole description.

#include <gtest/gtest.h>

#include "platform/thread_name.h"

namespace orvane::backend::test {
namespace {

TEST(ThreadNames, SystemKeepsTheWholeName) {
  for (const char* name : {"history-lumivar", "history-photoforge", "history-abcdefé"}) {
    EXPECT_EQ(platform::system_thread_name(name), name);
  }
}

}  // namespace
}  // namespace orvane::backend::test

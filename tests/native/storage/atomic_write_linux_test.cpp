// The by-name reader and states only Linux can plant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native/storage/file_helpers.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace orvane::storage {
namespace {

// The by-name reader never waits on a FIFO, even one that a writer holds open.
TEST(ReadFileOnLinux, AFifoIsRefusedWithoutWaiting) {
  test::TempDir temp;
  const auto machine = *platform::Machine::open({.root = temp.path() / "machine", .user_name = std::string("tester")});
  const auto fifo = *machine.to_host_path("C:\\fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  auto read = read_file(machine, "C:\\fifo");
  ::close(writer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, platform::win32::bad_file_type);
}

}  // namespace
}  // namespace orvane::storage

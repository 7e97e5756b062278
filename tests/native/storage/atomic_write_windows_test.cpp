// The by-name reader and what Windows puts in a file's place: a device, a pipe, a file that
// another program holds without sharing.
#include <gtest/gtest.h>

#include "native/storage/file_helpers.h"
#include "platform/machine.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::storage {
namespace {

TEST(ReadFileOnWindows, DevicesAndPipesAreNeverOpened) {
  test::TempDir temp;
  const auto machine = *platform::Machine::open({.root = temp.path() / "machine", .user_name = std::string("tester")});
  // A pipe whose server never writes would hold a read for ever; the reader never opens it.
  const std::string pipe_name = "orvane-test-" + temp.path().filename().string();
  const auto pipe = test::serve_silent_pipe(pipe_name);
  const std::string paths[] = {"C:\\CON", "C:\\NUL.txt", "C:\\Users\\aux", "\\\\.\\pipe\\" + pipe_name};
  for (const auto& path : paths) {
    auto read = read_file(machine, path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().code, platform::win32::invalid_name) << path;
  }
}

TEST(ReadFileOnWindows, AFileHeldWithoutSharingIsASharingViolation) {
  test::TempDir temp;
  const auto machine = *platform::Machine::open({.root = temp.path() / "machine", .user_name = std::string("tester")});
  test::write_file(*machine.to_host_path("C:\\held.txt"), "held");
  {
    const auto held = test::hold_without_sharing(*machine.to_host_path("C:\\held.txt"));
    auto read = read_file(machine, "C:\\held.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, platform::win32::sharing_violation);
  }
  EXPECT_EQ(read_file(machine, "C:\\held.txt")->bytes, "held");
}

}  // namespace
}  // namespace orvane::storage

// Windows paths and host paths through the machine's drives.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

using HostPaths = test::MachineFixture;

TEST_F(HostPaths, ConvertsThroughTheMachineRoot) {
  const auto c = machine.drive_c();
  EXPECT_EQ(*machine.to_host_path("C:\\Users\\alice"), c / "Users" / "alice");
  // The drive letter's case and the slash direction do not matter, and dot parts are resolved in
  // the text: "." is dropped and "x/.." cancels out, which leaves C:\Program Files.
  EXPECT_EQ(*machine.to_host_path("c:/Program Files/./x/.."), c / "Program Files");
  EXPECT_EQ(*machine.to_host_path("\\\\?\\C:\\x"), c / "x");
  EXPECT_EQ(*machine.to_host_path("C:\\..\\.."), c);  // never above the drive root

  EXPECT_EQ(*machine.to_windows_path(c / "Users" / "alice"), "C:\\Users\\alice");
  EXPECT_EQ(*machine.to_windows_path(c), "C:\\");
}

TEST_F(HostPaths, RefusesNamesWindowsCannotReach) {
  // Network shares get bad_netpath in both the plain and the \\?\UNC spelling. The other rows get
  // invalid_name: device and volume names, paths without a full drive root, and parts with a
  // trailing dot, a reserved name or a stream colon.
  const std::pair<const char*, std::uint32_t> refused[] = {
      {"\\\\server\\share\\x", win32::bad_netpath},
      {"\\\\?\\UNC\\server\\share", win32::bad_netpath},
      {"\\\\.\\pipe\\x", win32::invalid_name},
      {"\\\\?\\Volume{1}\\x", win32::invalid_name},
      {"C:relative", win32::invalid_name},
      {"relative\\x", win32::invalid_name},
      {"\\rooted", win32::invalid_name},
      {"C:\\a.\\b", win32::invalid_name},
      {"C:\\CON", win32::invalid_name},
      {"C:\\a:stream", win32::invalid_name},
      {"\\\\?\\C:\\a\\..\\b", win32::invalid_name},  // verbatim ".." is a name Windows can't store
  };
  for (const auto& [text, code] : refused) {
    auto host = machine.to_host_path(text);
    // Stops before error() is read, which is only valid when the conversion failed.
    ASSERT_FALSE(host) << text;
    EXPECT_EQ(host.error().code, code) << text;
  }
  // A relative host path lies under no drive.
  EXPECT_FALSE(machine.to_windows_path("relative/x"));
}

}  // namespace
}  // namespace orvane::platform

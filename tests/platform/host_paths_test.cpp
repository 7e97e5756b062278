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
  EXPECT_EQ(*machine.to_host_path("c:/Program Files/./x/.."), c / "Program Files");
  EXPECT_EQ(*machine.to_host_path("\\\\?\\C:\\x"), c / "x");
  EXPECT_EQ(*machine.to_host_path("Z:\\usr\\bin"), std::filesystem::path("/usr/bin"));
  EXPECT_EQ(*machine.to_host_path("C:\\..\\.."), c);  // never above the drive root

  EXPECT_EQ(*machine.to_windows_path(c / "Users" / "alice"), "C:\\Users\\alice");
  EXPECT_EQ(*machine.to_windows_path(c), "C:\\");
  EXPECT_EQ(*machine.to_windows_path("/usr/bin/../lib"), "Z:\\usr\\lib");
  EXPECT_EQ(*machine.to_windows_path("/"), "Z:\\");
}

TEST_F(HostPaths, RefusesNamesWindowsCannotReach) {
  const std::pair<const char*, std::uint32_t> refused[] = {
      {"D:\\x", win32::path_not_found},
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
    ASSERT_FALSE(host) << text;
    EXPECT_EQ(host.error().code, code) << text;
  }
  for (const char* host : {"/tmp/a\\b", "/tmp/a:b", "/tmp/trailing.", "/tmp/CON"}) {
    auto w = machine.to_windows_path(host);
    ASSERT_FALSE(w) << host;
    EXPECT_EQ(w.error().code, win32::invalid_name) << host;
  }
  EXPECT_EQ(machine.to_windows_path(std::string("/tmp/\xff")).error().code, win32::no_unicode_translation);
  EXPECT_FALSE(machine.to_windows_path("relative/x"));
}

}  // namespace
}  // namespace orvane::platform

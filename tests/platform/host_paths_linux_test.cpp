// The Linux machine's drives: Z: is the host's "/", no other drive exists, and host names
// Windows cannot store have no Windows name.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

using HostPathsLinux = test::MachineFixture;

TEST_F(HostPathsLinux, DriveZIsTheHostRoot) {
  EXPECT_EQ(*machine.to_host_path("Z:\\usr\\bin"), std::filesystem::path("/usr/bin"));
  EXPECT_EQ(*machine.to_windows_path("/usr/bin/../lib"), "Z:\\usr\\lib");
  EXPECT_EQ(*machine.to_windows_path("/"), "Z:\\");
}

TEST_F(HostPathsLinux, RefusesOtherDrivesAndHostNamesWindowsCannotStore) {
  EXPECT_EQ(machine.to_host_path("D:\\x").error().code, win32::path_not_found);
  for (const char* host : {"/tmp/a\\b", "/tmp/a:b", "/tmp/trailing.", "/tmp/CON"}) {
    auto w = machine.to_windows_path(host);
    ASSERT_FALSE(w) << host;
    EXPECT_EQ(w.error().code, win32::invalid_name) << host;
  }
  EXPECT_EQ(machine.to_windows_path(std::string("/tmp/\xff")).error().code, win32::no_unicode_translation);
}

}  // namespace
}  // namespace orvane::platform

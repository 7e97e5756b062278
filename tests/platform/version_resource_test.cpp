#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform_test_support.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::platform {
namespace {

namespace pe = orvane::test::pe;

struct VersionFileTest : test::MachineFixture {};

TEST_F(VersionFileTest, ReadsAFileByItsWindowsPath) {
  const auto folder = *machine.to_host_path("C:\\Program Files\\Belmuth");
  std::filesystem::create_directories(folder);
  const auto bytes = pe::build_pe(pe::product_version_spec("3.0.7"), 48'213).bytes;
  orvane::test::write_file(folder / "belmuth.exe", std::string(bytes.begin(), bytes.end()));
  auto info = read_file_version_info(machine, "C:\\Program Files\\Belmuth\\belmuth.exe");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->query_string({0x0409, 0x04B0}, "ProductVersion"), "3.0.7");
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth\\other.exe").error().code,
            win32::file_not_found);
  const auto plain = pe::build_pe(std::nullopt).bytes;
  orvane::test::write_file(folder / "plain.exe", std::string(plain.begin(), plain.end()));
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth\\plain.exe").error().code,
            win32::resource_data_not_found);
#ifndef _WIN32
  // The Linux model opens regular files only.
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth").error().code, win32::bad_file_type);
#endif
}

}  // namespace
}  // namespace orvane::platform

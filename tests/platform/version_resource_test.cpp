/*
 * Builds small PE images, writes them into the host folder behind a Windows path and reads their
 * version strings back through read_file_version_info. The folder comes from the fixture's
 * machine, so each read also goes through that machine's mapping of Windows paths. One test covers
 * a hit and three distinct failures by path; the other puts a language pack beside the file and
 * expects path and handle to give the same string.
 */
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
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
  // The string is asked for under US English (0x0409) and the Unicode code page (0x04B0).
  EXPECT_EQ(info->query_string({0x0409, 0x04B0}, "ProductVersion"), "3.0.7");
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth\\other.exe").error().code,
            win32::file_not_found);
  // An image built without a version spec still opens, so its error differs from that of a missing
  // file.
  const auto plain = pe::build_pe(std::nullopt).bytes;
  orvane::test::write_file(folder / "plain.exe", std::string(plain.begin(), plain.end()));
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth\\plain.exe").error().code,
            win32::resource_data_not_found);
  EXPECT_EQ(read_file_version_info(machine, "C:\\Program Files\\Belmuth").error().code, win32::bad_file_type);
}

// The table key is the translation pair in hex, 0x0409 and 0x04B0 giving 040904B0. Specs made here
// differ only in ProductName, so the name read back tells which file it came from.
pe::VersionSpec named_spec(const std::string& product_name) {
  return pe::VersionSpec{{{0x0409, 0x04B0}}, {{"040904B0", {{"ProductName", product_name}, {"ProductVersion", "1.0"}}}}};
}

// Windows' version functions take the strings of a language pack (a .mui file in a language
// folder beside the file) where there is one; ours are the file's own, by path and by handle.
TEST_F(VersionFileTest, TheStringsAreTheFilesOwnNotItsLanguagePacks) {
  const auto folder = *machine.to_host_path("C:\\Program Files\\Belmuth");
  std::filesystem::create_directories(folder / "en-US");
  const auto own = pe::build_pe(named_spec("Belmuth")).bytes;
  const auto pack = pe::build_pe(named_spec("Belmuth language pack")).bytes;
  orvane::test::write_file(folder / "belmuth.exe", std::string(own.begin(), own.end()));
  orvane::test::write_file(folder / "en-US" / "belmuth.exe.mui", std::string(pack.begin(), pack.end()));
  const char* path = "C:\\Program Files\\Belmuth\\belmuth.exe";
  auto by_path = read_file_version_info(machine, path);
  ASSERT_TRUE(by_path) << by_path.error().message;
  EXPECT_EQ(by_path->query_string({0x0409, 0x04B0}, "ProductName"), "Belmuth");
  auto held = open_path(machine, path, OpenOptions{});
  ASSERT_TRUE(held) << held.error().message;
  auto by_handle = read_file_version_info(*held);
  ASSERT_TRUE(by_handle) << by_handle.error().message;
  EXPECT_EQ(by_handle->query_string({0x0409, 0x04B0}, "ProductName"), "Belmuth");
}

}  // namespace
}  // namespace orvane::platform

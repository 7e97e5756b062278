// The settings store in states Windows has: a file another program holds open with less
// sharing than reading and replacing need, and a symbolic link in its place.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "apps/belmuth-launcher/settings_file.h"
#include "tests/apps/belmuth-launcher/launcher_test_machine.h"
#include "tests/support/host_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

using testing_support::TestMachine;

// Opened for writing by a holder that lets others delete or rename it but not read it.
std::shared_ptr<void> hold_sharing_delete_only(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path.string());
  return std::shared_ptr<void>(h, [](void* handle) { ::CloseHandle(handle); });
}

// A store another program holds is never replaced: whatever it could not read would be lost.
// Once the holder lets go, the next save keeps the keys that were there.
TEST(SettingsFileOnWindows, AStoreHeldByAnotherProgramStaysAsItIs) {
  const std::string foreign = test::read_file(test::fixture_path("settings/foreign-keys.ron"));
  const std::string saved_foreign = test::read_file(test::fixture_path("settings/foreign-keys-saved.ron"));
  Settings table_view;
  table_view.view = ViewMode::Table;
  const struct {
    const char* holder;
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> hold;
    std::string why;  // the start of the error text
  } cases[] = {
      {"sharing nothing", test::hold_without_sharing, "couldn't read C:\\data\\app.ron ("},
      // Replacing would work here; reading does not.
      {"sharing deleting alone", hold_sharing_delete_only, "couldn't read C:\\data\\app.ron ("},
      // Reading works here; replacing does not.
      {"sharing reading alone", test::hold_for_reading, "couldn't replace C:\\data\\app.ron ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    TestMachine m;
    const std::string path = "C:\\data\\app.ron";
    std::filesystem::create_directories(m.host("C:\\data"));
    test::write_file(m.host(path), foreign);
    test::LogCapture capture;
    {
      auto held = c.hold(m.host(path));
      const auto saved = save_settings_file(*m, path, table_view);
      ASSERT_FALSE(saved);
      EXPECT_THAT(save_settings_error_text(saved.error()), ::testing::StartsWith(c.why));
    }
    EXPECT_EQ(test::read_file(m.host(path)), foreign);
    EXPECT_TRUE(capture.records().empty());
    ASSERT_TRUE(save_settings_file(*m, path, table_view));
    EXPECT_EQ(test::read_file(m.host(path)), saved_foreign);
  }
}

// A symbolic link is a broken store, replaced after the warning; what it leads to stays.
TEST(SettingsFileOnWindows, ALinkInPlaceOfTheStoreIsReplaced) {
  TestMachine m;
  const std::string path = "C:\\data\\app.ron";
  std::filesystem::create_directories(m.host("C:\\data"));
  const auto outside = m.temp.path() / "outside.ron";
  test::write_file(outside, "{\"secret\": \"kept out\"}");
  const auto link = test::make_file_link(m.host(path), outside);
  if (!link) GTEST_SKIP() << "this system cannot make a symbolic link: " << link.why;
  test::LogCapture capture;
  ASSERT_TRUE(save_settings_file(*m, path, default_settings()));
  EXPECT_EQ(test::read_file(m.host(path)), test::read_file(test::fixture_path("settings/default-store.ron")));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "C:\\data\\app.ron: the store file is a symbolic link");
  EXPECT_EQ(test::read_file(outside), "{\"secret\": \"kept out\"}");
}

}  // namespace
}  // namespace orvane::launcher

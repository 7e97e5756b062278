// The settings store in states only the Linux model plants: a link, a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/belmuth-launcher/settings_file.h"
#include "native/core/log.h"
#include "tests/apps/belmuth-launcher/launcher_test_machine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace orvane::launcher {
namespace {

using testing_support::TestMachine;

// A link, a FIFO or an oversized file is a broken store: the new store replaces it after the
// warning, and what a link leads to is neither read nor changed.
TEST(SettingsFile, StoresThatAreNoPlainFileWithinTheLimitAreBroken) {
  TestMachine m;
  const std::string path = "C:\\data\\app.ron";
  std::filesystem::create_directories(m.host("C:\\data"));
  const auto outside = m.temp.path() / "outside.ron";
  test::write_file(outside, "{\"secret\": \"kept out\"}");
  const std::string default_file = test::read_file(test::fixture_path("settings/default-store.ron"));
  const std::pair<const char*, const char*> cases[] = {
      {"link", "the store file is a symbolic link"},
      {"fifo", "the store file is not a plain file"},
      {"huge", "the store file is larger than 64 MiB"},
  };
  for (const auto& [kind, why] : cases) {
    SCOPED_TRACE(kind);
    const auto file = m.host(path);
    std::filesystem::remove(file);
    int writer = -1;
    if (std::string_view(kind) == "link") {
      std::filesystem::create_symlink(outside, file);
    } else if (std::string_view(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      writer = ::open(file.c_str(), O_RDWR | O_NONBLOCK);  // holds it open, writes nothing
    } else {
      test::write_file(file, "{\"egui\": \"x\"}");
      std::filesystem::resize_file(file, 64ull * 1024 * 1024 + 1);
    }
    test::LogCapture capture;
    ASSERT_TRUE(save_settings_file(*m, path, default_settings()));
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(test::read_file(file), default_file);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, "orvane::settings_file");
    EXPECT_EQ(records[0].message, std::string("C:\\data\\app.ron: ") + why);
  }
  EXPECT_EQ(test::read_file(outside), "{\"secret\": \"kept out\"}");
}

}  // namespace
}  // namespace orvane::launcher

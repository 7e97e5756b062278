#include "tests/native/msi/msi_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvane::test::msi {

MsiWorld& MsiWorld::get() {
  static MsiWorld* world = [] {
    auto* w = new MsiWorld{};
    platform::MachineOptions options;
    options.root = w->temp.path() / "windows";
    options.user_name = "alice";
    w->machine = *platform::Machine::open(options);
    w->golden = w->temp.path() / "golden.msi";
    w->golden_error = build_with_msibuild(golden_package(), w->golden.string());
    return w;
  }();
  return *world;
}

platform::FileHandle MsiWorld::open(const std::filesystem::path& host) const {
  auto path = machine->to_windows_path(host);
  EXPECT_TRUE(path.has_value());
  auto file = platform::open_path(*machine, *path, platform::OpenOptions{});
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message);
  return std::move(*file);
}

std::filesystem::path MsiWorld::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  auto path = temp.path() / name;
  write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

orvane::msi::MsiResult<orvane::msi::MsiMetadata> MsiWorld::read(const std::vector<std::uint8_t>& bytes,
                                                                const CancelCheck& cancel) const {
  static std::atomic<int> counter{0};
  auto path = write("package-" + std::to_string(counter++) + ".msi", bytes);
  auto file = open(path);
  auto result = orvane::msi::read_msi_metadata(file, cancel);
  std::filesystem::remove(path);
  return result;
}

orvane::msi::MsiMetadata MsiWorld::golden_metadata() const {
  EXPECT_EQ(golden_error, "");
  auto file = open(golden);
  auto metadata = orvane::msi::read_msi_metadata(file, {});
  EXPECT_TRUE(metadata.has_value()) << (metadata ? "" : metadata.error());
  return metadata ? *metadata : orvane::msi::MsiMetadata{};
}

}  // namespace orvane::test::msi

#pragma once
// What the release cache's tests share: the cache's files on a machine of its own, and the
// check of a file that is read as no cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "native/core/log.h"
#include "native/release/machine_cache_io.h"
#include "native/release/release_cache.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace orvane::release::cache_test {

struct TestMachine {
  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  std::shared_ptr<const CacheFileIo> io = machine_cache_file_io(machine);
  std::filesystem::path host(std::string_view windows_path) const { return *machine.to_host_path(windows_path); }
};

inline constexpr const char* kLocal = "C:\\Users\\tester\\AppData\\Local";

// `path` is read as no cache, and the last line `logger` (a log::RecordingLogger or a
// test::LogCapture) recorded names it as `why` ("a symbolic link", ...).
template <class Logger>
void expect_no_cache(const CacheFileIo& io, const Logger& logger, const std::string& path, std::string_view why) {
  EXPECT_TRUE(read_release_cache(path, io).empty()) << path;
  const auto records = logger.records();
  ASSERT_FALSE(records.empty()) << path;
  EXPECT_EQ(records.back().target, "belmuth_launcher_native::source");
  EXPECT_EQ(records.back().message, fmt::format("release cache: {} is {}; starting without it", path, why));
}

}  // namespace orvane::release::cache_test

// The release cache's file in states Windows has: links (a symbolic link, a junction) and a
// file that another program holds without sharing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/native/release/release_cache_test_support.h"
#include "tests/support/host_files.h"
#include "tests/support/log_capture.h"

namespace orvane::release {
namespace {

class ReleaseCacheOnWindows : public ::testing::Test {
 protected:
  // The folder is a Windows path that m.host maps into the temporary directory, and it has to
  // exist there before a test writes or links inside it.
  void SetUp() override { std::filesystem::create_directories(m.host(folder)); }
  test::LogCapture logger;
  cache_test::TestMachine m;
  const std::string folder = std::string(cache_test::kLocal) + "\\Orvane";
};

TEST_F(ReleaseCacheOnWindows, LinksAreNoCache) {
  const auto outside = m.dir.path() / "outside.json";
  // The target holds no entries, so an empty result alone can't tell a refused link from a
  // followed one; the log line that expect_no_cache compares does.
  test::write_file(outside, "{\"entries\":{}}");
  std::filesystem::create_directories(m.dir.path() / "outside");
  const auto file_link = test::make_file_link(m.host(folder + "\\link"), outside);
  const auto junction = test::make_folder_link(m.host(folder + "\\junction"), m.dir.path() / "outside");
  if (junction) cache_test::expect_no_cache(*m.io, logger, folder + "\\junction", "a symbolic link");
  if (file_link) cache_test::expect_no_cache(*m.io, logger, folder + "\\link", "a symbolic link");
  EXPECT_EQ(test::read_file(outside), "{\"entries\":{}}");
  // The skip comes after the checks, so a kind of link this system can make is still tested when
  // the other kind can't be made.
  if (!file_link || !junction) {
    GTEST_SKIP() << "this system cannot make every link: " << (file_link ? "" : "symbolic link: " + file_link.why)
                 << (junction ? "" : " junction: " + junction.why);
  }
}

TEST_F(ReleaseCacheOnWindows, AFileHeldWithoutSharingIsNoCacheAndStays) {
  const std::string path = folder + "\\releases.json";
  test::write_file(m.host(path), "{\"entries\":{}}");
  auto held = test::hold_without_sharing(m.host(path));
  EXPECT_TRUE(read_release_cache(path, *m.io).empty());
  // Nor is it replaced: the save fails, says so, and keeps the entries.
  CacheEntries entries;
  // One entry makes the saved text differ from the file's empty entries, so a save that went
  // through would show in the last check.
  entries["quorvale/lumivar"].fetched_at = 7;
  ReleaseCache cache(path, entries, m.io);
  cache.save();
  ASSERT_FALSE(logger.records().empty());
  EXPECT_THAT(logger.records().back().message, ::testing::StartsWith("release cache: couldn't "));
  EXPECT_EQ(cache.entries(), entries);
  // The hold has to end before the test can open the file itself.
  held.reset();
  EXPECT_EQ(test::read_file(m.host(path)), "{\"entries\":{}}");
}

}  // namespace
}  // namespace orvane::release

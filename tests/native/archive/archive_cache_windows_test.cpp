// What Windows does for the archive cache that Linux cannot: its guards keep the cache's
// folders from being moved, and a provided payload cannot be rewritten or moved while the
// provider holds it, so the states archive_cache_linux_test.cpp plants never arise here.

#include <gtest/gtest.h>

#include "tests/native/archive/archive_cache_test_support.h"

namespace orvane::portable::test {
namespace {

constexpr std::uint32_t kSharingViolationCode = platform::win32::sharing_violation;

std::uint32_t rename_refusal(const platform::Machine& machine, const std::string& from, const std::string& to) {
  auto moved = platform::rename_path(machine, from, to, false);
  if (moved) (void)platform::rename_path(machine, to, from, false);
  return moved ? 0 : moved.error().code;
}

TEST(ArchiveCacheOnWindows, GuardedFoldersCannotBeMoved) {
  CacheBed bed;
  auto provider = bed.provider();
  EXPECT_EQ(rename_refusal(bed.machine, kRoot, "C:\\cache\\elsewhere"), kSharingViolationCode);
  EXPECT_EQ(rename_refusal(bed.machine, "C:\\cache", "C:\\cache2"), kSharingViolationCode);
  EXPECT_TRUE(fs::is_directory(bed.root_host));
  auto checked = archive::check_namespace_guards(bed.machine, provider->archive_namespace().guards);
  EXPECT_TRUE(checked) << checked.error();
  auto provided = provider->provide(bed.zip_pin("zip"), never());
  EXPECT_TRUE(provided) << provided.error();
}

TEST(ArchiveProviderOnWindows, AProvidedPayloadCannotBeRewrittenOrMovedAndIsRemovedWhenDropped) {
  CacheBed bed;
  const std::string bytes = "the published archive";
  auto provider = bed.provider();
  auto path = provider->provide(bed.zip_pin(bytes), never());
  ASSERT_TRUE(path) << path.error();
  platform::OpenOptions write;
  write.write = true;
  write.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto writer = platform::open_path(bed.machine, *path, write);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().code, kSharingViolationCode);
  const std::string moved = path->substr(0, path->rfind('\\')) + "\\moved";
  EXPECT_EQ(rename_refusal(bed.machine, *path, moved), kSharingViolationCode);
  const fs::path payload = bed.host(*path);
  EXPECT_EQ(Bed::get(payload), bytes);  // readers are let in

  LogCapture log;
  provider.reset();
  EXPECT_TRUE(warnings(log).empty());
  EXPECT_FALSE(fs::exists(payload));
}

}  // namespace
}  // namespace orvane::portable::test

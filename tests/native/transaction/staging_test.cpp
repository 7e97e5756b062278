#include "native/transaction/staging.h"

#include <gtest/gtest.h>

#include <fstream>

#include "native/core/sha256.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

std::string staging_os_text(std::uint32_t code) { return io_error_message(platform::make_error(code)); }

template <class R>
std::string staging_outcome(const R& r) {
  return r ? "ok" : r.error().message();
}

struct StagingTest : test::WorkFolder {
  // The system's count (the C runtime's stat counts one link on Windows, whatever there are).
  std::uint32_t links(const std::string& name) { return platform::stat_at(dir, name, false).value().link_count; }
};

TEST_F(StagingTest, StageTakesExactlyItsLimitAndCreatesNothingBeyondIt) {
  const std::string at_limit(byte_limit::metadata, 'x');
  auto evidence = write_metadata_stage(dir, ".orvane-full", at_limit);
  ASSERT_TRUE(evidence) << evidence.error();
  EXPECT_EQ(evidence->bytes, byte_limit::metadata);
  EXPECT_EQ(evidence->sha256, sha256_hex(std::string_view(at_limit)));

  const std::string over(byte_limit::metadata + 1, 'x');
  EXPECT_EQ(staging_outcome(write_metadata_stage(dir, ".orvane-over", over)), kStageLimitText);
  EXPECT_FALSE(std::filesystem::exists(host / ".orvane-over"));
}

TEST_F(StagingTest, StageNeverOverwritesAndEmptyStagesPublish) {
  write("taken", "old");
  EXPECT_EQ(staging_outcome(write_metadata_stage(dir, "taken", "new")), staging_os_text(win32::file_exists));
  EXPECT_EQ(orvane::test::read_file(host / "taken"), "old");

  auto empty = write_metadata_stage(dir, ".orvane-empty", "").value();
  EXPECT_EQ(empty.bytes, 0u);
  EXPECT_EQ(empty.sha256, sha256_hex(std::string_view()));
  EXPECT_TRUE(publish_metadata_stage(dir, ".orvane-empty", empty, "empty.json"));
}

TEST_F(StagingTest, PublishLinksTheStageOnceAndTheFinalNameHasTwoLinks) {
  auto evidence = write_metadata_stage(dir, ".orvane-pending-1", R"({"a":1})").value();
  auto published = publish_metadata_stage(dir, ".orvane-pending-1", evidence, ".orvane-pending.json");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(links(".orvane-pending.json"), 2u);
  EXPECT_EQ(file_identity(*published).value(), evidence.identity);
  EXPECT_EQ(staging_outcome(open_file_read_at(dir, ".orvane-pending.json", 1)), kNotRegularFileText);

  // A second publish fails at the link and leaves the published file as it was.
  EXPECT_EQ(staging_outcome(publish_metadata_stage(dir, ".orvane-pending-1", evidence, ".orvane-pending.json")),
            kNotRegularFileText);  // the stage itself now has two links
  write(".orvane-pending-2", "other");
  auto other = write_metadata_stage(dir, ".orvane-pending-3", "other").value();
  EXPECT_EQ(staging_outcome(publish_metadata_stage(dir, ".orvane-pending-3", other, ".orvane-pending.json")),
            staging_os_text(win32::already_exists));
  EXPECT_EQ(orvane::test::read_file(host / ".orvane-pending.json"), R"({"a":1})");

  // The stage name goes through a checked handle; then the final name has one link. The
  // published handle goes first: it shares reading alone, so on Windows nobody could delete
  // the file's other name while it is held (staging_windows_test.cpp).
  published->close();
  auto stage = open_file_for_delete_at(dir, ".orvane-pending-1", 2).value();
  EXPECT_TRUE(delete_by_handle(stage));
  stage.close();  // Windows without POSIX delete semantics keeps the name until then
  EXPECT_FALSE(std::filesystem::exists(host / ".orvane-pending-1"));
  EXPECT_TRUE(open_file_read_at(dir, ".orvane-pending.json", 1));
}

TEST_F(StagingTest, StageChangedAfterItsEvidenceIsRefusedAndNoLinkIsMade) {
  auto evidence = write_metadata_stage(dir, ".orvane-inventory-1", "abc").value();
  {
    std::ofstream out(host / ".orvane-inventory-1", std::ios::binary | std::ios::in);
    out << "x";  // same size, other content
  }
  EXPECT_EQ(staging_outcome(reopen_stage_checked(dir, ".orvane-inventory-1", evidence, byte_limit::metadata)),
            kStageChangedText);
  EXPECT_EQ(staging_outcome(publish_metadata_stage(dir, ".orvane-inventory-1", evidence, "owned-inventory-v1.json")),
            kStageChangedText);
  EXPECT_FALSE(std::filesystem::exists(host / "owned-inventory-v1.json"));

  // A stage that gained a hard link is refused by the link count.
  auto second = write_metadata_stage(dir, ".orvane-inventory-2", "abc").value();
  std::filesystem::create_hard_link(host / ".orvane-inventory-2", host / "elsewhere");
  EXPECT_EQ(staging_outcome(reopen_stage_checked(dir, ".orvane-inventory-2", second, byte_limit::metadata)),
            kNotRegularFileText);
  EXPECT_EQ(staging_outcome(publish_metadata_stage(dir, ".orvane-inventory-2", second, "owned-inventory-v1.json")),
            kNotRegularFileText);
  EXPECT_FALSE(std::filesystem::exists(host / "owned-inventory-v1.json"));

  // A stage replaced by another file of the same bytes under the same name has another
  // identity.
  auto third = write_metadata_stage(dir, ".orvane-inventory-3", "abc").value();
  std::filesystem::rename(host / ".orvane-inventory-3", host / "aside");
  write(".orvane-inventory-3", "abc");
  EXPECT_EQ(staging_outcome(reopen_stage_checked(dir, ".orvane-inventory-3", third, byte_limit::metadata)), kStageChangedText);
}

TEST_F(StagingTest, AStageRemovedAndWrittenAgainIsAnotherFile) {
  auto evidence = write_metadata_stage(dir, ".orvane-inventory-1", "abc").value();
  std::filesystem::remove(host / ".orvane-inventory-1");
  write(".orvane-inventory-1", "abc");
  const Identity again = identity_of(platform::stat_at(dir, ".orvane-inventory-1", false).value().identity);
  if (again == evidence.identity) {
    GTEST_SKIP() << "the new file has the removed one's file id (Wine 8: file ids are host inode numbers, "
                    "reused at once)";
  }
  EXPECT_EQ(staging_outcome(reopen_stage_checked(dir, ".orvane-inventory-1", evidence, byte_limit::metadata)),
            kStageChangedText);
}

TEST_F(StagingTest, CopyVerifiesBothSidesAndCutsALongerTarget) {
  write("source.bin", "new content");
  write("target.bin", "a much longer older content");
  Evidence recorded;
  {
    // Both handles share reading alone: on Windows the host reads and writes after them.
    auto source = open_file_read_at(dir, "source.bin", 1).value();
    recorded = observe_file(source, byte_limit::program_file, 1).value();
    auto target = open_checked_file_at(dir, "target.bin", false, true, 1).value();
    ASSERT_TRUE(copy_observed_file(source, target, recorded));
  }
  EXPECT_EQ(orvane::test::read_file(host / "target.bin"), "new content");

  write("source.bin", "changed!!!!");
  {
    auto changed = open_file_read_at(dir, "source.bin", 1).value();
    auto fresh = open_checked_file_at(dir, "fresh.bin", true, true, 1).value();
    EXPECT_EQ(staging_outcome(copy_observed_file(changed, fresh, recorded)), kMaterialChangedText);
  }
  EXPECT_EQ(orvane::test::read_file(host / "fresh.bin"), "");
}

TEST_F(StagingTest, DeleteNeedsDeleteAccessAndRemovesTheName) {
  write("keep.txt", "k");
  {
    auto reading = open_file_read_at(dir, "keep.txt", 1).value();
    EXPECT_EQ(staging_outcome(delete_by_handle(reading)), staging_os_text(win32::access_denied));
  }
  EXPECT_TRUE(std::filesystem::exists(host / "keep.txt"));

  // Linux removes the name at once, Windows when the deleting handle closes (or, without
  // POSIX delete semantics, the last one): the name is gone once it is closed.
  auto deleting = open_file_for_delete_at(dir, "keep.txt", 1).value();
  EXPECT_TRUE(delete_by_handle(deleting));
  deleting.close();
  EXPECT_FALSE(std::filesystem::exists(host / "keep.txt"));
  EXPECT_EQ(staging_outcome(open_file_read_at(dir, "keep.txt", 1)), staging_os_text(win32::file_not_found));
}

}  // namespace
}  // namespace orvane::transaction

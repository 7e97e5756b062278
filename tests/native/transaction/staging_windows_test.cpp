// What Windows does to staging and publication: the handles the stage code holds share
// reading alone, so while they are open nobody else writes, renames or deletes the file (and
// neither can we through its other name); a stage another program holds without sharing is
// neither checked nor published.
#include <gtest/gtest.h>

#include "native/transaction/staging.h"
#include "tests/native/transaction/transaction_test_support.h"
#include "tests/native/transaction/transaction_test_texts.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

using test::kShareAll;
using test::os_text;
using test::outcome;

struct StagingOnWindows : test::WorkFolder {
  // An open by another holder that shares everything, asking for writing or deletion.
  std::uint32_t other_open(const std::string& name, bool write, bool del) {
    platform::OpenOptions o;
    o.write = write;
    o.delete_access = del;
    o.share_mode = kShareAll;
    auto opened = platform::open_at(dir, name, o);
    return opened ? win32::success : opened.error().code;
  }
};

TEST_F(StagingOnWindows, ACheckedStageIsFencedWhileHeldAndStillPublishes) {
  const Evidence evidence = write_metadata_stage(dir, ".orvane-pending-1", "{}").value();
  auto held = reopen_stage_checked(dir, ".orvane-pending-1", evidence, byte_limit::metadata);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(other_open(".orvane-pending-1", true, false), win32::sharing_violation);
  EXPECT_EQ(other_open(".orvane-pending-1", false, true), win32::sharing_violation);
  EXPECT_EQ(platform::rename_path(machine, "C:\\work\\.orvane-pending-1", "C:\\work\\moved", false).error().code,
            win32::sharing_violation);
  // A hard link asks for no access that sharing guards: publication goes on beside the holder.
  auto published = publish_metadata_stage(dir, ".orvane-pending-1", evidence, ".orvane-pending.json");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(file_identity(*published).value(), evidence.identity);
}

TEST_F(StagingOnWindows, WhileThePublishedFileIsHeldItsStageCannotBeDeleted) {
  const Evidence evidence = write_metadata_stage(dir, ".orvane-inventory-1", "[]").value();
  auto published = publish_metadata_stage(dir, ".orvane-inventory-1", evidence, "owned-inventory-v1.json");
  ASSERT_TRUE(published) << published.error();
  // One file, two names: the published handle's sharing guards both.
  EXPECT_EQ(outcome(open_file_for_delete_at(dir, ".orvane-inventory-1", 2)), os_text(win32::sharing_violation));
  EXPECT_EQ(outcome(open_file_for_delete_at(dir, "owned-inventory-v1.json", 2)), os_text(win32::sharing_violation));
  published->close();
  auto stage = open_file_for_delete_at(dir, ".orvane-inventory-1", 2);
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_TRUE(delete_by_handle(*stage));
  stage->close();
  EXPECT_FALSE(std::filesystem::exists(host / ".orvane-inventory-1"));
  EXPECT_EQ(orvane::test::read_file(host / "owned-inventory-v1.json"), "[]");
}

TEST_F(StagingOnWindows, AStageHeldWithoutSharingIsNeitherCheckedNorPublished) {
  const Evidence evidence = write_metadata_stage(dir, ".orvane-pending-1", "{}").value();
  {
    const auto holder = orvane::test::hold_without_sharing(host / ".orvane-pending-1");
    const std::string violation = os_text(win32::sharing_violation);
    EXPECT_EQ(outcome(reopen_stage_checked(dir, ".orvane-pending-1", evidence, byte_limit::metadata)), violation);
    EXPECT_EQ(outcome(publish_metadata_stage(dir, ".orvane-pending-1", evidence, ".orvane-pending.json")), violation);
    EXPECT_FALSE(std::filesystem::exists(host / ".orvane-pending.json"));
    // Nor is the held name staged over.
    EXPECT_EQ(outcome(write_metadata_stage(dir, ".orvane-pending-1", "other")), os_text(win32::file_exists));
  }
  EXPECT_TRUE(publish_metadata_stage(dir, ".orvane-pending-1", evidence, ".orvane-pending.json"));
}

TEST_F(StagingOnWindows, AFileHeldForDeletionIsNeitherMovedNorReplacedByOthers) {
  write("keep.txt", "k");
  auto deleting = open_file_for_delete_at(dir, "keep.txt", 1).value();
  EXPECT_EQ(platform::rename_path(machine, "C:\\work\\keep.txt", "C:\\work\\aside.txt", false).error().code,
            win32::sharing_violation);
  write("other.txt", "replacement");  // a file in use is never replaced
  EXPECT_EQ(platform::rename_path(machine, "C:\\work\\other.txt", "C:\\work\\keep.txt", true).error().code,
            win32::access_denied);
  EXPECT_TRUE(delete_by_handle(deleting));
  deleting.close();
  EXPECT_FALSE(std::filesystem::exists(host / "keep.txt"));
  EXPECT_EQ(orvane::test::read_file(host / "other.txt"), "replacement");
}

}  // namespace
}  // namespace orvane::transaction

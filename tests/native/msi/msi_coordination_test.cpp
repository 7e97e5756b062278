// The per-user coordination folder on a temporary machine (its lock, its budget edges, its
// re-check), and the removal of the pending pointer and the backup re-check in a state
// directory whose files a test changes underneath. Changes under a held pointer or folder,
// which only the Linux model lets happen, are msi_coordination_linux_test.cpp; Windows' refusal
// of them is msi_coordination_windows_test.cpp.
#include "native/msi/msi_coordination.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "native/transaction/operations_fs.h"
#include "platform/files.h"
#include "tests/native/msi/msi_coordination_world.h"
#include "tests/native/msi/msi_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;


TEST_F(CoordinationTest, FirstOpeningCreatesTheFolderAndHoldsItsLock) {
  // The returned path ends in a forward slash and ai-msi. On the host it is the fixture's folder
  // member.
  EXPECT_EQ(*coordination_path(machine), "C:\\Users\\alice\\AppData\\Local\\Orvane\\coordination/ai-msi");
  auto held = open_msi_coordination_dir(machine, 0);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(fs::directory_entry(folder / ".orvane-operation-lock").is_regular_file(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // Seven ancestors, C:\, Users, alice, AppData, Local, Orvane and coordination, plus the folder
  // itself make eight handles.
  EXPECT_EQ(witness_held_handles(*held->witness), 8u);
  EXPECT_EQ(witness_ancestor_handles(*held->witness), 7u);
  EXPECT_TRUE(recheck_coordination_dir(machine, *held));

  // A second holder is refused, in this process and in another.
  EXPECT_EQ(open_msi_coordination_dir(machine, 0).error().message(), kLockBusy);
  // The child opens the same machine root, passed in the environment, while held is still alive
  // here. It exits with 0 only if it was refused with the busy message.
  EXPECT_EQ(test::msi::run_case_in_child(machine, "CoordinationChild.DISABLED_FindsTheLockBusy",
                                         {{"ORVANE_MSI_TEST_ROOT", machine.root().string()}}),
            0u);

  held = orvane::fail(std::string());  // dropped: the lock goes with it
  EXPECT_TRUE(open_msi_coordination_dir(machine, 0));
}

// The other process of the test above: the same machine, the lock held by its parent.
TEST(CoordinationChild, DISABLED_FindsTheLockBusy) {
  // The DISABLED_ prefix keeps this case out of normal runs. Without the variable there is no
  // parent holding the lock, so it skips.
  const auto root = test::msi::child_variable("ORVANE_MSI_TEST_ROOT");
  if (!root) GTEST_SKIP() << "runs in the child of FirstOpeningCreatesTheFolderAndHoldsItsLock";
  platform::MachineOptions options;
  options.root = fs::path(*root);
  options.user_name = "alice";
  auto machine = platform::Machine::open(options);
  if (!machine) std::_Exit(2);
  auto again = open_msi_coordination_dir(*machine, 0);
  // _Exit ends the child without the test framework's own result, so the parent reads exactly this
  // code: 0 for the busy lock, 1 for any other result, 2 above for a machine that did not open.
  std::_Exit(!again && again.error().message() == kLockBusy ? 0 : 1);
}

TEST_F(CoordinationTest, OpeningBudgetEdgesForAnEightAncestorPath) {
  const std::string pin_short = "Destination witness handle budget exceeded.";
  const std::string no_room = "The 512-handle operation budget has no room for another witness; preserve recovery material.";
  const std::string over = "AI coordination exceeds the 512-handle budget.";
  // The rows sit on both sides of each edge: 460 opens below and 461 does not, 474 and 475 give
  // different refusals, and so do 492 and 493. UINT64_MAX shows that a huge count is refused and
  // does not wrap round to a small sum.
  const std::vector<std::pair<std::uint64_t, std::string>> rows = {
      {461, pin_short}, {474, pin_short}, {475, no_room}, {476, no_room}, {492, no_room},
      {493, over},      {UINT64_MAX, over},
  };
  for (const auto& [in_use, expected] : rows) {
    auto held = open_msi_coordination_dir(machine, in_use);
    EXPECT_EQ(held ? std::string() : held.error().message(), expected) << in_use;
    // A refusal must come before anything is created. These rows therefore run ahead of the
    // accepted ones, which leave the folder behind.
    EXPECT_FALSE(fs::exists(local / "Orvane")) << in_use;
  }
  // held goes out of scope after each pass, which frees the lock for the next opening.
  for (std::uint64_t in_use : {460u, 0u}) {
    auto held = open_msi_coordination_dir(machine, in_use);
    ASSERT_TRUE(held) << in_use << ": " << held.error();
    EXPECT_EQ(held->handles_in_use, in_use);
  }
}

TEST_F(CoordinationTest, RemainingBudgetAndTheMissingKnownFolder) {
  // Three handles are set aside from the 512: 512 - 3 = 509 with nothing used, and 512 - 3 - 8 -
  // 501 = 0 is still accepted. One more in use fails, and so does UINT64_MAX + 1, which would wrap
  // to 0 in an unchecked sum.
  EXPECT_EQ(*remaining_coordination_budget(0, 0), 509u);
  EXPECT_EQ(*remaining_coordination_budget(8, 501), 0u);
  for (auto [witness, in_use] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8, 502}, {UINT64_MAX, 1}}) {
    EXPECT_EQ(remaining_coordination_budget(witness, in_use).error().message(), "AI coordination exhausted the handle budget.");
  }
  // Opening creates the folders below Local but not Local itself, so its absence is an error and
  // it stays absent.
  fs::remove_all(local);
  EXPECT_EQ(open_msi_coordination_dir(machine, 0).error().message(), "Missing current-user coordination directory.");
  EXPECT_FALSE(fs::exists(local));
}

TEST_F(StateFilesTest, ThePointerGoesOnlyWhileBothLooksShowTheRecordedFile) {
  const fs::path pointer = state_host / ".orvane-ai-pending.json";
  struct Row {
    const char* what;
    std::function<void()> change;
    std::string expected;  // empty: removed
  };
  const std::vector<Row> rows = {
      {"unchanged", [] {}, ""},
      {"a second link", [&] { fs::create_hard_link(pointer, state_host / "alias"); },
       "Expected a regular, non-reparse file with only its recorded hardlinks."},
  };
  for (const auto& row : rows) {
    fs::remove(state_host / "moved");
    // Removing the pointer drops only one name of the file. A leftover alias would make the next
    // create_hard_link fail.
    fs::remove(state_host / "alias");
    fs::remove(pointer);
    auto [evidence, handle] = observed(".orvane-ai-pending.json", "{\"id\":\"1\"}");
    // The change comes after the evidence was taken, so the second link raises the count above the
    // recorded one although the bytes and the file are the same.
    row.change();
    auto removed = remove_msi_pending_pointer(state, evidence, std::move(handle));
    EXPECT_EQ(removed ? std::string() : removed.error().message(), row.expected) << row.what;
    // An empty expected message means removal, so the pointer must exist exactly when a message is
    // expected.
    EXPECT_EQ(fs::exists(pointer), !row.expected.empty()) << row.what;
  }
}

// The check finds the backup by the name derived from the intent's id and compares content,
// identity and link count with the evidence.
TEST_F(StateFilesTest, TheBackupMustStillBeTheRecordedFile) {
  transaction::Intent intent;
  intent.id = "0123456789abcdef0123456789abcdef";
  const std::string name = ".orvane-ai-0123456789abcdef0123456789abcdef.backup";
  EXPECT_EQ(msi_backup_name(intent.id), name);
  EXPECT_EQ(msi_log_name(intent.id), ".orvane-ai-0123456789abcdef0123456789abcdef.msi.log");
  EXPECT_EQ(msi_inventory_stage_name(intent.id), ".orvane-ai-0123456789abcdef0123456789abcdef.inventory");
  EXPECT_EQ(msi_journal_name(intent.id), ".orvane-ai-0123456789abcdef0123456789abcdef.journal");

  const std::string changed = "The immutable replacement stage changed; no old link was removed.";
  struct Row {
    const char* what;
    std::function<void()> change;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"unchanged", [] {}, ""},
      {"content", [&] { test::write_file(state_host / name, "MZ-other"); }, changed},
      {"identity",
       [&] {
         fs::rename(state_host / name, state_host / "moved");  // kept, so its inode is not reused
         // The same bytes in a new file, so only the identity can give it away.
         test::write_file(state_host / name, "MZ-backup");
       },
       changed},
      {"a second link", [&] { fs::create_hard_link(state_host / name, state_host / "alias"); },
       "Expected a regular, non-reparse file with only its recorded hardlinks."},
  };
  for (const auto& row : rows) {
    fs::remove(state_host / "alias");
    fs::remove(state_host / "moved");
    fs::remove(state_host / name);
    auto [evidence, handle] = observed(name, "MZ-backup");
    // The check takes the state directory and the evidence, not this handle. While it was open,
    // Windows would refuse the rewrite and the rename in the rows.
    handle.close();
    row.change();
    auto held = check_msi_backup(state, intent, evidence);
    EXPECT_EQ(held ? std::string() : held.error().message(), row.expected) << row.what;
    // The check only looks: the backup stays whether it passes or fails.
    EXPECT_TRUE(fs::exists(state_host / name)) << row.what;
  }
}

}  // namespace
}  // namespace orvane::msi

// What Windows does to the commit that Linux cannot: handles that do not share writing or
// deletion. A running program holds its files for reading alone; the commit's own handles keep
// others from writing its backups. Each refusal names the sharing violation, and every prior
// file is either still in place or in its backup.
#include "native/portable/recovery.h"
#include "platform/error.h"
#include "tests/native/portable/commit_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::portable::test {
namespace {

using ::testing::ElementsAre;

// Adds to the commit bed a probe that plays the other program and a check that the old version is
// untouched.
struct CommitOnWindows : Commit {
  // The code another program meets when it opens `host` for writing (0 when it may).
  std::uint32_t write_refusal(const fs::path& host) {
    // Sharing everything keeps this open from objecting to handles that already exist. A sharing
    // violation can then come only from a holder that does not share writing, which is what the
    // tests want to learn.
    platform::OpenOptions o;
    o.write = true;
    o.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
    auto file = platform::open_path(machine, value(machine.to_windows_path(host), "windows path"), o);
    return file ? 0 : file.error().code;
  }

  // Expects the bytes install_old wrote, so it does not fit a test that edits a file afterwards.
  void expect_old_files() {
    EXPECT_EQ(get(root_host / "Lumivar.exe"), "old exe");
    EXPECT_EQ(get(root_host / "old.dll"), "old dll");
    EXPECT_EQ(get(root_host / "resources" / "app.pak"), "old pak");
  }
};

// The hook tries to write b2 after each of the three files, hence three refusals. The first comes
// while app.pak still waits for its turn, which shows that the commit holds the backup from before
// the first replacement until after the last.
TEST_F(CommitOnWindows, ARequiredBackupItHoldsCannotBeRewrittenAndIsKept) {
  install_old();
  put(root_host / "resources" / "app.pak", "pak the user changed");
  prepare(*this, p, TransactionAction::Update, {{"Lumivar.exe", "new exe"}, {"resources\\app.pak", "new pak"}});
  std::vector<std::uint32_t> refusals;
  hook = [&](std::string_view at) {
    if (at == "file-done") refusals.push_back(write_refusal(p.transaction_host / "b2"));
  };
  auto out = run();
  ASSERT_TRUE(out) << out.error();
  EXPECT_THAT(refusals, ElementsAre(platform::win32::sharing_violation, platform::win32::sharing_violation,
                                    platform::win32::sharing_violation));
  EXPECT_EQ(get(p.transaction_host / "b2"), "pak the user changed");
  EXPECT_EQ(get(root_host / "resources" / "app.pak"), "new pak");
}

// The file is held after prepare, so the run itself meets the sharing violation. Lumivar.exe comes
// first in the order, and therefore no file has been touched when the commit stops. The hold lasts
// as long as `running` does.
TEST_F(CommitOnWindows, AProgramFileARunningAppHoldsStopsTheUpdateBeforeAnythingChanges) {
  install_old();
  prepare(*this, p, TransactionAction::Update, {{"Lumivar.exe", "new exe"}, {"resources\\app.pak", "new pak"}});
  const auto running = orvane::test::hold_for_reading(root_host / "Lumivar.exe");
  auto out = run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), kSharingViolation);
  EXPECT_TRUE(p.words.empty());  // not even the file's intent
  expect_old_files();
  expect_material_kept();
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), snapshot_of({app_record(kOld)}));
  EXPECT_TRUE(validate_portable_recovery(journal_records()));
}

// app.pak is third in the order, so two files are finished when the commit stops. Its directory
// has been observed by then, but the file has no intent, and its old bytes are still in place.
TEST_F(CommitOnWindows, AFileHeldHalfwayLeavesEveryReplacedFileInItsBackup) {
  install_old();
  prepare(*this, p, TransactionAction::Update, {{"Lumivar.exe", "new exe"}, {"resources\\app.pak", "new pak"}});
  const auto running = orvane::test::hold_for_reading(root_host / "resources" / "app.pak");
  auto out = run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), kSharingViolation);
  EXPECT_THAT(p.words, ElementsAre("file-intent", "file-removed", "file-created", "file-done",  // Lumivar.exe
                                   "file-intent", "file-removed", "file-done",                  // old.dll
                                   "namespace-observed"));
  EXPECT_EQ(get(root_host / "Lumivar.exe"), "new exe");
  EXPECT_FALSE(fs::exists(root_host / "old.dll"));
  EXPECT_EQ(get(root_host / "resources" / "app.pak"), "old pak");
  EXPECT_EQ(get(p.transaction_host / "b0"), "old exe");
  EXPECT_EQ(get(p.transaction_host / "b1"), "old dll");
  // b2 exists although app.pak was never replaced, and each backup has a single link: they are
  // copies of their own, not further names of the program's files.
  for (const char* b : {"b0", "b1", "b2"}) EXPECT_EQ(links(p.transaction_host / b), 1u) << b;
  expect_material_kept();
  // The snapshot is published after all files, so a stop between them leaves the inventory
  // describing the old version.
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), snapshot_of({app_record(kOld)}));
  EXPECT_TRUE(validate_portable_recovery(journal_records()));
}

TEST_F(CommitOnWindows, AReaderOfTheOldSnapshotThatDoesNotShareDeletionStopsItsPublication) {
  install_old();
  prepare(*this, p, TransactionAction::Update, {{"Lumivar.exe", "new exe"}, {"resources\\app.pak", "new pak"}});
  // Declared outside the hook so that the hold outlasts the hook's call and is still there when
  // the commit turns to the snapshot.
  std::shared_ptr<void> reader;
  int done = 0;
  hook = [&](std::string_view at) {
    // `done` counts "file-done" alone, because the comparison before it short-circuits. The third
    // is the last file's, which puts the hold after all replacements and before the inventory's
    // intent.
    if (at == "file-done" && ++done == 3) reader = orvane::test::hold_for_reading(state_host / "owned-inventory-v1.json");
  };
  auto out = run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), kSharingViolation);
  EXPECT_EQ(p.words.back(), "file-done");  // no inventory intent
  EXPECT_EQ(get(root_host / "Lumivar.exe"), "new exe");
  EXPECT_EQ(get(root_host / "resources" / "app.pak"), "new pak");
  // All three files are new by now, yet even the backups that match the old inventory remain: they
  // are discarded only once the commit gets past the snapshot.
  EXPECT_EQ(get(p.transaction_host / "b0"), "old exe");
  EXPECT_EQ(get(p.transaction_host / "b1"), "old dll");
  EXPECT_EQ(get(p.transaction_host / "b2"), "old pak");
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), snapshot_of({app_record(kOld)}));
  expect_material_kept();
  EXPECT_TRUE(validate_portable_recovery(journal_records()));
}

}  // namespace
}  // namespace orvane::portable::test

// What Windows does to a running portable transaction that Linux cannot: a program file held
// by the running app without delete sharing, held handles that keep others from changing the
// journal, the marker and the reviewed folders, and a junction in the destination.
#include "native/portable/recovery.h"
#include "platform/error.h"
#include "tests/native/portable/executor_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::portable::test {
namespace {

struct ExecutorOnWindows : Executor {
  // The code another program meets when it opens `windows` for writing and deleting, or
  // renames it (0 when it may).
  std::uint32_t open_refusal(const std::string& windows) {
    platform::OpenOptions o;
    o.write = true;
    o.delete_access = true;
    o.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
    auto file = platform::open_path(machine, windows, o);
    return file ? 0 : file.error().code;
  }
  std::uint32_t rename_refusal(const std::string& from, const std::string& to) {
    auto moved = platform::rename_path(machine, from, to, false);
    if (moved) (void)platform::rename_path(machine, to, from, false);
    return moved ? 0 : moved.error().code;
  }
};

TEST_F(ExecutorOnWindows, AProgramFileTheRunningAppHoldsStopsTheUpdateAndKeepsEveryFile) {
  run_ok(TransactionAction::Install, archive("1.0.0", v1));
  const auto before = records();
  const Archive next = archive("1.1.0", v2);
  auto op = plan(TransactionAction::Update, next.pin);
  ASSERT_TRUE(op) << op.error();
  // The app started after the review: it reads its program without sharing deletion.
  const auto running = orvane::test::hold_for_reading(root_host / "lumivar.exe");
  RunOptions options;
  options.archive = next.path;
  const auto result = execute(std::move(*op), options);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_EQ(result.message, kSharingViolation);
  EXPECT_EQ(files_on_disk(), v1);
  EXPECT_EQ(records(), before);
  // The transaction stays for recovery; its journal ends before any file was touched.
  EXPECT_TRUE(marker_present());
  const auto journal_records = journal();
  EXPECT_TRUE(validate_portable_recovery(journal_records));
  EXPECT_THAT(phases(journal_records), ::testing::ElementsAreArray(std::vector<std::string>(
                                           kCommittedPhases.begin(), kCommittedPhases.end() - 1)));
}

TEST_F(ExecutorOnWindows, WhatTheTransactionHoldsNoOtherProgramMayChange) {
  run_ok(TransactionAction::Install, archive("1.0.0", v1));
  const Archive next = archive("1.1.0", v2);
  auto op = plan(TransactionAction::Update, next.pin);
  ASSERT_TRUE(op) << op.error();
  std::map<std::string, std::uint32_t> refusals;
  RunOptions options;
  options.archive = next.path;
  options.after_step = [&](int step) {
    if (step != 21) return;
    refusals["journal"] = open_refusal(*slot + "\\journal.jsonl");
    refusals["marker"] = open_refusal("C:\\state\\.orvane-pending.json");
    refusals["reviewed folder"] = rename_refusal(root + "\\resources", root + "\\resources.moved");
  };
  const auto result = execute(std::move(*op), options);
  ASSERT_EQ(result.kind, Kind::Completed) << result.message;
  EXPECT_EQ(refusals, (std::map<std::string, std::uint32_t>{{"journal", platform::win32::sharing_violation},
                                                            {"marker", platform::win32::sharing_violation},
                                                            {"reviewed folder", platform::win32::sharing_violation}}));
  EXPECT_EQ(files_on_disk(), v2);
}

TEST_F(ExecutorOnWindows, AJunctionInTheDestinationIsNeverWrittenThrough) {
  run_ok(TransactionAction::Install, archive("1.0.0", v1));
  const Archive next = archive("1.1.0", v2);
  auto op = plan(TransactionAction::Update, next.pin);
  ASSERT_TRUE(op) << op.error();
  const fs::path elsewhere = machine.drive_c() / "elsewhere";
  Bed::put(elsewhere / "app.pak", "pak 1");
  orvane::test::LinkMade link;
  RunOptions options;
  options.archive = next.path;
  options.after_step = [&](int step) {
    // After the probe point 26 the reviewed folders are no longer held: the folder becomes a junction.
    if (step != 26) return;
    fs::rename(root_host / "resources", machine.drive_c() / "resources.old");
    link = orvane::test::make_folder_link(root_host / "resources", elsewhere);
  };
  const auto result = execute(std::move(*op), options);
  if (!link) GTEST_SKIP() << "this system cannot make a folder link: " << link.why;
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_THAT(result.message, ::testing::HasSubstr("(os error 681)"));
  EXPECT_EQ(Bed::get(elsewhere / "app.pak"), "pak 1");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_TRUE(marker_present());
  EXPECT_TRUE(validate_portable_recovery(journal()));
}

}  // namespace
}  // namespace orvane::portable::test

/*
 * Runs the integrity walk over a small planted tree and checks the verdict for each recorded
 * entry, the stop that ends a walk early and the bytes hashed on the way. The tests of the whole
 * walk build a record from entries, change the disk or the record, then call walk or
 * expect_verdicts from the shared fixture. A record takes the root's identity at the moment it is
 * made, so its place before or after a change to the root decides the result. Some checks call the
 * entry, parent and identity helpers directly, with a step counter that the caller owns.
 */
#include "native/transaction/integrity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "native/core/sha256.h"
#include "native/transaction/destination_witness.h"
#include "tests/native/transaction/integrity_test_support.h"

namespace orvane::transaction {
namespace {

using test::dir_entry;
using test::file_entry;
using test::IntegrityTest;
using test::kBudget;
using test::link_entry;
using inventory::EntryInput;
using Verdict = IntegrityVerdict;
using Stop = IntegrityStop::Kind;

// Findings come in the record's order, so index 1 is the second recorded entry. The 17 bytes are
// 10 for tool.exe, 7 for readme.txt and 0 for empty.dat; directories add nothing.
TEST_F(IntegrityTest, AnIntactTreeReportsEveryEntryInOrder) {
  auto report = walk(record(intact_entries()));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->app_id, "lumivar");
  EXPECT_EQ(report->tag, "v1.2.0");
  EXPECT_EQ(verdicts(*report), std::vector<Verdict>(5, Verdict::Intact));
  EXPECT_EQ(report->findings[1].path, "bin\\tool.exe");
  EXPECT_EQ(report->bytes_hashed, 17u);
}

TEST_F(IntegrityTest, StopsBeforeTheDiskInTheirOrder) {
  const auto r = record(intact_entries());
  // The budget {0, 0} is out of range too, so this result shows that cancellation is asked before
  // the budget is checked.
  EXPECT_EQ(walk(r, {0, 0}, [] { return true; }).error().kind, Stop::Cancelled);
  // Each budget has one value just outside its range: entries run from 1 to 100,000 and bytes from
  // 1 to 68,719,476,736, which is 64 GiB.
  for (IntegrityBudget bad : {IntegrityBudget{0, 1}, IntegrityBudget{100'001, 1}, IntegrityBudget{1, 0},
                              IntegrityBudget{1, 68'719'476'737}}) {
    EXPECT_EQ(walk(r, bad).error().kind, Stop::BudgetExceeded);
  }
  EXPECT_TRUE(walk(r, {100'000, 68'719'476'736}));
  auto linux = r;
  linux.platform.os = Os::Linux;
  EXPECT_EQ(walk(linux).error().kind, Stop::UnsupportedPlatform);
  auto package = r;
  package.installation.variant = inventory::PackageInstallation{};
  EXPECT_EQ(walk(package).error().kind, Stop::PackageInstallation);
  EXPECT_EQ(walk(r, {4, 100}).error().kind, Stop::BudgetExceeded);  // five entries
  EXPECT_TRUE(walk(record({}), {1, 1}));                            // none is fine
}

TEST_F(IntegrityTest, VerdictsForEachKindOfDamage) {
  write("app/same-size.txt", "AAAA");
  write("app/other-size.txt", "short");
  write("app/became-dir.txt", "x");
  write("app/dir-became-file", "x");
  write("app/a/b.txt", "ab");
  // The file has to go first, since create_directories does not put a directory where a file
  // stands.
  std::filesystem::remove(app / "became-dir.txt");
  std::filesystem::create_directories(app / "became-dir.txt");

  // A missing folder on the way gives Missing, but a file on the way gives Unexpected. Both
  // separators name the same file, while empty, "." and ".." parts make a path Unexpected even
  // though a/b.txt is there with the right content.
  const std::vector<IntegrityTest::Case> cases{
      {file_entry("same-size.txt", "BBBB"), Verdict::Changed},
      {file_entry("other-size.txt", "much longer"), Verdict::Changed},
      {file_entry("gone.txt", "x"), Verdict::Missing},
      {file_entry("nodir\\gone.txt", "x"), Verdict::Missing},
      {file_entry("readme.txt\\inner", "x"), Verdict::Unexpected},  // a file on the way
      {file_entry("became-dir.txt", "x"), Verdict::Unexpected},
      {dir_entry("dir-became-file"), Verdict::Unexpected},
      {file_entry("a\\b.txt", "ab"), Verdict::Intact},
      {file_entry("a/b.txt", "ab"), Verdict::Intact},
      {file_entry("a//b.txt", "ab"), Verdict::Unexpected},
      {file_entry("a/b.txt/", "ab"), Verdict::Unexpected},
      {file_entry("/a/b.txt", "ab"), Verdict::Unexpected},
      {file_entry("./a/b.txt", "ab"), Verdict::Unexpected},
      {file_entry("a/../a/b.txt", "ab"), Verdict::Unexpected},
      {file_entry("", ""), Verdict::Unexpected},
      {link_entry("readme.txt", "x"), Verdict::Unexpected},
  };
  const auto report = expect_verdicts(cases);
  // The same-size edit was read (4 bytes); the other-size file was not; a.txt twice (2 + 2).
  EXPECT_EQ(report.bytes_hashed, 8u);
}

// Symbolic links on Linux; on Windows symbolic links to files and a junction to a folder.
TEST_F(IntegrityTest, LinksAreComparedByTheirTargetAndNeverFollowed) {
  // Making a link can fail on some machines, so each result is kept and guards just the cases that
  // need that link.
  const orvane::test::LinkMade made[] = {
      orvane::test::make_folder_link(app / "data-link", app / "data"),
      orvane::test::make_file_link(app / "readme-link", "readme.txt"),
      orvane::test::make_file_link(app / "became-link.txt", app / "readme.txt"),  // in a file's place
  };
  std::vector<IntegrityTest::Case> cases;
  if (made[0]) cases.push_back({file_entry("data-link\\x", "x"), Verdict::Unexpected});  // not followed
  if (made[1]) {
    cases.push_back({link_entry("readme-link", "readme.txt"), Verdict::Intact});
    cases.push_back({link_entry("readme-link", "other.txt"), Verdict::LinkChanged});
    cases.push_back({dir_entry("readme-link"), Verdict::Unexpected});
  }
  if (made[2]) cases.push_back({file_entry("became-link.txt", "x"), Verdict::Unexpected});
  if (!cases.empty()) {
    // Comparing a link needs its target text only, so no file content is counted.
    EXPECT_EQ(expect_verdicts(cases).bytes_hashed, 0u);
  }
  // The skip comes last, so the cases for links that could be made have already been checked.
  for (const auto& link : made) {
    if (!link) GTEST_SKIP() << test::no_link_reason(link);
  }
}

TEST_F(IntegrityTest, TheRootRemovedOrReplaced) {
  const auto r = record(intact_entries());
  // Renaming keeps the old folder alive, so the folder made later under its name cannot be given
  // the same file id.
  std::filesystem::rename(app, host / "old-app");
  auto report = walk(r);
  ASSERT_TRUE(report) << report.error().message;
  // A root that is gone does not stop the walk: it succeeds and reports each entry as Missing.
  EXPECT_EQ(verdicts(*report), std::vector<Verdict>(5, Verdict::Missing));
  EXPECT_EQ(report->bytes_hashed, 0u);

  // Another folder of the same content under the root's name is another directory.
  std::filesystem::create_directories(app / "bin");
  write("app/bin/tool.exe", "tool bytes");
  EXPECT_EQ(walk(r).error().kind, Stop::RootChanged);

  // This record is made after the new folder, so its identity matches; the canonical path alone
  // differs and is enough to stop the walk.
  auto elsewhere = record(intact_entries());
  std::get<inventory::FilesystemInstallation>(elsewhere.installation.variant).canonical_root = "\\\\?\\C:\\work\\other";
  EXPECT_EQ(walk(elsewhere).error().kind, Stop::RootChanged);
  auto folded = record(intact_entries());  // comparison keys fold ASCII case
  std::get<inventory::FilesystemInstallation>(folded.installation.variant).canonical_root = "\\\\?\\c:\\WORK\\App";
  EXPECT_TRUE(walk(folded));
  auto bad_root = record(intact_entries());
  std::get<inventory::FilesystemInstallation>(bad_root.installation.variant).root = "relative\\app";
  auto stopped = walk(bad_root);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), IntegrityStop::io(std::string(kDestinationShapeText)));
}

TEST_F(IntegrityTest, FilesChangedWhileHashedAreDetected) {
  // Two chunks give the hashing a second pass, which leaves a point between two reads where the
  // file can be changed.
  const std::string content(kIntegrityChunkBytes * 2, 'z');
  write("app/big.bin", content);
  const auto r = record({file_entry("big.bin", content)});

  // Cancel is asked at the start, before the entry and before each pass: the fourth call
  // comes after the first chunk was read.
  auto during = [&](std::function<void()> change) {
    int calls = 0;
    auto result = walk(r, kBudget, [&] {
      if (++calls == 4) change();
      return false;
    });
    // Restores the recorded bytes for the next change. The entry holds a path, a digest and a
    // size, so another file with this content under the name still matches, as the last line of
    // the test shows.
    write("app/big.bin", content);
    return result;
  };
  auto grows = during([&] {
    std::ofstream out(app / "big.bin", std::ios::binary | std::ios::app);
    out << "more";
  });
  ASSERT_TRUE(grows);
  EXPECT_EQ(grows->findings[0].verdict, Verdict::ChangedDuringCheck);

  auto shrinks = during([&] { std::filesystem::resize_file(app / "big.bin", 10); });
  EXPECT_EQ(shrinks->findings[0].verdict, Verdict::ChangedDuringCheck);

  // Only the last write time moves; the bytes and the size stay, so comparing digests would not
  // notice it.
  auto rewritten = during([&] {
    std::filesystem::last_write_time(app / "big.bin",
                                     std::filesystem::last_write_time(app / "big.bin") + std::chrono::seconds(5));
  });
  EXPECT_EQ(rewritten->findings[0].verdict, Verdict::ChangedDuringCheck);

  // Moved away and another file put under its name (Windows replaces no file in use, but lets
  // one that shares deletion be moved).
  auto replaced = during([&] {
    // The twin has the same content, so the difference lies in which file the name now leads to.
    std::filesystem::rename(app / "big.bin", app / "old-big.bin");
    orvane::test::write_file(app / "twin.bin", content);
    std::filesystem::rename(app / "twin.bin", app / "big.bin");
  });
  EXPECT_EQ(replaced->findings[0].verdict, Verdict::ChangedDuringCheck);

  // The fourth call now asks to cancel, so the walk stops in the middle of the file and gives no
  // report.
  int calls = 0;
  EXPECT_EQ(walk(r, kBudget, [&] { return ++calls == 4; }).error().kind, Stop::Cancelled);
  EXPECT_EQ(walk(r).value().findings[0].verdict, Verdict::Intact);
}

TEST_F(IntegrityTest, ByteAndPathBudgets) {
  const auto r = record(intact_entries());  // 17 file bytes
  // The byte budget is inclusive: 17 bytes fit in 17, and 16 stops the walk.
  EXPECT_EQ(walk(r, {100, 17}).value().bytes_hashed, 17u);
  EXPECT_EQ(walk(r, {100, 16}).error().kind, Stop::BudgetExceeded);

  // Entry paths may add up to exactly 64 MiB; the entry that crosses it stops the walk.
  auto long_record = [&](std::string second) {
    std::string path = "nope/";
    // "nope/" takes 5 characters and the filler the rest, so with "xy" the first path is 2 short
    // of the budget and both together meet it exactly.
    path.append(kIntegrityPathTextBudget - 5 - second.size(), 'p');
    std::vector<EntryInput> entries;
    entries.push_back(file_entry(std::move(path), ""));
    entries.push_back(dir_entry(std::move(second)));
    return record(std::move(entries));
  };
  auto at_limit = walk(long_record("xy"));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->findings[0].verdict, Verdict::Missing);
  auto over = long_record("xy");
  // "xyz" is one character longer while the first path stays the same, so the sum is the budget
  // plus one.
  std::get<inventory::FilesystemInstallation>(over.installation.variant).entries[1] = dir_entry("xyz");
  EXPECT_EQ(walk(over).error().kind, Stop::BudgetExceeded);

  // The path-step budget is shared by the whole walk; beyond it entries are Unexpected.
  auto root = open_dir(app_windows);
  // One step is left. The first check of bin takes it, and the second finds the same intact
  // directory Unexpected because the counter has reached its limit.
  std::uint64_t steps = kIntegrityPathStepBudget - 1;
  std::uint64_t hashed = 0;
  EXPECT_EQ(verify_integrity_entry(root, dir_entry("bin"), 100, hashed, steps, {}).value(), Verdict::Intact);
  EXPECT_EQ(verify_integrity_entry(root, dir_entry("bin"), 100, hashed, steps, {}).value(), Verdict::Unexpected);
  auto parent = open_integrity_parent(root, "bin", steps);
  ASSERT_FALSE(parent);
  EXPECT_EQ(io_error_message(parent.error()), kPathStepBudgetText);
  std::uint64_t fresh = 0;
  EXPECT_EQ(io_error_message(open_integrity_parent(root, "bin/./x", fresh).error()), kUnsafeIntegrityPathText);
  // The refused path still costs 2 steps: bin and the dot are counted, x is not reached.
  EXPECT_EQ(fresh, 2u);
}

TEST_F(IntegrityTest, TheRootRemovedAndMadeAgainIsAnotherDirectory) {
  const auto r = record(intact_entries());
  std::filesystem::remove_all(app);
  std::filesystem::create_directories(app / "bin");
  write("app/bin/tool.exe", "tool bytes");
  // A file system may hand out a freed file id again. If the new folder has both the recorded
  // volume and file id, these two cannot tell the folders apart, so the test skips.
  const Identity again = identity_of(platform::stat_path(machine, app_windows, false)->identity);
  const auto& recorded = std::get<inventory::FilesystemInstallation>(r.installation.variant).identity;
  if (again.volume == recorded.volume && again.file == recorded.file_id) {
    // Linux tells them apart by the inode's generation where the inode number comes back.
    GTEST_SKIP() << "the new folder has the removed one's file id (Wine 8: file ids are host inode numbers, "
                    "reused at once)";
  }
  EXPECT_EQ(walk(r).error().kind, Stop::RootChanged);
}

TEST_F(IntegrityTest, IdentityRewalkFollowsNoLink) {
  auto root = open_dir(app_windows);
  const Identity tool = identity_of(platform::stat_path(machine, "C:\\work\\app\\bin\\tool.exe", false)->identity);
  std::uint64_t steps = 0;
  EXPECT_TRUE(path_has_identity(root, "bin/tool.exe", checked_read_form(), tool.file, tool.volume, steps));
  EXPECT_FALSE(path_has_identity(root, "bin/tool.exe", checked_read_form(), tool.file, tool.volume + 1, steps));
  // A hard link is a second name for the same file, so it has the same identity and matches
  // without any link being followed.
  std::filesystem::create_hard_link(app / "bin" / "tool.exe", app / "second.exe");
  EXPECT_TRUE(path_has_identity(root, "second.exe", checked_read_form(), tool.file, tool.volume, steps));
  // The alias leads to tool.exe and would match if it were followed, so the false result shows
  // that the rewalk stops at the link.
  const auto alias = orvane::test::make_file_link(app / "alias.exe", app / "bin" / "tool.exe");
  if (!alias) GTEST_SKIP() << test::no_link_reason(alias);
  EXPECT_FALSE(path_has_identity(root, "alias.exe", checked_read_form(), tool.file, tool.volume, steps));
}

}  // namespace
}  // namespace orvane::transaction

/*
 * Checks the limits on handles, witnesses and path bytes at the last value that passes and the
 * first that fails, with inputs whose sums would wrap around 64 bits among them. The Walks tests
 * then work on real folders below the root of the Machine fixture, where directories are looked
 * up, created or pinned level by level. There the returned result is compared with what is on disk
 * afterwards, because a refused call must not have made a folder on the way.
 */
#include "native/transaction/budgets.h"

#include <gmock/gmock.h>

#include "tests/native/portable/portable_test_support.h"
#include "tests/support/host_files.h"

namespace orvane::portable::test {
namespace {

std::string outcome(const Result<void>& r) { return r ? "ok" : r.error().message(); }

TEST(Budgets, HandlesAndWitnessesAtTheirEdges) {
  const std::string handles(transaction::kHandleBudgetText);
  // The limit is 352, and the second and third counts are added and doubled: 2 + 2 x (100 + 75) =
  // 352 passes, 1 + 2 x (88 + 88) = 353 does not.
  EXPECT_EQ(outcome(transaction::check_handle_budget(352, 0, 0)), "ok");
  EXPECT_EQ(outcome(transaction::check_handle_budget(2, 100, 75)), "ok");  // 2 + 350
  EXPECT_EQ(outcome(transaction::check_handle_budget(353, 0, 0)), handles);
  EXPECT_EQ(outcome(transaction::check_handle_budget(1, 88, 88)), handles);  // 1 + 352
  // This and the next two would pass if the arithmetic wrapped: UINT64_MAX + 1 becomes 0, twice
  // 2^63 becomes 0, and UINT64_MAX + 2 x 1 becomes 1.
  EXPECT_EQ(outcome(transaction::check_handle_budget(0, UINT64_MAX, 1)), handles);
  EXPECT_EQ(outcome(transaction::check_handle_budget(0, UINT64_MAX / 2 + 1, 0)), handles);
  EXPECT_EQ(outcome(transaction::check_handle_budget(UINT64_MAX, 1, 0)), handles);

  // The values fit (480 - in_use) / 2, rounded down: 0 gives 240, 477 leaves 3 and 478 leaves 2,
  // which is one witness either way. 479 leaves 1, too little for a witness, and from 481 on the
  // subtraction itself would wrap.
  EXPECT_EQ(transaction::witness_budget(0).value(), 240u);
  EXPECT_EQ(transaction::witness_budget(477).value(), 1u);
  EXPECT_EQ(transaction::witness_budget(478).value(), 1u);
  for (std::uint64_t in_use : {479ull, 480ull, 481ull, static_cast<unsigned long long>(UINT64_MAX)}) {
    EXPECT_EQ(transaction::witness_budget(in_use).error().message(), transaction::kWitnessBudgetText) << in_use;
  }
}

TEST(Budgets, PathsCountTheEntryBeforeItsLength) {
  // Makes paths of exactly the given byte lengths. Each starts with its index and is filled with
  // x, so 129 paths of length 3 still differ, from 0xx to 128; a length shorter than the index
  // cuts its digits.
  auto entries = [](std::vector<std::uint64_t> lengths) {
    std::vector<inventory::EntryInput> out;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      std::string path = std::to_string(i);
      path.resize(lengths[i], 'x');
      out.push_back({inventory::FileEntry{path, std::string(64, 'a'), 1}});
    }
    return out;
  };
  const std::string over(transaction::kPathBudgetText);
  std::vector<std::uint64_t> exact(128, 2048);  // 128 x 2048 = 262,144
  EXPECT_EQ(outcome(transaction::check_portable_path_budget(entries(exact))), "ok");
  exact.push_back(0);
  // 129 paths of 3 bytes are 387 bytes, far below 262,144, so it is the number of entries that is
  // refused. The 128 paths above meet both limits exactly.
  EXPECT_EQ(outcome(transaction::check_portable_path_budget(entries(std::vector<std::uint64_t>(129, 3)))), over);
  EXPECT_EQ(outcome(transaction::detail::check_path_lengths(exact)), over);  // the 129th, even empty
  // One entry, so here the bytes alone are over, by one.
  EXPECT_EQ(outcome(transaction::check_portable_path_budget(entries({262'145}))), over);
  // 1 + UINT64_MAX does not fit in 64 bits; that has a text of its own, apart from the one for a
  // sum that is merely too large.
  EXPECT_EQ(outcome(transaction::detail::check_path_lengths(std::vector<std::uint64_t>{1, UINT64_MAX})),
            std::string(transaction::kPathBudgetOverflowText));
  // Directories and links count their paths alike; a link's target does not count.
  std::vector<inventory::EntryInput> kinds{{inventory::DirectoryEntry{std::string(131'072, 'd')}},
                                           {inventory::SymlinkEntry{std::string(131'072, 'l'), std::string(9, 't')}}};
  // Two paths of 131,072 bytes use up the 262,144 exactly, so the 9 bytes of the link's target
  // would tip the sum over if they counted.
  EXPECT_EQ(outcome(transaction::check_portable_path_budget(kinds)), "ok");

  std::vector<std::string> archive(128, std::string(2048, 'a'));
  archive.push_back("\xff\xfe");  // no text: adds nothing, but is still an entry
  EXPECT_EQ(outcome(transaction::check_archive_path_budget(archive)), over);
  archive.pop_back();
  // Back at 128 entries, the last path now ends in a byte that is not UTF-8. Counting its 2049
  // bytes would make 262,145, one over the limit.
  archive.back() += "\xff";
  EXPECT_EQ(outcome(transaction::check_archive_path_budget(archive)), "ok");
}

TEST(Budgets, NamespaceKeyIsTheDirectory) {
  EXPECT_EQ(transaction::namespace_key("bin/plugins/a.dll").value(), "bin/plugins");
  // Both kinds of separator lead to one key with forward slashes, so the same folder does not turn
  // up under two keys.
  EXPECT_EQ(transaction::namespace_key("bin\\plugins\\a.dll").value(), "bin/plugins");
  EXPECT_EQ(transaction::namespace_key("app.exe").value(), "");
  EXPECT_EQ(transaction::namespace_key(".ORVANE-x/a.dll").error().message(), tx::kPackageCollidesText);
  EXPECT_FALSE(transaction::namespace_key("../a.dll"));
}

using Walks = Machine;

TEST_F(Walks, ParentChainAndDirectoryCreation) {
  EXPECT_TRUE(transaction::parent_chain_missing(root, "a/b/c.txt").value());
  auto made = transaction::open_or_create_directories(root, "a\\b");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(root_host / "a" / "b"));
  EXPECT_FALSE(transaction::parent_chain_missing(root, "a/b/c.txt").value());  // the leaf may be absent
  EXPECT_FALSE(transaction::parent_chain_missing(root, "c.txt").value());
  EXPECT_TRUE(transaction::open_or_create_directories(root, "a/b"));  // existing levels are opened
  // An empty path names the root itself, which leaves nothing to create.
  EXPECT_TRUE(transaction::open_or_create_directories(root, ""));

  put(root_host / "file", "x");
  EXPECT_FALSE(transaction::open_or_create_directories(root, "file/sub"));
  EXPECT_TRUE(transaction::check_owned_root_not_link(machine, "C:\\apps\\Lumivar\\a"));
  EXPECT_THAT(transaction::check_owned_root_not_link(machine, "C:\\apps\\none").error().message(), ::testing::HasSubstr("(os error"));

  // A folder link (a junction on Windows) is never walked through nor taken as the root.
  const auto link = orvane::test::make_folder_link(root_host / "link", root_host / "a");
  if (!link) GTEST_SKIP() << "this system cannot make a folder link: " << link.why;
  // Tested without value(), unlike the calls above: the call itself has to fail, which is not the
  // same as answering that nothing is missing.
  EXPECT_FALSE(transaction::parent_chain_missing(root, "link/c.txt"));
  EXPECT_FALSE(transaction::open_or_create_directories(root, "link/x"));
  // Had the link been followed, x would have appeared in its target a.
  EXPECT_FALSE(fs::exists(root_host / "a" / "x"));
  EXPECT_EQ(transaction::check_owned_root_not_link(machine, "C:\\apps\\Lumivar\\link").error().message(), transaction::kOwnedRootLinkText);
}

TEST_F(Walks, PinningCreatesEachMissingLevelThroughHeldHandles) {
  auto pinned = transaction::pin_destination_witnesses(machine, "C:\\apps\\Lumivar\\cache\\archives", 0);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_TRUE(pinned->missing_components.empty());
  EXPECT_TRUE(fs::is_directory(root_host / "cache" / "archives"));
  EXPECT_TRUE(tx::same_windows_path(pinned->nearest_existing->path, "C:\\apps\\Lumivar\\cache\\archives"));
  EXPECT_TRUE(tx::recheck_destination_witness(machine, *pinned));

  // One witness fits beside 478 handles, but this chain holds five directories.
  EXPECT_EQ(transaction::pin_destination_witnesses(machine, "C:\\apps\\Lumivar\\cache\\archives", 478).error().message(),
            tx::kWitnessHandleBudgetText);
  // With 479 handles in use not even one witness fits, so the refusal has another text than at
  // 478, and cache\x must not have been made by then.
  EXPECT_EQ(transaction::pin_destination_witnesses(machine, "C:\\apps\\Lumivar\\cache\\x", 479).error().message(), transaction::kWitnessBudgetText);
  EXPECT_FALSE(fs::exists(root_host / "cache" / "x"));
}

}  // namespace
}  // namespace orvane::portable::test

/*
 * Captures destinations as chains of held directories and checks which later changes on disk the
 * chain has to notice. A witness keeps the nearest existing directory, the ancestors above it from
 * the root down, and the components that are still missing. Most tests capture first, then move,
 * replace or create folders, and pass the old witness to the recheck and reopen functions, which
 * answer kTopologyChangedText or succeed when the chain is the same again. The others cover the
 * shape of a path, the handle and metadata budgets, and the comparison of Windows paths.
 */
#include "native/transaction/destination_witness.h"

#include <gtest/gtest.h>

#include "native/transaction/operations_fs.h"
#include "tests/native/transaction/transaction_test_support.h"

namespace orvane::transaction {
namespace {

namespace win32 = platform::win32;

// Overloaded for both error types, so that witness_outcome takes results of either kind.
std::string message(const IoError& e) { return io_error_message(e); }
std::string message(const Error& e) { return e.message(); }

// Turns a result into one string, so that a failed comparison prints the actual reason and not
// just false.
template <class R>
std::string witness_outcome(const R& r) {
  return r ? "ok" : message(r.error());
}

// Builds a path with that many prefixes, the root being the first: 3 gives C:\d\d, with the
// prefixes C:\, C:\d and C:\d\d. A count of 1 is handled apart because the loop would leave a bare
// C: without its root.
std::string prefixes(std::size_t count) {
  std::string path = "C:";
  for (std::size_t i = 1; i < count; ++i) path += "\\d";
  return count == 1 ? "C:\\" : path;
}

using WitnessTest = test::WorkFolder;

TEST(DestinationPaths, ValidationInItsOrder) {
  struct Case {
    std::string path;
    std::string_view expected;
  };
  const std::string_view ok = "ok";
  // 128 prefixes are the deepest path accepted. C:Apps has a drive but no root and \Apps a root
  // but no drive, so both depend on where the process stands and are refused like the plainly
  // relative path. The verbatim volume path has a good shape but is neither a disk nor a share,
  // hence its different text.
  const std::vector<Case> cases{
      {"C:\\Apps\\Lumivar", ok},
      {"C:/Apps//Lumivar/", ok},
      {"C:\\Apps\\...", ok},  // three dots are a name
      {"\\\\server\\share\\Apps", ok},
      {"\\\\?\\C:\\Apps", ok},
      {"\\\\?\\UNC\\server\\share\\Apps", ok},
      {prefixes(128), ok},
      {prefixes(129), kDestinationShapeText},
      {"C:\\Apps\\.\\x", kDestinationShapeText},
      {"C:\\Apps\\..\\x", kDestinationShapeText},
      {"\\\\?\\C:\\Apps\\..", kDestinationShapeText},
      {"Apps\\Lumivar", kDestinationShapeText},
      {"C:Apps", kDestinationShapeText},
      {"\\Apps", kDestinationShapeText},
      {"", kDestinationShapeText},
      {"\\\\.\\C:\\Apps", kDestinationShapeText},  // device namespace: its "." piece
      {"\\\\?\\Volume{0b1c}\\Apps", kDiskOrUncText},
  };
  for (const auto& c : cases) {
    auto r = validate_destination_path(c.path);
    EXPECT_EQ(witness_outcome(r), c.expected) << c.path;
    if (!r) {
      // Both refusal texts come with the same kind, so a caller that branches on the kind does not
      // tell them apart.
      EXPECT_EQ(r.error().kind, IoError::Kind::InvalidInput);
    }
  }
}

TEST_F(WitnessTest, CaptureHoldsEveryExistingAncestorRootFirst) {
  std::filesystem::create_directories(host / "dest");
  auto existing = capture_destination_witness(machine, "C:/work//dest/", 10, kUnlimitedWitnessMetadata);
  ASSERT_TRUE(existing) << witness_outcome(existing);
  // The destination is kept as it was given, while the held paths below have backslashes and no
  // doubled or trailing separators.
  EXPECT_EQ(existing->destination, "C:/work//dest/");
  EXPECT_EQ(existing->missing_components, "");
  EXPECT_EQ(existing->nearest_existing->path, "C:\\work\\dest");
  EXPECT_EQ(existing->nearest_existing->canonical_path, "\\\\?\\C:\\work\\dest");
  // The nearest existing directory is held in its own field, so the ancestors are just the two
  // above it.
  ASSERT_EQ(existing->held_ancestors.size(), 2u);
  EXPECT_EQ(existing->held_ancestors[0]->path, "C:\\");
  EXPECT_EQ(existing->held_ancestors[1]->path, "C:\\work");
  EXPECT_EQ(join_destination_path(*existing), "\\\\?\\C:\\work\\dest");
  // A separate look at the folder by its path has to give the identity that was recorded at
  // capture.
  EXPECT_EQ(existing->nearest_existing->identity,
            identity_of(platform::stat_path(machine, "C:\\work\\dest", false)->identity));

  // Neither new nor deeper exists, so the walk ends at C:\work and the rest is kept as one
  // relative path. Joining puts that rest behind the canonical path of C:\work.
  auto missing = capture_and_recheck_destination(machine, "C:\\work\\new\\deeper");
  ASSERT_TRUE(missing) << witness_outcome(missing);
  EXPECT_EQ(missing->missing_components, "new\\deeper");
  EXPECT_EQ(missing->nearest_existing->path, "C:\\work");
  EXPECT_EQ(join_destination_path(*missing), "\\\\?\\C:\\work\\new\\deeper");
  // destination + missing + each held path and canonical path
  EXPECT_EQ(witness_metadata_bytes(*missing), 18u + 10u + (7u + 11u) + (3u + 7u));

  // The root can itself be the nearest existing directory, and then there is nothing above it to
  // hold.
  auto only_root = capture_and_recheck_destination(machine, "C:\\nothing\\here");
  ASSERT_TRUE(only_root);
  EXPECT_TRUE(only_root->held_ancestors.empty());
  EXPECT_EQ(only_root->nearest_existing->path, "C:\\");

  // Without a drive D: there is not even a root to hold, so the capture fails and does not report
  // the whole path as missing.
  auto no_drive = capture_and_recheck_destination(machine, "D:\\Apps");
  ASSERT_FALSE(no_drive);
  EXPECT_EQ(no_drive.error().kind, IoError::Kind::NotFound);
  EXPECT_EQ(message(no_drive.error()), kNoExistingAncestorText);
  // For the share the platform's own error comes through, not kNoExistingAncestorText.
  EXPECT_EQ(witness_outcome(capture_and_recheck_destination(machine, "\\\\server\\share\\Apps")),
            io_error_message(platform::make_error(win32::bad_netpath)));
}

TEST_F(WitnessTest, BudgetsAreCheckedBeforeAndDuringTheWalk) {
  const std::string destination = "C:\\work\\a\\b";  // 4 prefixes, 11 bytes
  // The handles are budgeted for all 4 prefixes, although a and b do not exist and would need
  // none, so 3 is too few.
  EXPECT_EQ(witness_outcome(capture_destination_witness(machine, destination, 3, kUnlimitedWitnessMetadata)),
            kWitnessHandleBudgetText);
  EXPECT_TRUE(capture_destination_witness(machine, destination, 4, kUnlimitedWitnessMetadata));
  // One byte short of the 2 x 11 that the destination alone takes.
  EXPECT_EQ(witness_outcome(capture_destination_witness(machine, destination, 4, 21)), kWitnessMetadataBudgetText);
  // 22 covers the destination twice, but not the root's path and canonical path on top.
  EXPECT_EQ(witness_outcome(capture_destination_witness(machine, destination, 4, 22)), kWitnessMetadataBudgetText);
  EXPECT_TRUE(capture_destination_witness(machine, destination, 4, 22 + 3 + 7 + 7 + 11));
}

TEST_F(WitnessTest, AFileInTheChainIsNoDirectory) {
  write("file.txt", "x");
  auto through_file = capture_and_recheck_destination(machine, "C:\\work\\file.txt\\app");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().kind, IoError::Kind::NotADirectory);
  EXPECT_EQ(message(through_file.error()), kNonDirectoryEntryText);
  // The file is refused as the last component too; it does not count as the place where the
  // missing components begin.
  EXPECT_EQ(witness_outcome(capture_and_recheck_destination(machine, "C:\\work\\file.txt")), kNonDirectoryEntryText);
}

// A symbolic link on Linux, a junction on Windows.
TEST_F(WitnessTest, AFolderLinkInTheChainIsHeldAsItsTarget) {
  std::filesystem::create_directories(host / "target");
  const auto link = orvane::test::make_folder_link(host / "junction", host / "target");
  if (!link) GTEST_SKIP() << test::no_link_reason(link);
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\junction\\app");
  ASSERT_TRUE(witness) << witness_outcome(witness);
  // The path keeps the name of the link and the canonical path names the folder behind it, so the
  // witness records both the way taken and the place reached.
  EXPECT_EQ(witness->nearest_existing->path, "C:\\work\\junction");
  EXPECT_EQ(witness->nearest_existing->canonical_path, "\\\\?\\C:\\work\\target");
  // Replacing the target later is a change.
  std::filesystem::rename(host / "target", host / "old-target");
  std::filesystem::create_directories(host / "target");
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, *witness)), kTopologyChangedText);

  // Now the link leads nowhere. The capture fails with the platform's error and does not treat
  // junction as a missing component that could still be created.
  std::filesystem::remove_all(host / "target");
  EXPECT_EQ(witness_outcome(capture_and_recheck_destination(machine, "C:\\work\\junction\\app")),
            io_error_message(platform::make_error(win32::file_not_found)));
}

// A folder renamed away and a link to it put in its place: the same directory, reached
// another way.
TEST_F(WitnessTest, AFolderSwappedForALinkToItIsSeen) {
  std::filesystem::create_directories(host / "dest");
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\dest\\app");
  ASSERT_TRUE(witness) << witness_outcome(witness);
  std::filesystem::rename(host / "dest", host / "real");
  const auto link = orvane::test::make_folder_link(host / "dest", host / "real");
  if (!link) GTEST_SKIP() << test::no_link_reason(link);
  // Comparing identities alone would find the same directory here. What has changed is that the
  // name dest now reaches it through a link, and all four functions have to refuse that.
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(witness_outcome(recheck_held_ancestors(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(witness_outcome(reopen_directory_capability(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(witness_outcome(reopen_destination_chain(machine, *witness, {})), kTopologyChangedText);
}

TEST_F(WitnessTest, RecheckSeesAFolderCreatedOrReplacedBetweenTheLooks) {
  std::filesystem::create_directories(host / "dest");
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\dest\\app");
  ASSERT_TRUE(witness);
  // The untouched chain passes first, which ties the refusals below to the changes made in
  // between.
  EXPECT_TRUE(recheck_destination_witness(machine, *witness));
  EXPECT_TRUE(recheck_held_ancestors(machine, *witness));

  std::filesystem::create_directories(host / "dest" / "app");  // a missing component appears
  auto created = recheck_destination_witness(machine, *witness);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, IoError::Kind::InvalidData);
  EXPECT_EQ(message(created.error()), kTopologyChangedText);
  // With app gone the component is missing again and the same witness passes: a failed recheck
  // does not use it up.
  std::filesystem::remove(host / "dest" / "app");
  EXPECT_TRUE(recheck_destination_witness(machine, *witness));

  // Replaced by a new folder of the same name (the old one renamed away, so that it lives on
  // with its handles: the name of a folder removed while held stays until they close on
  // Windows without POSIX delete semantics).
  std::filesystem::rename(host / "dest", host / "old-dest");
  std::filesystem::create_directories(host / "dest");
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(witness_outcome(recheck_held_ancestors(machine, *witness)), kTopologyChangedText);
  EXPECT_EQ(witness_outcome(reopen_directory_capability(machine, *witness)), kTopologyChangedText);
}

// The witness's handles share everything, so on Windows too they never keep others from
// moving a held folder: the recheck sees it instead.
TEST_F(WitnessTest, AHeldFolderMovedAwayAndBackIsTheSameChain) {
  std::filesystem::create_directories(host / "dest");
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\dest\\app");
  ASSERT_TRUE(witness) << witness_outcome(witness);
  ASSERT_TRUE(platform::rename_path(machine, "C:\\work\\dest", "C:\\work\\moved", false));
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, *witness)), kTopologyChangedText);
  ASSERT_TRUE(platform::rename_path(machine, "C:\\work\\moved", "C:\\work\\dest", false));
  // A rename leaves a directory's identity as it was, so once the folder is back under its name
  // the held handles and the disk agree again.
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, *witness)), "ok");
}

TEST_F(WitnessTest, ReopenChainAdvancesAcrossCreatedFolders) {
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\new\\deeper").value();
  EXPECT_EQ(witness_outcome(reopen_destination_chain(machine, witness, {})), "ok");
  auto same = reopen_destination_chain(machine, witness, {}).value();
  // Compares the shared pointers, so the very same held directory has to be passed on and not an
  // equal one opened anew.
  EXPECT_EQ(same.nearest_existing, witness.nearest_existing);
  EXPECT_EQ(same.missing_components, "new\\deeper");

  // Created relative to the held handle and not by its full path, which ties the new folder to the
  // C:\work that was witnessed.
  ASSERT_TRUE(platform::create_directory_at(witness.nearest_existing->handle, "new"));
  // A folder made by the holder of the witness is a change like any other to this recheck. To go
  // on, the chain is advanced with the created directory, as below.
  EXPECT_EQ(witness_outcome(recheck_destination_witness(machine, witness)), kTopologyChangedText);
  auto creating = platform::open_at(witness.nearest_existing->handle, "new", [] {
    platform::OpenOptions o;
    o.directory = true;
    return o;
  }());
  ASSERT_TRUE(creating);
  // The path, the open handle and the expected canonical path have to agree. The two calls that
  // follow break one of them each: first the handle, then the canonical path.
  auto held = hold_verified_directory(machine, "C:\\work\\new", *creating, "\\\\?\\C:\\work\\new");
  ASSERT_TRUE(held) << witness_outcome(held);
  EXPECT_EQ(witness_outcome(hold_verified_directory(machine, "C:\\work\\new", dir, "\\\\?\\C:\\work\\new")),
            kTopologyChangedText);  // another directory's handle
  EXPECT_EQ(witness_outcome(hold_verified_directory(machine, "C:\\work\\new", *creating, "\\\\?\\C:\\work\\other")),
            kTopologyChangedText);

  const std::vector<SharedHeldDirectory> created{*held};
  auto next = reopen_destination_chain(machine, witness, created);
  ASSERT_TRUE(next) << witness_outcome(next);
  EXPECT_EQ(next->nearest_existing, *held);
  EXPECT_EQ(next->missing_components, "deeper");
  EXPECT_EQ(next->held_ancestors.size(), 2u);
  EXPECT_EQ(witness.missing_components, "new\\deeper");  // the given witness is unchanged

  // The set goes by address. The witness puts in two directories and the advanced chain three, two
  // of which it shares with the witness, so shared handles are not counted twice.
  std::unordered_set<const HeldDirectory*> handles;
  insert_witness_handles(witness, handles);
  insert_witness_handles(*next, handles);
  EXPECT_EQ(handles.size(), 3u);  // C:\, C:\work and C:\work\new, each once

  // A created folder replaced before the chain is advanced is refused. The handle it was
  // created through goes first: it does not share deletion, so on Windows nobody could move the
  // folder while it is open (the held directories share everything).
  creating->close();
  std::filesystem::rename(host / "new", host / "moved");
  std::filesystem::create_directories(host / "new");
  // The list still holds the folder that was moved away, while its path now leads to a new one of
  // the same name.
  EXPECT_EQ(witness_outcome(reopen_destination_chain(machine, witness, created)), kTopologyChangedText);
}

TEST_F(WitnessTest, CapabilityReopenProvesTheSameDirectory) {
  std::filesystem::create_directories(host / "dest");
  auto witness = capture_and_recheck_destination(machine, "C:\\work\\dest").value();
  auto reopened = reopen_directory_capability(machine, witness);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(handle_identity(*reopened).value(), witness.nearest_existing->identity);
  // The reopened handle is an additional one; the witness keeps its own open and stays usable.
  EXPECT_TRUE(witness.nearest_existing->handle.is_open());

  // A witness whose anchor handle reaches another directory than its record says.
  std::filesystem::create_directories(host / "elsewhere");
  // Path, canonical path and identity are copied from the true record and only the handle leads
  // elsewhere. The record still fits the disk, so the refusal has to come from the handle, and it
  // has its own text.
  HeldDirectory forged;
  forged.path = witness.nearest_existing->path;
  forged.canonical_path = witness.nearest_existing->canonical_path;
  forged.identity = witness.nearest_existing->identity;
  forged.handle = open_dir("C:\\work\\elsewhere");
  // The copy gets a new pointer for its anchor, since the held directory is const and shared with
  // the original witness, which stays as it was.
  DestinationWitness mismatched = witness;
  mismatched.nearest_existing = std::make_shared<const HeldDirectory>(std::move(forged));
  auto refused = reopen_directory_capability(machine, mismatched);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kCapabilityChangedText);
}

TEST(WindowsPathEquality, ByComponentsNamesExact) {
  // Doubled, trailing and forward separators make no difference, because the components are what
  // is compared.
  EXPECT_TRUE(same_windows_path("C:\\a\\b", "C:/a//b/"));
  EXPECT_TRUE(same_windows_path("c:\\a", "C:\\a"));  // the drive letter is no name
  EXPECT_FALSE(same_windows_path("C:\\a\\B", "C:\\a\\b"));
  EXPECT_FALSE(same_windows_path("C:\\a", "\\\\?\\C:\\a"));
  EXPECT_FALSE(same_windows_path("C:\\a", "C:\\a\\b"));
  // The share is compared with its letter case, unlike a drive letter.
  EXPECT_FALSE(same_windows_path("\\\\s\\h\\a", "\\\\s\\H\\a"));
}

}  // namespace
}  // namespace orvane::transaction

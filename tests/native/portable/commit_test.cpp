/*
 * Runs whole portable commits in a test bed and compares their status words, the files and link
 * counts on disk and the journal with what each action has to leave, then checks three of the
 * commit's steps on their own. The order of setup matters: old files and user edits come first,
 * then prepare, which records the state it finds in `p`, then run, which collects `p.words`. An
 * edit made after prepare is thus a disagreement that the commit has to refuse. The step tests
 * call the preservation decision, the stage cleanup and the directory creation directly, without a
 * prepared transaction.
 */
#include "native/transaction/commit.h"

#include <gmock/gmock.h>

#include "native/portable/recovery.h"
#include "tests/native/portable/commit_test_support.h"

namespace orvane::portable::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST_F(Commit, InstallsTwoFilesAndCleansUp) {
  prepare(*this, p, TransactionAction::Install, {{"Lumivar.exe", "exe 1"}, {"resources/app.pak", "pak 1"}});
  auto out = run();
  ASSERT_TRUE(out) << out.error();
  // The namespace pair stands between the two files: `resources` is missing at the start and is
  // created when the first file inside it has its turn, not up front. The snapshot follows the
  // last file, so it never lists files that are not yet in place.
  EXPECT_THAT(p.words, ElementsAre("file-intent", "file-removed", "file-created", "file-done", "namespace-intent",
                                   "namespace-created", "file-intent", "file-removed", "file-created", "file-done",
                                   "inventory-intent", "inventory-created", "committed", "cleanup"));
  EXPECT_EQ(get(root_host / "Lumivar.exe"), "exe 1");
  EXPECT_EQ(get(root_host / "resources" / "app.pak"), "pak 1");
  // One link means that no stage name still refers to the installed file; writing through a
  // leftover alias would change the program too.
  EXPECT_EQ(links(root_host / "Lumivar.exe"), 1u);
  EXPECT_EQ(links(root_host / "resources" / "app.pak"), 1u);
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), p.after);
  EXPECT_EQ(links(state_host / "owned-inventory-v1.json"), 1u);
  EXPECT_EQ(out->after, p.after);
  // The outcome keeps the published snapshot open in `pin`; the identity it reports has to be that
  // of the open file, not of another with equal bytes.
  EXPECT_EQ(out->inventory_identity, value(tx::handle_identity(out->pin), "pin id"));
  // Only the journal stays in the transaction directory; the state directory holds the snapshot.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(p.transaction_host)) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("journal.jsonl"));
  std::vector<std::string> state_left;
  for (const auto& e : fs::directory_iterator(state_host)) state_left.push_back(e.path().filename().string());
  EXPECT_THAT(state_left, ElementsAre("owned-inventory-v1.json"));
}

// The edit of app.pak has to fall between install_old and prepare. The inventory then records "old
// pak" while prepare observes the user's bytes, and that difference makes the backup required.
// After prepare the same edit would be refused as a leaf that differs.
TEST_F(Commit, UpdateKeepsTheBackupOfAUserModifiedFileAndItsJournalValidates) {
  install_old();
  put(root_host / "resources" / "app.pak", "pak the user changed");
  prepare(*this, p, TransactionAction::Update, {{"Lumivar.exe", "new exe"}, {"resources\\app.pak", "new pak"}});
  auto out = run();
  ASSERT_TRUE(out) << out.error();
  // old.dll is not in the new version, so its group has no "file-created". `resources` already
  // exists, hence "namespace-observed" in place of the intent and created pair.
  EXPECT_THAT(p.words, ElementsAre("file-intent", "file-removed", "file-created", "file-done",  // Lumivar.exe
                                   "file-intent", "file-removed", "file-done",                  // old.dll goes
                                   "namespace-observed", "file-intent", "file-removed", "file-created", "file-done",
                                   "inventory-intent", "inventory-created", "committed", "cleanup"));
  EXPECT_EQ(get(root_host / "Lumivar.exe"), "new exe");
  EXPECT_FALSE(fs::exists(root_host / "old.dll"));
  EXPECT_EQ(get(root_host / "resources" / "app.pak"), "new pak");
  // Backups are numbered in the order of the files: b0 is Lumivar.exe, b1 old.dll, b2 app.pak. The
  // first two match their recorded entries and are discarded; b2 holds bytes found nowhere else.
  EXPECT_FALSE(fs::exists(p.transaction_host / "b0"));
  EXPECT_FALSE(fs::exists(p.transaction_host / "b1"));
  EXPECT_EQ(get(p.transaction_host / "b2"), "pak the user changed");
  EXPECT_EQ(links(p.transaction_host / "b2"), 1u);
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), p.after);

  // The journal outlives the commit. It has to validate for recovery as a finished transaction,
  // with the cleanup record last and no marker left to announce pending work.
  const auto records = journal_records();
  EXPECT_TRUE(validate_portable_recovery(records));
  EXPECT_EQ(records.back(), tx::Event{tx::event::Cleanup{}});
  auto marker = tx::probe_pending_marker(state);
  ASSERT_TRUE(marker) << marker.error();
  EXPECT_FALSE(*marker);
}

// With no new files, each of the three old ones is removed and none created. Their bytes match the
// inventory, so no backup survives either. The directory stays although it is now empty.
TEST_F(Commit, UninstallDeletesFilesOnlyAndPublishesTheSnapshotWithoutTheApp) {
  install_old();
  prepare(*this, p, TransactionAction::Uninstall, {});
  auto out = run();
  ASSERT_TRUE(out) << out.error();
  EXPECT_THAT(p.words, ElementsAre("file-intent", "file-removed", "file-done", "file-intent", "file-removed",
                                   "file-done", "namespace-observed", "file-intent", "file-removed", "file-done",
                                   "inventory-intent", "inventory-created", "committed", "cleanup"));
  EXPECT_FALSE(fs::exists(root_host / "Lumivar.exe"));
  EXPECT_FALSE(fs::exists(root_host / "resources" / "app.pak"));
  EXPECT_TRUE(fs::is_directory(root_host / "resources"));
  EXPECT_EQ(get(state_host / "owned-inventory-v1.json"), snapshot_of({}));
  for (const char* b : {"b0", "b1", "b2"}) EXPECT_FALSE(fs::exists(p.transaction_host / b)) << b;
  EXPECT_TRUE(validate_portable_recovery(journal_records()));
}

// Disk edits made between steps; each refusal leaves the marker, journal and stages.
TEST_F(Commit, RefusesWhatTheDiskNoLongerAgreesWith) {
  // When an edit happens decides its refusal. "foreign" put at Lumivar.exe before prepare is
  // recorded as a prior file, which an install may not discard; put there after prepare, it
  // contradicts the record that no file existed. Rows with an empty `at` carry no edit function,
  // so `at` must not match a reported word there.
  const std::vector<CommitRefusal> cases{
      {"second link on a new leaf", TransactionAction::Install, false, {}, {}, "linked",
       [](CommitBed& c) { fs::create_hard_link(c.root_host / "Lumivar.exe", c.root_host / "alias.exe"); },
       transaction::kUnexpectedAliasText},
      {"inventory replaced by an identical copy", TransactionAction::Update, true, {}, {}, "file-done",
       [](CommitBed& c) { replace_with_copy(c.state_host / "owned-inventory-v1.json"); },
       transaction::kInventoryChangedText},
      {"marker left after removal", TransactionAction::Install, false, {}, {}, "pointer-removed",
       [](CommitBed& c) { put(c.state_host / ".orvane-pending.json", tx::serialize_header(c.p.header)); },
       transaction::kFinalCleanupText},
      {"install over a prior file", TransactionAction::Install, false,
       [](CommitBed& c) { put(c.root_host / "Lumivar.exe", "foreign"); }, {}, "", {}, transaction::kInstallDiscardsText},
      {"leaf appeared where none was recorded", TransactionAction::Install, false, {},
       [](CommitBed& c) { put(c.root_host / "Lumivar.exe", "foreign"); }, "", {}, transaction::kLeafDiffersText},
      {"prior file changed after its observation", TransactionAction::Update, true, {},
       [](CommitBed& c) { put(c.root_host / "Lumivar.exe", "changed"); }, "", {}, transaction::kLeafDiffersText},
      {"snapshot gone although one was recorded", TransactionAction::Update, true, {},
       [](CommitBed& c) { fs::remove(c.state_host / "owned-inventory-v1.json"); }, "", {}, transaction::kInventoryChangedText},
  };
  // Each row gets its own bed, so no edit reaches the next one. A failed assertion returns from
  // check_refusal alone, and the remaining rows still run.
  for (const auto& c : cases) check_refusal(c);
}

TEST_F(Commit, StopsWhenCancelledBeforeAFile) {
  prepare(*this, p, TransactionAction::Install, {{"Lumivar.exe", "exe 1"}});
  // run() builds its inputs itself and has no place for a cancel function, so this test fills them
  // here and calls the public entry point.
  transaction::CommitInputs in = inputs_of(*this, p);
  in.cancel = [] { return true; };
  auto out = transaction::run_portable_commit(std::move(in));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), transaction::kCancelledText);
  expect_material_kept();
}

// The decision compares the bytes seen before the change with the prior record's entry for that
// path: equal bytes may be discarded, different ones are kept, and a missing or unclear entry is
// an error rather than a guess. Each header below differs from `update` in one respect.
TEST(PriorFilePreservation, DecidesFromTheRecordedEntry) {
  tx::Header update;
  update.action = TransactionAction::Update;
  update.prior = app_record({{"Lumivar.exe", "old exe"}, {"resources\\app.pak", "old pak"}});
  tx::Header install = update;
  install.action = TransactionAction::Install;
  tx::Header no_prior = update;
  no_prior.prior.reset();
  tx::Header package = update;
  package.prior = inventory::fixtures::msi_record();
  tx::Header twice = update;
  // Both this edit and the directory one act on entry 0, which has to be the entry for
  // Lumivar.exe, since the checks at the end ask for that path. push_back may take an element of
  // its own vector, even when it reallocates.
  auto& entries = std::get<inventory::FilesystemInstallation>(twice.prior->installation.variant).entries;
  entries.push_back(entries[0]);
  tx::Header directory = update;
  std::get<inventory::FilesystemInstallation>(directory.prior->installation.variant).entries[0] = {
      inventory::DirectoryEntry{"Lumivar.exe"}};

  // Without bytes, `before` stays empty, which stands for a path where no file was. The identity
  // is the same filler each time; size and hash are what vary.
  auto change = [](std::string path, std::optional<std::string> bytes) {
    tx::FileChange c;
    c.path = std::move(path);
    if (bytes) c.before = transaction::Evidence{{1, std::string(32, 'a')}, bytes->size(), sha256_hex(*bytes)};
    return c;
  };
  // Puts an error's text beside "keep" and "discard", so that one string comparison tells a
  // decision from a refusal and shows which refusal it was.
  auto outcome = [](const Result<bool>& r) { return r ? (*r ? "keep" : "discard") : r.error().message(); };
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(install, change("x", std::nullopt))), "discard");
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(update, change("Lumivar.exe", "old exe"))), "discard");
  // The entry is recorded as resources\app.pak, so the lookup has to ignore both letter case and
  // the kind of separator. "user pak" differs from the recorded "old pak", hence "keep".
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(update, change("resources/APP.pak", "user pak"))), "keep");
  // These bytes equal the recorded ones and an update would discard them; an install refuses any
  // prior file, whatever its content.
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(install, change("Lumivar.exe", "old exe"))), transaction::kInstallDiscardsText);
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(no_prior, change("Lumivar.exe", "old exe"))), transaction::kNoPolicyText);
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(package, change("Lumivar.exe", "old exe"))), transaction::kNoPolicyText);
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(update, change("other.dll", "x"))), transaction::kNoMatchingEntryText);
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(twice, change("Lumivar.exe", "old exe"))), transaction::kAmbiguousPolicyText);
  EXPECT_EQ(outcome(transaction::check_prior_file_preservation(directory, change("Lumivar.exe", "old exe"))), transaction::kPolicyNotFileText);
}

// The calls build on each other: the first removes the stage, the second finds it gone and still
// succeeds because the snapshot has one link, so the step can be repeated. The added hard link
// raises the count to 2, and a missing stage no longer explains the other name.
TEST_F(Machine, MetadataAliasCleanupAcceptsAGoneStageOnlyWithOneLink) {
  const transaction::Evidence e = value(tx::write_metadata_stage(state, ".orvane-inventory-x", "{}"), "stage");
  value(tx::publish_metadata_stage(state, ".orvane-inventory-x", e, "owned-inventory-v1.json"), "publish");
  EXPECT_TRUE(transaction::cleanup_metadata_alias(state, ".orvane-inventory-x", "owned-inventory-v1.json", e));
  EXPECT_FALSE(fs::exists(state_host / ".orvane-inventory-x"));
  EXPECT_TRUE(transaction::cleanup_metadata_alias(state, ".orvane-inventory-x", "owned-inventory-v1.json", e));
  fs::create_hard_link(state_host / "owned-inventory-v1.json", state_host / "other");
  auto out = transaction::cleanup_metadata_alias(state, ".orvane-inventory-x", "owned-inventory-v1.json", e);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), transaction::kMetadataStageMissingText);
}

}  // namespace
}  // namespace orvane::portable::test

namespace orvane::portable::test {
namespace {

TEST_F(Machine, NamespaceCreationJournalsEachMissingDirectoryAndHoldsIt) {
  auto file = value(tx::open_journal_file_at(state, "journal.jsonl", tx::JournalAccess::CreateNew), "journal");
  tx::JournalWriter journal = tx::JournalWriter::start(std::move(file));
  std::vector<tx::Event> events;
  std::vector<std::string> words;
  // `words` and `events` gather over all the calls below, so the later counts are running totals.
  transaction::JournalContext context{journal, "lumivar", [&](std::string_view, std::string_view w) { words.emplace_back(w); },
                         events};
  platform::FileHandle anchor = open_dir("C:\\apps");
  tx::Header header;
  header.anchor = "C:\\apps";

  // With an empty suffix the anchor itself is the destination: nothing is created, so nothing is
  // journalled.
  auto existing = transaction::create_destination_namespace(machine, anchor, header, context);
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_TRUE(existing->created.empty());
  EXPECT_TRUE(words.empty());

  header.suffix = "New\\bin";
  auto made = transaction::create_destination_namespace(machine, anchor, header, context);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(machine.drive_c() / "apps" / "New" / "bin"));
  EXPECT_THAT(words, ::testing::ElementsAre("namespace-intent", "namespace-created", "namespace-intent",
                                            "namespace-created"));
  ASSERT_EQ(made->created.size(), 2u);
  EXPECT_EQ(made->created[1]->path, "C:\\apps\\New\\bin");
  // The identity has to agree in three places: the open destination, the held directory and the
  // created record. Records name the level relative to the anchor with forward slashes, while the
  // held path is a full Windows path.
  const transaction::Identity bin = value(tx::handle_identity(made->destination), "bin");
  EXPECT_EQ(made->created[1]->identity, bin);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], (tx::Event{tx::event::NamespaceIntent{tx::AnchorKind::Anchor, "New/bin"}}));
  EXPECT_EQ(events[3], (tx::Event{tx::event::NamespaceCreated{tx::AnchorKind::Anchor, "New/bin", bin}}));

  // An existing level is an error; what was created stays, with its records.
  auto again = transaction::create_destination_namespace(machine, anchor, header, context);
  // `New` exists now. Its intent is written before the attempt, so the total goes from 4 to 5 and
  // no created record follows.
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message(), ::testing::HasSubstr("(os error"));
  EXPECT_EQ(events.size(), 5u);
  // This refusal has its own text instead of a system error: `.orvane-` begins the names of the
  // marker and the inventory stage.
  header.suffix = "x/.orvane-y";
  EXPECT_EQ(transaction::create_destination_namespace(machine, anchor, header, context).error().message(), tx::kPackageCollidesText);
}

}  // namespace
}  // namespace orvane::portable::test

/*
 * Exercises the code that guards a state folder: the operation lock, the exclusion check, the held
 * inventory reads, the pending marker and the recording of journal events. The fixture tests plant
 * files under the host path state_host and then call the transaction functions through state, the
 * open handle to the folder, or through the machine. Outcomes are told apart by file identity,
 * exact bytes or message text, because a refusal for the wrong reason would otherwise pass. The
 * plain tests cover operation ids, recorded paths and error texts and need no machine.
 */
#include "native/transaction/state.h"

#include <gmock/gmock.h>

#include "native/transaction/io_error.h"
#include "tests/native/portable/portable_test_support.h"

namespace orvane::portable::test {
namespace {

using State = Machine;

// Gives an empty string when the stat fails, so two lookups of a missing name compare equal. A
// caller that compares ids must first check that one is not empty.
std::string file_id(const platform::FileHandle& dir, std::string_view name) {
  auto info = platform::stat_at(dir, name, false);
  return info ? info->identity.file_id_hex() : std::string();
}

TEST_F(State, TheOperationLockExcludesASecondOwnerInTheSameProcessUntilReleased) {
  auto first = transaction::acquire_operation_lock(state);
  ASSERT_TRUE(first) << first.error();
  const auto created = file_id(state, ".orvane-operation-lock");
  // Without this check the last comparison of the test would also hold if the lock file never
  // existed.
  EXPECT_FALSE(created.empty());

  auto second = transaction::acquire_operation_lock(state);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), transaction::kLockBusyText);

  // Closing the handle is the whole release. The file stays on disk, so its presence alone does
  // not mean that the lock is held.
  first->handle.close();
  auto third = transaction::acquire_operation_lock(state);
  ASSERT_TRUE(third) << third.error();
  third->handle.close();
  EXPECT_EQ(file_id(state, ".orvane-operation-lock"), created);  // reused, never replaced or deleted
}

TEST_F(State, TheOperationLockRefusesALinkInItsPlace) {
  // The link's target exists, so the refusal below cannot come from a dangling link.
  put(state_host / "elsewhere", "");
  const auto link = orvane::test::make_file_link(state_host / ".orvane-operation-lock", state_host / "elsewhere");
  if (!link) GTEST_SKIP() << "this system cannot make a file link: " << link.why;
  auto lock = transaction::acquire_operation_lock(state);
  ASSERT_FALSE(lock);
  EXPECT_THAT(lock.error().message(), ::testing::HasSubstr("(os error"));
}

TEST_F(State, TheExclusionMustBeTheWitnessedStateDirectory) {
  fs::create_directories(machine.drive_c() / "other");
  auto witness = value(tx::capture_and_recheck_destination(machine, "C:\\state"), "witness");
  auto other = value(tx::capture_and_recheck_destination(machine, "C:\\other"), "other");
  // This test never creates sub, so the witness ends at a folder that exists and still has a
  // component to be made.
  auto missing = value(tx::capture_and_recheck_destination(machine, "C:\\state\\sub"), "missing");
  // Identity and paths are taken from the C:\state witness whatever dir is; only the open handle
  // follows dir. exclusion("C:\\other") therefore claims one folder while holding another, which
  // is the third case below.
  auto exclusion = [&](const std::string& dir) {
    transaction::OperationExclusion e;
    e.identity = witness.nearest_existing->identity;
    e.path = witness.destination;
    e.canonical_path = witness.nearest_existing->canonical_path;
    e.handle = open_dir(dir);
    return e;
  };
  // The baseline: each case below departs from this accepted pair in one respect, so its refusal
  // can be put down to that respect.
  EXPECT_TRUE(transaction::check_operation_exclusion(machine, exclusion("C:\\state"), witness));

  auto wrong_identity = exclusion("C:\\state");
  // Only the file part of the identity changes; the paths and the held handle still belong to
  // C:\state.
  wrong_identity.identity.file = std::string(32, 'f');
  struct Case {
    const char* name;
    transaction::OperationExclusion e;
    const tx::DestinationWitness* w;
  };
  Case cases[] = {{"another witness", exclusion("C:\\state"), &other},
                  {"a witness with missing components", exclusion("C:\\state"), &missing},
                  {"another held directory", exclusion("C:\\other"), &witness},
                  {"another identity", std::move(wrong_identity), &witness}};
  for (auto& c : cases) {
    auto out = transaction::check_operation_exclusion(machine, c.e, *c.w);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().message(), transaction::kForeignExclusionText) << c.name;
  }
}

TEST(OperationId, IsSixteenRandomBytesInLowercaseHex) {
  const std::string counted = transaction::new_operation_id([](std::span<std::uint8_t> b) {
    // Byte i becomes i * 17, which is 0x00, 0x11 and so on up to 15 * 17 = 255 = 0xff. The
    // expected text thus shows the byte order, and its first pair shows that a small byte keeps
    // its leading zero.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 17);
  });
  EXPECT_EQ(counted, "00112233445566778899aabbccddeeff");
  for (int i = 0; i < 8; ++i) {
    const std::string id = transaction::new_operation_id();
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  // Two draws of 128 random bits practically never agree, so equal ids mean that the default
  // source repeats itself.
  EXPECT_NE(transaction::new_operation_id(), transaction::new_operation_id());
}

TEST_F(State, HeldInventoryReadsCompareBytesAndIdentity) {
  const auto snapshot = state_host / "owned-inventory-v1.json";
  // A missing snapshot is a successful read with nothing in it, not an error, and it can later be
  // checked like any other read.
  auto absent = value(transaction::read_owned_inventory(state), "absent");
  EXPECT_FALSE(absent.bytes);
  EXPECT_FALSE(absent.identity);
  EXPECT_TRUE(absent.handles.empty());

  put(snapshot, snapshot_of({}));
  EXPECT_FALSE(transaction::check_owned_inventory_unchanged(absent, state));  // appeared
  auto present = value(transaction::read_owned_inventory(state), "present");
  EXPECT_EQ(present.bytes, snapshot_of({}));
  ASSERT_TRUE(present.identity);
  EXPECT_EQ(present.handles.size(), 1u);
  EXPECT_TRUE(transaction::check_owned_inventory_unchanged(present, state));

  // A byte-identical replacement is another file.
  replace_with_copy(snapshot);
  // The bytes still match here, so it is the identity that has to give the change away.
  auto replaced = transaction::check_owned_inventory_unchanged(present, state);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message(), transaction::kInventoryChangedOutsideText);
}

TEST_F(State, HeldInventoryReadsRefuseWhatIsNoSnapshot) {
  const auto snapshot = state_host / "owned-inventory-v1.json";
  put(snapshot, "{\"schema_version\":2,\"records\":[]}");
  auto bad = transaction::read_owned_inventory(state);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), ::testing::HasSubstr("schema"));
  // A valid snapshot again, so that its second name is the only thing left to refuse.
  put(snapshot, snapshot_of({}));
  fs::create_hard_link(snapshot, state_host / "alias");
  auto linked = transaction::read_owned_inventory(state);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), tx::kNotRegularFileText);
}

// Unlike read_owned_inventory, which refuses a second hard link, this observation accepts two
// names for the snapshot and refuses three.
TEST_F(State, HeldObservationAllowsTheStageLinkButNoThird) {
  const auto snapshot = state_host / "owned-inventory-v1.json";
  EXPECT_FALSE(value(transaction::observe_held_inventory(state), "absent"));
  put(snapshot, snapshot_of({}));
  fs::create_hard_link(snapshot, state_host / ".orvane-inventory-x");
  auto held = value(transaction::observe_held_inventory(state), "held");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->bytes, snapshot_of({}));
  // Length and digest must describe the very bytes returned, so a caller can use the evidence
  // without reading the file again.
  EXPECT_EQ(held->evidence.bytes, held->bytes.size());
  EXPECT_EQ(held->evidence.sha256, sha256_hex(held->bytes));
  held.reset();  // it holds the snapshot for deletion, which no second observation may share
  fs::create_hard_link(snapshot, state_host / "third");
  auto three = transaction::observe_held_inventory(state);
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message(), tx::kNotRegularFileText);
}

// An unreadable or malformed marker must not look like an absent one, since a caller would then
// carry on as if nothing were pending.
TEST_F(State, APendingMarkerThatCannotBeTrustedIsAnErrorNeverNone) {
  const auto marker = state_host / ".orvane-pending.json";
  tx::Header header;
  header.id = std::string(32, 'a');
  const std::string text = tx::serialize_header(header);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string outcome;  // "none", "header" or a part of the message
  };
  std::string unplanted;  // why the link case could not be planted
  std::string skipped;
  // Blanks after the header are accepted while other text is not. The deep nesting row is 200
  // balanced brackets, well-formed JSON that must still end as an error with a position.
  const std::vector<Case> cases{
      {"absent", [] {}, "none"},
      {"a header", [&] { put(marker, text); }, "header"},
      {"a header and blanks", [&] { put(marker, text + " \t\r\n"); }, "header"},
      {"stage link", [&] { put(marker, text); fs::create_hard_link(marker, state_host / "s"); }, "header"},
      {"three links",
       [&] {
         put(marker, text);
         fs::create_hard_link(marker, state_host / "s");
         fs::create_hard_link(marker, state_host / "t");
       },
       std::string(tx::kNotRegularFileText)},
      {"a link",
       [&] {
         put(state_host / "real", text);
         // The reason is only noted here; the loop passes over this one case and the others still
         // run.
         if (const auto link = orvane::test::make_file_link(marker, state_host / "real"); !link) unplanted = link.why;
       },
       "(os error"},
      {"trailing text", [&] { put(marker, text + " x"); }, " at line 1 column"},
      {"not JSON", [&] { put(marker, "not json"); }, " at line 1 column"},
      {"a directory", [&] { fs::create_directory(marker); }, "(os error"},
      {"deep nesting", [&] { put(marker, std::string(200, '[') + std::string(200, ']')); }, " at line 1 column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder. A marker or extra link left by the previous case
    // would change the link count or the outcome.
    for (const auto& e : fs::directory_iterator(state_host)) fs::remove_all(e.path());
    // Cleared for each case, or one failed link would make the loop pass over all later cases too.
    unplanted.clear();
    c.plant();
    if (!unplanted.empty()) {
      skipped = unplanted;
      continue;
    }
    auto probed = tx::probe_pending_marker(state);
    // These two words stand for success; any other outcome is text that the error message must
    // contain.
    if (c.outcome == "none" || c.outcome == "header") {
      ASSERT_TRUE(probed) << probed.error();
      EXPECT_EQ(probed->has_value(), c.outcome == "header");
    } else {
      ASSERT_FALSE(probed);
      EXPECT_THAT(probed.error().message(), ::testing::HasSubstr(c.outcome));
    }
  }
  // Skipping comes last, after every other case has been checked.
  if (!skipped.empty()) GTEST_SKIP() << "the link case: this system cannot make a file link: " << skipped;
}

TEST(RecordedPath, IsAnAbsoluteWindowsPathKey) {
  auto key = transaction::check_recorded_path("C:\\Apps\\Lumivar");
  ASSERT_TRUE(key) << key.error();
  // Letter case and the kind of slash do not count: both spellings give one key, so they name the
  // same recorded path.
  EXPECT_EQ(*key, value(transaction::check_recorded_path("c:/apps/LUMIVAR"), "same"));
  // A relative path and one with a parent step are refused rather than resolved.
  EXPECT_FALSE(transaction::check_recorded_path("Apps\\Lumivar"));
  EXPECT_FALSE(transaction::check_recorded_path("C:\\Apps\\..\\x"));
}

TEST(ErrorTexts, ShowTheSystemTextWithItsCodeAndFixedMessagesUnchanged) {
  EXPECT_EQ(tx::io_error_message(platform::make_error(platform::win32::access_denied)),
            platform::make_error(platform::win32::access_denied).message + " (os error 5)");
  // A fixed message has no system code, so no "(os error N)" is added to it.
  EXPECT_EQ(tx::io_error_message(tx::IoError::fixed(tx::IoError::Kind::InvalidInput, std::string(tx::kTopologyChangedText))),
            tx::kTopologyChangedText);

  using errors::RequestError;
  EXPECT_EQ(errors::request_error_text(RequestError::busy()), "Busy");
  EXPECT_EQ(errors::request_error_text(RequestError::settings_changed()), "SettingsChanged");
  // An empty app is still shown as a pair of quotes, and the quotes and the newline inside the
  // message come out escaped.
  EXPECT_EQ(errors::request_error_text(RequestError::unavailable("", "no \"sid\"\n")),
            "Unavailable { app: \"\", message: \"no \\\"sid\\\"\\n\" }");
}

TEST_F(State, RecordingAnEventAppendsReportsAndKeepsItOnlyWhenTheAppendWorks) {
  auto file = value(tx::open_journal_file_at(state, "journal.jsonl", tx::JournalAccess::CreateNew), "journal");
  // The second limit allows a single record, which makes the next append fail without any disk
  // fault.
  tx::JournalWriter journal = tx::JournalWriter::start(std::move(file), {tx::kJournalByteLimit, 1});
  std::vector<tx::Event> events;
  std::vector<std::string> words;
  transaction::JournalContext context{journal, "lumivar",
                         [&](std::string_view app, std::string_view w) { words.push_back(std::string(app) + ":" + std::string(w)); },
                         events};
  ASSERT_TRUE(transaction::record_transaction_event(context, tx::Event{tx::event::NamespaceIntent{tx::AnchorKind::Root, "bin"}}));
  // The append comes before the report and the keeping: after this refusal both words and events
  // still hold just the first event.
  auto refused = transaction::record_transaction_event(context, tx::Event{tx::event::Verified{}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), tx::kJournalRecordLimitExceeded);
  EXPECT_THAT(words, ::testing::ElementsAre("lumivar:namespace-intent"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].phase(), tx::EventPhase::NamespaceIntent);

  // Success here means not cancelled. An empty callback counts as never cancelled, so callers need
  // not supply one.
  EXPECT_TRUE(transaction::operation_cancelled_error({}));
  EXPECT_TRUE(transaction::operation_cancelled_error([] { return false; }));
  EXPECT_EQ(transaction::operation_cancelled_error([] { return true; }).error().message(), transaction::kCancelledText);
}

}  // namespace
}  // namespace orvane::portable::test

/*
 * Builds the transaction records that tests serialize, parse and compare. Small seeds stand for
 * files: records that use the same seed refer to the same identity, and different seeds keep
 * fields from being mixed up unnoticed. The full header and intent fill their optional members,
 * the bare ones are copies with members cleared, and the event and step lists are put together
 * from these pieces.
 */
#include "tests/native/transaction/transaction_samples.h"

#include "tests/support/inventory/record_fixtures.h"
#include "tests/support/test_support.h"

namespace orvane::transaction::samples {

namespace fx = inventory::fixtures;

// The number is 2,000,000 plus the seed, so seed 1 gives 2000001.
Identity identity(unsigned seed) { return Identity{2'000'000ull + seed, fx::token(seed)}; }
// The length is the caller's choice and is not tied to the digest; no real file lies behind
// either.
Evidence evidence(unsigned seed, std::uint64_t bytes) { return Evidence{identity(seed), bytes, fx::digest(seed)}; }
inventory::PrincipalInput actor() { return inventory::PrincipalInput::windows_sid("S-1-5-21-0-0-0-2000"); }

Header full_header() {
  Header h;
  h.id = fx::token(40);
  h.app = "lumivar";
  h.action = TransactionAction::Update;
  h.actor = actor();
  h.state = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state";
  h.state_id = identity(1);
  h.anchor = "C:\\Users\\alice\\AppData\\Local\\Programs";
  h.anchor_id = identity(2);
  h.target = "C:\\Users\\alice\\AppData\\Local\\Programs\\Lumivar";
  h.suffix = "Lumivar";
  // Uses h.id, so the id must be set before this line.
  h.transaction = "C:\\Users\\alice\\AppData\\Local\\Programs\\.orvane-transaction-" + h.id;
  h.transaction_id = identity(3);
  // Holds a quote, a backslash, a zero byte and 255, which is never valid in UTF-8, so the bytes
  // survive only if they are handled as binary.
  h.before = Bytes{'{', '"', '\\', '}', 0, 255};
  h.inventory_id = identity(4);
  h.prior = fx::portable_record(fx::sid_scope("S-1-5-21-0-0-0-2000"));
  h.artifact = fx::portable_artifact();
  return h;
}

// Starts from the full header, so an optional member added there must be reset here as well.
Header bare_header() {
  Header h = full_header();
  h.action = TransactionAction::Install;
  // The anchor is now the target itself, which leaves an empty suffix.
  h.anchor = h.target;
  h.suffix = "";
  h.before.reset();
  h.inventory_id.reset();
  h.prior.reset();
  h.artifact.reset();
  return h;
}

Recipe recipe() {
  // The large number is 2^64 - 1, which a signed 64-bit integer or a double cannot hold exactly.
  return Recipe{"{6F1D2C3B-AAAA-4BBB-8CCC-0123456789AB}", "{0E1F2A3B-4C5D-4E6F-8A9B-ABCDEF012345}", "2.0.0.1",
                "Tonquin.exe", 18'446'744'073'709'551'615ull, "{11111111-2222-4333-8444-555555555555}"};
}

Ownership ownership() {
  return Ownership{actor(), fx::msi_record(), recipe(), identity(10), evidence(11, 7340032)};
}

Intent full_intent() {
  Intent t;
  t.id = fx::token(50);
  t.actor = actor();
  t.state = "C:\\Users\\alice\\AppData\\Local\\Orvane\\state";
  t.state_id = identity(1);
  t.destination = "C:\\Program Files\\Tonquin";
  t.canonical_destination = "\\\\?\\C:\\Program Files\\Tonquin";
  t.recipe = recipe();
  t.action = OperationKind::Update;
  t.artifact = fx::msi_artifact();
  t.prior = ownership();
  t.before = Bytes{91, 93};
  t.before_id = identity(4);
  // Backup and earlier executable have equal lengths, so only identity and digest tell them apart.
  t.backup = evidence(12, 7340032);
  t.before_executable = evidence(13, 7340032);
  return t;
}

// Clears the optional members but keeps the artifact, unlike bare_header.
Intent bare_intent() {
  Intent t = full_intent();
  t.action = OperationKind::Install;
  t.prior.reset();
  t.before.reset();
  t.before_id.reset();
  t.backup.reset();
  t.before_executable.reset();
  return t;
}

std::vector<Event> every_event() {
  FileChange created{"bin/lumivar.exe", std::nullopt, std::nullopt, evidence(20, 4096), "s0", 0};
  // The quotes, backslash and tab in the name make a writer escape it.
  FileChange replaced{"README \"quoted\"\\\t.txt", evidence(21, 10), evidence(22, 10), evidence(23, 12), "s1", 1};
  FileChange removed{"old.dll", evidence(24, 5), evidence(25, 5), std::nullopt, std::nullopt, 2};
  // One sample of each form, not the log of a possible run: the index in FileDone is the largest
  // 64-bit value. Some entries do agree, such as seed 20 in the created file and in FileCreated.
  return {
      Event{event::Prepared{full_header()}},
      Event{event::PendingRecorded{evidence(30, 2048)}},
      Event{event::Downloaded{}},
      Event{event::Verified{}},
      Event{event::Staged{{created, replaced, removed}}},
      Event{event::NamespaceIntent{AnchorKind::Anchor, "Lumivar"}},
      Event{event::NamespaceCreated{AnchorKind::Anchor, "Lumivar", identity(31)}},
      Event{event::NamespaceObserved{AnchorKind::Root, "bin", identity(32)}},
      Event{event::Committing{Bytes{123, 125}, identity(33), evidence(34, 2)}},
      Event{event::FileIntent{0}},
      Event{event::FileRemoved{0}},
      Event{event::FileCreated{0, identity(20)}},
      Event{event::FileDone{18'446'744'073'709'551'615ull}},
      Event{event::InventoryIntent{}},
      Event{event::InventoryCreated{identity(34)}},
      Event{event::Committed{}},
      Event{event::Cleanup{}},
  };
}

// Includes a negative exit code and a publish of no bytes, whose evidence has length 0.
std::vector<Step> every_step() {
  return {
      Step{step::Prepared{full_intent()}},
      Step{step::RuntimeLaunch{}},
      Step{step::RuntimeExit{TransactionOutcome::restart_required()}},
      Step{step::MsiLaunch{}},
      Step{step::MsiExit{TransactionOutcome::failed(-1)}},
      Step{step::Publish{Bytes{}, evidence(40, 0)}},
      Step{step::Committed{}},
  };
}

std::string fixture(const std::string& name) {
  return orvane::test::read_file(orvane::test::fixture_path("transaction/" + name));
}

}  // namespace orvane::transaction::samples

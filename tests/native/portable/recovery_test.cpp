/*
 * Checks which recovery journals are accepted, by building complete event sequences for an install
 * and an uninstall and then cutting or editing them. The builders tie the events together through
 * seeded identities, byte counts and digests, so an edit to one event breaks its link with
 * another. Validation is reduced to "ok" or the error text, which the tests compare. A header edit
 * also needs the pending proof computed again if a later check is to be reached.
 */
#include "native/portable/recovery.h"

#include <gmock/gmock.h>

#include "native/transaction/budgets.h"
#include "tests/native/portable/portable_test_support.h"

namespace orvane::portable::test {
namespace {

namespace e = tx::event;
using tx::AnchorKind;
using tx::Event;
using tx::EventPhase;

// Identities share volume 7 and differ by seed, so equal seeds mean the same file. Cases that set
// the volume to 8 thereby move one piece of evidence away from the rest.
transaction::Identity id_of(unsigned seed) { return transaction::Identity{7, inventory::fixtures::token(seed)}; }
transaction::Evidence evidence(unsigned seed, std::uint64_t bytes) { return transaction::Evidence{id_of(seed), bytes, inventory::fixtures::digest(seed)}; }
tx::Bytes bytes_of(const std::string& s) { return tx::Bytes(s.begin(), s.end()); }

// The proof covers the serialized header, by length and digest. A later change to a header field
// therefore leaves the recorded proof unbound until it is computed again.
transaction::Evidence proof_of(const tx::Header& h) {
  const std::string text = tx::serialize_header(h);
  return transaction::Evidence{id_of(90), text.size(), sha256_hex(text)};
}

// Size and digest of the stage are derived from the after bytes and have to stay in step with
// them. Identity 81 is repeated in the InventoryCreated event of both journals; another identity
// there is refused as reordered.
Event committing_for(const std::string& after) {
  return Event{e::Committing{bytes_of(after), id_of(80), transaction::Evidence{id_of(81), after.size(), sha256_hex(after)}}};
}

// A complete install into a new folder "Lumivar" below the anchor: two files, one of them in
// a new directory of the program root.
std::vector<Event> complete_install() {
  // No before snapshot, inventory identity or prior record is set, which together describe a first
  // install. Adding a snapshot without its identity is one of the refused cases.
  tx::Header h;
  h.id = inventory::fixtures::token(1);
  h.app = "lumivar";
  h.action = TransactionAction::Install;
  h.state_id = id_of(2);
  h.suffix = "Lumivar";
  h.artifact = inventory::fixtures::portable_artifact();
  // A file's slot has to equal its position in this list, and the file events refer to files by
  // slot. The staged sizes, 100 and 200 bytes, are the base for the byte budget cases.
  std::vector<tx::FileChange> files(2);
  files[0].path = "Lumivar.exe";
  files[0].staged = evidence(10, 100);
  files[0].stage_name = "s0";
  files[1].path = "resources/app.pak";
  files[1].staged = evidence(11, 200);
  files[1].stage_name = "s1";
  files[1].slot = 1;
  // The order carries the rules. The anchor folder is created before Committing and folders below
  // the root after it; each slot is finished before the next begins; the inventory follows the
  // last slot. FileCreated repeats the staged identity, because publishing has to yield the very
  // file that was staged.
  return {Event{e::Prepared{h}},
          Event{e::PendingRecorded{proof_of(h)}},
          Event{e::Downloaded{}},
          Event{e::Verified{}},
          Event{e::Staged{files}},
          Event{e::NamespaceIntent{AnchorKind::Anchor, "Lumivar"}},
          Event{e::NamespaceCreated{AnchorKind::Anchor, "Lumivar", id_of(20)}},
          committing_for(snapshot_of({app_record({{"Lumivar.exe", "x"}})})),
          Event{e::FileIntent{0}},
          Event{e::FileRemoved{0}},
          Event{e::FileCreated{0, files[0].staged->identity}},
          Event{e::FileDone{0}},
          Event{e::NamespaceIntent{AnchorKind::Root, "resources"}},
          Event{e::NamespaceCreated{AnchorKind::Root, "resources", id_of(21)}},
          Event{e::FileIntent{1}},
          Event{e::FileRemoved{1}},
          Event{e::FileCreated{1, files[1].staged->identity}},
          Event{e::FileDone{1}},
          Event{e::InventoryIntent{}},
          Event{e::InventoryCreated{id_of(81)}},
          Event{e::Committed{}},
          Event{e::Cleanup{}}};
}

std::vector<Event> complete_uninstall() {
  // The same record goes into the before snapshot and into header.prior. An Install action on this
  // header is refused, because the app is already recorded.
  const auto prior = app_record({{"Lumivar.exe", "x"}});
  const std::string before = snapshot_of({prior});
  tx::Header h;
  h.id = inventory::fixtures::token(1);
  h.app = "lumivar";
  h.action = TransactionAction::Uninstall;
  h.state_id = id_of(2);
  h.before = bytes_of(before);
  h.inventory_id = id_of(3);
  h.prior = prior;
  tx::FileChange file;
  file.path = "Lumivar.exe";
  file.before = evidence(12, 1);
  // The backup is a different file, 13 rather than 12, with the same size and digest as the
  // original. Leaving it out makes the manifest invalid, while another size makes the backup
  // disagree.
  file.backup = transaction::Evidence{id_of(13), 1, file.before->sha256};
  // Nothing is staged for the slot, so its events go from FileRemoved straight to FileDone without
  // a FileCreated.
  return {Event{e::Prepared{h}},   Event{e::PendingRecorded{proof_of(h)}},
          Event{e::Downloaded{}},  Event{e::Verified{}},
          Event{e::Staged{{file}}}, committing_for(snapshot_of({})),
          Event{e::FileIntent{0}}, Event{e::FileRemoved{0}},
          Event{e::FileDone{0}},   Event{e::InventoryIntent{}},
          Event{e::InventoryCreated{id_of(81)}}, Event{e::Committed{}},
          Event{e::Cleanup{}}};
}

// Returns a reference into the journal, so that a case can edit the record in place; inserting or
// erasing events may invalidate it.
template <class T>
T& nth(std::vector<Event>& events, int n = 0) {
  for (auto& event : events) {
    // The counter goes down on a match only, because && stops before n-- for other types. With n =
    // 1 the first match lowers it to 0 and the second is returned.
    if (auto* v = std::get_if<T>(&event.value); v && n-- == 0) return *v;
  }
  // Throwing makes a case fail loudly when its record is absent, rather than run on an unedited
  // journal.
  throw std::runtime_error("no such record");
}
std::size_t index_of(const std::vector<Event>& events, EventPhase phase, int n = 0) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].phase() == phase && n-- == 0) return i;
  }
  throw std::runtime_error("no such record");
}
std::vector<tx::FileChange>& files(std::vector<Event>& events) { return nth<e::Staged>(events).files; }
tx::Header& header(std::vector<Event>& events) { return nth<e::Prepared>(events).header; }
// Needed after a header edit when the case is about the header itself; without it the outcome
// would be the unbound proof. The case that changes the target leaves this out on purpose.
void reprove(std::vector<Event>& events) { nth<e::PendingRecorded>(events).proof = proof_of(header(events)); }

std::string outcome(const std::vector<Event>& events) {
  auto r = validate_portable_recovery(events);
  return r ? "ok" : r.error().message();
}

TEST(Recovery, EveryPrefixOfACompleteJournalPasses) {
  for (const auto& journal : {complete_install(), complete_uninstall()}) {
    // Starts at 0 and includes the full length, so the empty journal and the complete one are both
    // covered.
    for (std::size_t n = 0; n <= journal.size(); ++n) {
      std::vector<Event> prefix(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(n));
      // A prefix may end anywhere except right after a namespace intent, where it is unknown
      // whether the folder was created. In the install journal that happens at n = 6 and n = 13;
      // the uninstall journal has no such event.
      const bool open_intent = n > 0 && journal[n - 1].phase() == EventPhase::NamespaceIntent;
      EXPECT_EQ(outcome(prefix), open_intent ? std::string(kInterruptedIntentText) : "ok") << n;
    }
  }
}

TEST(Recovery, OneChangeToACompleteJournal) {
  const std::string reordered(kReorderedText);
  using Edit = std::function<void(std::vector<Event>&)>;
  // Returns an edit that looks up its position when it is applied, since the journal does not
  // exist yet here. The arguments are captured by value because the edit outlives this call.
  auto drop = [](EventPhase p, int n = 0) -> Edit {
    return [=](auto& ev) { ev.erase(ev.begin() + static_cast<std::ptrdiff_t>(index_of(ev, p, n))); };
  };
  auto repeat = [](EventPhase p) -> Edit {
    return [=](auto& ev) {
      const auto i = index_of(ev, p);
      ev.insert(ev.begin() + static_cast<std::ptrdiff_t>(i), ev[i]);
    };
  };
  // Renames the second file while the first keeps "s0", so "s0" gives a duplicate. The cases
  // separate two failures: a suffix that can't be read as a number, such as "s-1" or 21 digits, is
  // invalid, while one that can be read but is out of range or not in plain form, such as "s128",
  // "s007" or "s+5", is ambiguous.
  auto stage_named = [](std::string name) -> Edit { return [=](auto& ev) { files(ev)[1].stage_name = name; }; };
  struct Case {
    std::string name;
    Edit edit;
    // The exact text expected from outcome, "ok" for a journal that passes, or "*" where any error
    // will do.
    std::string message;
    bool uninstall = false;
  };
  const std::vector<Case> cases{
      {"no pending record", drop(EventPhase::PendingRecorded), reordered},
      {"pending recorded twice", repeat(EventPhase::PendingRecorded), reordered},
      {"no verification", drop(EventPhase::Verified), reordered},
      {"inventory created twice", repeat(EventPhase::InventoryCreated), reordered},
      {"no inventory created", drop(EventPhase::InventoryCreated), reordered},
      {"cleanup before committed", drop(EventPhase::Committed), reordered},
      {"a second prepared", repeat(EventPhase::Prepared), reordered},
      {"created before removed",
       [](auto& ev) { std::swap(ev[index_of(ev, EventPhase::FileRemoved)], ev[index_of(ev, EventPhase::FileCreated)]); },
       reordered},
      {"slot 1 before slot 0 is done", [](auto& ev) { nth<e::FileIntent>(ev).slot = 1; }, reordered},
      {"slot 0 never done", drop(EventPhase::FileDone), reordered},
      {"inventory before every slot is done", drop(EventPhase::FileDone, 1), reordered},
      {"inventory created for another identity", [](auto& ev) { nth<e::InventoryCreated>(ev).identity = id_of(99); },
       reordered},
      {"intent without its creation", drop(EventPhase::NamespaceCreated, 1), std::string(kContradictoryIntentText)},
      {"creation of another path",
       [](auto& ev) { nth<e::NamespaceCreated>(ev, 1).path = "other"; }, std::string(kContradictoryIntentText)},
      {"anchor effect after committing",
       [](auto& ev) {
         // Intent and creation are changed together, so the pair still agrees and the phase is
         // what gets refused.
         nth<e::NamespaceIntent>(ev, 1).base = AnchorKind::Anchor;
         nth<e::NamespaceCreated>(ev, 1).base = AnchorKind::Anchor;
       },
       std::string(kNamespaceEffectPhaseText)},
      {"root effect before committing",
       [](auto& ev) {
         // The first pair comes before Committing, where the root may not be touched yet.
         nth<e::NamespaceIntent>(ev).base = AnchorKind::Root;
         nth<e::NamespaceCreated>(ev).base = AnchorKind::Root;
       },
       std::string(kNamespaceEffectPhaseText)},
      {"anchor observation after committing",
       [](auto& ev) {
         // Lands directly after Committing. Path and identity match the earlier creation, which
         // leaves the timing as the one thing wrong.
         ev.insert(ev.begin() + static_cast<std::ptrdiff_t>(index_of(ev, EventPhase::FileIntent)),
                   Event{e::NamespaceObserved{AnchorKind::Anchor, "Lumivar", id_of(20)}});
       },
       std::string(kNamespaceObservationPhaseText)},
      {"observed with another identity",
       [](auto& ev) {
         // Placed after the creation of "resources" as identity 21 and before the second file
         // starts. A root observation is allowed at this point, so the mismatch with 22 is what is
         // reported.
         ev.insert(ev.begin() + static_cast<std::ptrdiff_t>(index_of(ev, EventPhase::FileIntent, 1)),
                   Event{e::NamespaceObserved{AnchorKind::Root, "resources", id_of(22)}});
       },
       std::string(kNamespaceIdentityChangedText)},
      {"created twice",
       [](auto& ev) {
         const auto i = index_of(ev, EventPhase::NamespaceIntent);
         // Goes in behind the first complete pair, so the repeated intent is not taken for an
         // interrupted one. The braces copy both events before the vector shifts its elements.
         ev.insert(ev.begin() + static_cast<std::ptrdiff_t>(i) + 2, {ev[i], ev[i + 1]});
       },
       std::string(kDuplicateNamespaceText)},
      {"namespace path with the reserved prefix",
       [](auto& ev) {
         nth<e::NamespaceIntent>(ev).path = ".orvane-x";
         nth<e::NamespaceCreated>(ev).path = ".orvane-x";
       },
       std::string(tx::kPackageCollidesText)},
      {"published identity of another file", [](auto& ev) { nth<e::FileCreated>(ev).identity = id_of(11); },
       std::string(kPublishedIdentityText)},
      {"stage on another volume", [](auto& ev) { nth<e::Committing>(ev).inventory_stage.identity.volume = 8; },
       std::string(kInventoryStageUnboundText)},
      {"stage of other bytes", [](auto& ev) { nth<e::Committing>(ev).inventory_stage.bytes += 1; },
       std::string(kInventoryStageUnboundText)},
      {"after is no snapshot", [](auto& ev) { nth<e::Committing>(ev).after = bytes_of("{}"); }, "*"},
      {"proof on another volume", [](auto& ev) { nth<e::PendingRecorded>(ev).proof.identity.volume = 8; },
       std::string(tx::kPendingProofUnbound)},
      {"proof of another header", [](auto& ev) { header(ev).target = "C:\\elsewhere"; },
       std::string(tx::kPendingProofUnbound)},
      {"id with capitals", [](auto& ev) { header(ev).id[0] = 'A'; reprove(ev); }, std::string(tx::kInvalidRecoveryIdentity)},
      {"schema 2", [](auto& ev) { header(ev).schema = 2; reprove(ev); }, std::string(tx::kInvalidRecoveryIdentity)},
      {"update without a recorded app",
       [](auto& ev) { header(ev).action = TransactionAction::Update; reprove(ev); }, std::string(tx::kPriorDisagrees)},
      {"install with a snapshot but no identity",
       [](auto& ev) { header(ev).before = bytes_of(snapshot_of({})); reprove(ev); }, std::string(tx::kPriorDisagrees)},
      {"uninstall with an artifact",
       [](auto& ev) { header(ev).artifact = inventory::fixtures::portable_artifact(); reprove(ev); },
       std::string(tx::kUninstallWithArtifact), true},
      {"install of a recorded app",
       [](auto& ev) { header(ev).action = TransactionAction::Install; reprove(ev); }, std::string(tx::kPriorDisagrees),
       true},
      {"slot out of place", [](auto& ev) { files(ev)[1].slot = 2; }, std::string(kInvalidManifestText)},
      {"stage without a name", [](auto& ev) { files(ev)[1].stage_name.reset(); }, std::string(kInvalidManifestText)},
      {"prior file without backup", [](auto& ev) { files(ev)[0].backup.reset(); }, std::string(kInvalidManifestText),
       true},
      {"backup of other bytes", [](auto& ev) { files(ev)[0].backup->bytes = 2; }, std::string(kBackupDisagreesText),
       true},
      {"s127", stage_named("s127"), "ok"},
      {"s128", stage_named("s128"), std::string(kAmbiguousStageNameText)},
      {"s007", stage_named("s007"), std::string(kAmbiguousStageNameText)},
      {"s+5", stage_named("s+5"), std::string(kAmbiguousStageNameText)},
      {"the same name twice", stage_named("s0"), std::string(kAmbiguousStageNameText)},
      {"s", stage_named("s"), std::string(kInvalidStageNameText)},
      {"s-1", stage_named("s-1"), std::string(kInvalidStageNameText)},
      {"s+", stage_named("s+"), std::string(kInvalidStageNameText)},
      {"S5", stage_named("S5"), std::string(kInvalidStageNameText)},
      {"sx", stage_named("sx"), std::string(kInvalidStageNameText)},
      {"s and 21 digits", stage_named("s999999999999999999999"), std::string(kInvalidStageNameText)},
      {"file id with capitals", [](auto& ev) { files(ev)[1].staged->identity.file[0] = 'A'; },
       std::string(kInvalidIdentityDigestText)},
      {"digest too short", [](auto& ev) { files(ev)[1].staged->sha256.pop_back(); },
       std::string(kInvalidIdentityDigestText)},
      {"12 GiB of evidence",
       [](auto& ev) {
         // The other staged file has 200 bytes, so the sum is exactly kRecoveryEvidenceBytes and
         // the limit itself is still allowed. With 199 in place of 200 the sum is one byte over.
         // The UINT64_MAX case would wrap to 199 in a plain 64-bit addition, yet has to be
         // refused.
         files(ev)[0].staged->bytes = kRecoveryEvidenceBytes - 200;
       },
       "ok"},
      {"12 GiB and a byte", [](auto& ev) { files(ev)[0].staged->bytes = kRecoveryEvidenceBytes - 199; },
       std::string(kByteBudgetText)},
      {"evidence bytes overflow", [](auto& ev) { files(ev)[0].staged->bytes = UINT64_MAX; },
       std::string(kByteBudgetText)},
      {"a reserved package path", [](auto& ev) { files(ev)[1].path = "bin/.Orvane-lock"; },
       std::string(tx::kPackageCollidesText)},
      {"129 changes",
       [](auto& ev) {
         // The list starts with two files, so f2 to f128 are added. Each takes the current size as
         // its slot, which keeps slots equal to positions and leaves the number of paths as the
         // reason for refusal.
         auto& list = files(ev);
         while (list.size() < 129) list.push_back(tx::FileChange{"f" + std::to_string(list.size()), {}, {}, {}, {}, list.size()});
       },
       std::string(transaction::kPathBudgetText)},
      {"done without removal or creation",
       [](auto& ev) {
         // The index is looked up again for each erase, because erasing shifts the later events.
         // What remains for slot 0 is an intent followed directly by done, which recovery accepts.
         ev.erase(ev.begin() + static_cast<std::ptrdiff_t>(index_of(ev, EventPhase::FileCreated)));
         ev.erase(ev.begin() + static_cast<std::ptrdiff_t>(index_of(ev, EventPhase::FileRemoved)));
       },
       "ok"},
  };
  for (const auto& c : cases) {
    // A new journal is built for each case, since the edits change it in place.
    auto journal = c.uninstall ? complete_uninstall() : complete_install();
    c.edit(journal);
    const std::string got = outcome(journal);
    if (c.message == "*") {
      EXPECT_NE(got, "ok") << c.name;
    } else {
      EXPECT_EQ(got, c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane::portable::test

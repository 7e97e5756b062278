/*
 * Replays journal records through a state machine and fails at the first one that cannot follow
 * those before it. Walk keeps the position as a phase number, along with the header, manifest,
 * current slot and namespace identities that later records are checked against. step handles each
 * record: it enforces an open namespace intent, then dispatches to the on overload for the
 * record's type. At the end only an open namespace intent is refused, so a journal may stop in
 * other places.
 */
#include "native/portable/recovery.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "native/core/hex.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/budgets.h"
#include "native/transaction/portable_internal.h"
#include "native/transaction/header.h"
#include "native/transaction/operations_fs.h"

namespace orvane::portable {
namespace {

using transaction::detail::bytes_text;

namespace tx = transaction;
namespace ev = transaction::event;
using tx::AnchorKind;

bool is_lower_hex_of(std::string_view text, std::size_t length) { return is_lower_hex(text, length); }

// "s" and a decimal number: the grammar first (invalid), then the canonical form (ambiguous).
Result<std::uint64_t> stage_number(std::string_view name) {
  if (name.size() < 2 || name[0] != 's') return fail(kInvalidStageNameText);
  std::string_view rest = name.substr(1);
  // A lone sign has no digits and is invalid. A plus sign before digits is let through by the
  // grammar, but then fails the canonical test.
  if (name.size() == 2 && (rest[0] == '+' || rest[0] == '-')) return fail(kInvalidStageNameText);
  if (rest[0] == '+') rest.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return fail(kInvalidStageNameText);
    // The builtins return true on overflow, so a very long number is rejected before it can wrap
    // round into the permitted range.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return fail(kInvalidStageNameText);
    }
  }
  // Writing the number back must give the same name. "s7" passes, "s07" and "s+7" come back as
  // "s7" and are ambiguous, and "s128" exceeds the limit.
  if (value > kMaxStageNumber || "s" + std::to_string(value) != name) return fail(kAmbiguousStageNameText);
  return value;
}

// Progress through one journal. The methods test the record against this state before they advance
// it, and a failure ends the walk.
struct Walk {
  // 0 is the start, 1 prepared, 2 downloaded, 3 verified, 4 staged, 5 committing, 6 inventory
  // intent, 7 committed and 8 cleanup. PendingRecorded does not advance the number; it sets a flag
  // within phase 1.
  int phase = 0;
  std::optional<tx::Header> header;
  bool pending_recorded = false;
  bool inventory_created = false;
  std::vector<tx::FileChange> manifest;
  // The manifest slot being worked on. The three flags below belong to this slot and are cleared
  // when it is done.
  std::uint64_t k = 0;
  bool intent = false, removed = false, created = false;
  std::optional<ev::NamespaceIntent> pending_intent;
  std::map<std::string, transaction::Identity> namespaces;
  std::optional<transaction::Evidence> inventory_stage;

  static std::string key(AnchorKind base, std::string_view path) {
    return std::string(tx::fmt_anchor_kind(base)) + "/" + std::string(path);
  }

  Result<void> prepared(const ev::Prepared& record) {
    if (phase != 0) return fail(kReorderedText);
    const tx::Header& h = record.header;
    ORVANE_TRY_VOID(tx::check_recovery_identity(h));
    std::optional<std::string> before;
    if (h.before) before = bytes_text(*h.before);
    // An absent earlier snapshot is passed on as absent, not as empty text. The decoded records
    // are what the header's prior record is checked against.
    const auto records = ORVANE_TRY(transaction::decode_inventory_snapshot(before));
    ORVANE_TRY_VOID(tx::check_prior_record(h, records));
    ORVANE_TRY_VOID(tx::check_uninstall_artifact(h));
    header = h;
    phase = 1;
    return {};
  }

  Result<void> pending(const ev::PendingRecorded& record) {
    if (phase != 1 || pending_recorded) return fail(kReorderedText);
    if (!header) return fail(kMissingHeaderText);
    ORVANE_TRY_VOID(tx::check_pending_proof(*header, record.proof));
    if (record.proof.identity.volume != header->state_id.volume) return fail(tx::kPendingProofUnbound);
    pending_recorded = true;
    return {};
  }

  Result<void> staged(const ev::Staged& record) {
    if (phase != 3) return fail(kReorderedText);
    std::vector<std::uint64_t> lengths;
    for (const auto& change : record.files) lengths.push_back(change.path.size());
    ORVANE_TRY_VOID(transaction::detail::check_path_lengths(lengths));
    std::set<std::string> names;
    std::uint64_t evidence_bytes = 0;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
      const tx::FileChange& change = record.files[i];
      ORVANE_TRY_VOID(tx::check_package_path(change.path));
      // Slots must equal list positions, because the file records later index the manifest by
      // slot. Prior evidence comes with a backup or not at all, and staged evidence with a stage
      // name: a newly added file has just the second pair.
      if (change.slot != i || change.before.has_value() != change.backup.has_value() ||
          change.staged.has_value() != change.stage_name.has_value()) {
        return fail(kInvalidManifestText);
      }
      if (change.stage_name) {
        // The number itself is not used; the call only enforces the name's form and range.
        ORVANE_TRY(stage_number(*change.stage_name));
        if (!names.insert(*change.stage_name).second) return fail(kAmbiguousStageNameText);
      }
      for (const auto* evidence : {&change.before, &change.backup, &change.staged}) {
        if (!*evidence) continue;
        if (!is_lower_hex_of((*evidence)->identity.file, 32) || !is_lower_hex_of((*evidence)->sha256, 64)) {
          return fail(kInvalidIdentityDigestText);
        }
        // The budget runs over all files and all three kinds of evidence. A file with 10 bytes
        // before, 10 in backup and 12 staged adds 32.
        if (__builtin_add_overflow(evidence_bytes, (*evidence)->bytes, &evidence_bytes) ||
            evidence_bytes > kRecoveryEvidenceBytes) {
          return fail(kByteBudgetText);
        }
      }
      // Only content is compared, by digest and length. The identities are left out, since a
      // backup can be a different file from the one it copies.
      if (change.before && change.backup &&
          (change.before->sha256 != change.backup->sha256 || change.before->bytes != change.backup->bytes)) {
        return fail(kBackupDisagreesText);
      }
    }
    manifest = record.files;
    k = 0;
    phase = 4;
    return {};
  }

  Result<void> namespace_phase(AnchorKind base, std::string_view path, std::string_view wrong_phase) const {
    if (phase != 4 && phase != 5) return fail(kReorderedText);
    ORVANE_TRY_VOID(tx::check_package_path(path));
    // Before committing, namespace records must be relative to the Anchor; while committing, to
    // the Root.
    if (base != (phase == 4 ? AnchorKind::Anchor : AnchorKind::Root)) return fail(wrong_phase);
    return {};
  }

  Result<void> committing(const ev::Committing& record) {
    if (phase != 4) return fail(kReorderedText);
    const std::string after = bytes_text(record.after);
    if (auto decoded = inventory::decode_inventory(after); !decoded) {
      return fail(inventory::inventory_failure(decoded.error()));
    }
    const transaction::Evidence& stage = record.inventory_stage;
    // The staged inventory file must hold exactly the bytes in the record and lie on the volume of
    // the state directory. Its evidence is kept so that InventoryCreated can be matched to the
    // same file.
    if (stage.bytes != after.size() || stage.sha256 != sha256_hex(after) || !header ||
        stage.identity.volume != header->state_id.volume) {
      return fail(kInventoryStageUnboundText);
    }
    inventory_stage = stage;
    phase = 5;
    return {};
  }

  Result<void> step(const tx::Event& record) {
    // While an intent is open, the only acceptable next record is the creation of that same base
    // and path. This runs before dispatch, so it holds for every record type.
    if (pending_intent) {
      const auto* created_ns = std::get_if<ev::NamespaceCreated>(&record.value);
      if (!created_ns || created_ns->base != pending_intent->base || created_ns->path != pending_intent->path) {
        return fail(kContradictoryIntentText);
      }
    }
    return std::visit([&](const auto& r) { return on(r); }, record.value);
  }

  Result<void> on(const ev::Prepared& r) { return prepared(r); }
  Result<void> on(const ev::PendingRecorded& r) { return pending(r); }
  Result<void> on(const ev::Downloaded&) {
    if (phase != 1 || !pending_recorded) return fail(kReorderedText);
    phase = 2;
    return {};
  }
  Result<void> on(const ev::Verified&) {
    if (phase != 2) return fail(kReorderedText);
    phase = 3;
    return {};
  }
  Result<void> on(const ev::Staged& r) { return staged(r); }
  Result<void> on(const ev::NamespaceIntent& r) {
    ORVANE_TRY_VOID(namespace_phase(r.base, r.path, kNamespaceEffectPhaseText));
    pending_intent = r;
    return {};
  }
  Result<void> on(const ev::NamespaceCreated& r) {
    if (!pending_intent) return fail(kReorderedText);
    // Creation requires a path not seen before, whether created or observed. An observation may
    // repeat, as long as the identity stays the same.
    if (!namespaces.emplace(key(r.base, r.path), r.identity).second) return fail(kDuplicateNamespaceText);
    pending_intent.reset();
    return {};
  }
  Result<void> on(const ev::NamespaceObserved& r) {
    ORVANE_TRY_VOID(namespace_phase(r.base, r.path, kNamespaceObservationPhaseText));
    auto [at, inserted] = namespaces.emplace(key(r.base, r.path), r.identity);
    if (!inserted && at->second != r.identity) return fail(kNamespaceIdentityChangedText);
    return {};
  }
  Result<void> on(const ev::Committing& r) { return committing(r); }
  Result<void> on(const ev::FileIntent& r) {
    // Files are handled strictly in manifest order, one open intent at a time. The bound on k also
    // keeps the later lookup in the manifest within range.
    if (phase != 5 || r.slot != k || intent || k >= manifest.size()) return fail(kReorderedText);
    intent = true;
    return {};
  }
  Result<void> on(const ev::FileRemoved& r) {
    if (phase != 5 || r.slot != k || !intent || removed) return fail(kReorderedText);
    removed = true;
    return {};
  }
  Result<void> on(const ev::FileCreated& r) {
    if (phase != 5 || r.slot != k || !intent || !removed || created) return fail(kReorderedText);
    const auto& staged_evidence = manifest[k].staged;
    // The published file must have the identity of the staged one, so a copy with equal content
    // but another identity is refused.
    if (!staged_evidence || staged_evidence->identity != r.identity) return fail(kPublishedIdentityText);
    created = true;
    return {};
  }
  Result<void> on(const ev::FileDone& r) {
    // Only the intent is required here. A slot may close after the intent alone, after a removal,
    // or after a removal and a creation.
    if (phase != 5 || r.slot != k || !intent) return fail(kReorderedText);
    ++k;
    intent = removed = created = false;
    return {};
  }
  Result<void> on(const ev::InventoryIntent&) {
    // Every slot must be done before the inventory changes. An empty manifest meets this at once,
    // with k and the size both 0.
    if (phase != 5 || k != manifest.size()) return fail(kReorderedText);
    phase = 6;
    return {};
  }
  Result<void> on(const ev::InventoryCreated& r) {
    if (phase != 6 || inventory_created || !inventory_stage || r.identity != inventory_stage->identity) {
      return fail(kReorderedText);
    }
    inventory_created = true;
    return {};
  }
  Result<void> on(const ev::Committed&) {
    if (phase != 6 || !inventory_created) return fail(kReorderedText);
    phase = 7;
    return {};
  }
  Result<void> on(const ev::Cleanup&) {
    if (phase != 7) return fail(kReorderedText);
    phase = 8;
    return {};
  }
};

}  // namespace

Result<void> validate_portable_recovery(std::span<const tx::Event> records) {
  Walk walk;
  for (const auto& record : records) ORVANE_TRY_VOID(walk.step(record));
  // A journal ending right after a namespace intent leaves no identity to tell which directory was
  // created, so it is refused.
  if (walk.pending_intent) return fail(kInterruptedIntentText);
  return {};
}

}  // namespace orvane::portable

/*
 * Replaces the published inventory snapshot with one that holds the new MSI record or, after an
 * uninstall, none. The commit builds the next snapshot from the bytes kept in the intent, writes
 * receipt and stage, journals the stage's evidence, and only then publishes. Publishing deletes
 * the old snapshot, links the stage under its name and removes the stage name, so for a moment no
 * snapshot exists. The intent's earlier bytes and file identity are what tells the expected
 * starting point from an outside change.
 */
#include "native/msi/msi_commit.h"

#include <vector>

#include "native/core/expected.h"
#include "native/inventory/record.h"
#include "native/inventory_store/snapshot.h"
#include "native/json/error.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_verdicts.h"
#include "native/planning/context.h"
#include "native/transaction/commit.h"
#include "native/transaction/msi_steps.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"

namespace orvane::msi {
namespace {

using detail::kMetadataLimit;
using detail::wrote;

namespace tx = transaction;

// Views the bytes without copying them, so the result is valid only while `bytes` lives unchanged.
std::string_view text_of(const tx::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An existing name's bytes (one link, 64 MiB) and its handle, or none.
struct Existing {
  platform::FileHandle handle;
  std::string bytes;
};
// A missing name is a successful empty result, which lets callers tell "write it now" from a
// failure. The handle stays with the bytes so that evidence can be taken from the very file that
// was read.
Result<std::optional<Existing>> read_existing(const platform::FileHandle& directory, std::string_view name) {
  auto file = ORVANE_TRY(tx::open_existing_file_at(directory, name, false));
  if (!file) return std::optional<Existing>{};
  std::string bytes = ORVANE_TRY(tx::read_held_file_bounded(*file, kMetadataLimit, 1));
  return std::optional<Existing>{Existing{std::move(*file), std::move(bytes)}};
}

}  // namespace

// What comes back is the receipt's file name, ready to be opened in the state directory, not the
// generation itself.
Result<std::string> parse_owned_msi_generation(std::string_view generation) {
  return tx::receipt_file_name(generation);
}

Result<tx::Ownership> check_msi_ownership_receipt(const platform::Machine& machine,
                                                  const platform::FileHandle& state_directory,
                                                  const inventory::RecordInput& record) {
  const std::string name = ORVANE_TRY(parse_owned_msi_generation(record.generation));
  platform::OpenOptions options;
  options.read = true;
  // A link at this name is not followed, and sharing for reading only keeps others from opening
  // the file to write or delete it while it is being checked.
  options.follow_links = false;
  options.share_mode = platform::file_share::read;
  auto file = platform::open_at(state_directory, name, options);
  if (!file) return fail(tx::io_failure(file.error()));
  ORVANE_TRY_VOID(tx::check_regular_file(*file, 1));
  const std::string text = ORVANE_TRY(tx::read_held_file_bounded(*file, kMetadataLimit, 1));
  auto receipt = tx::read_ownership_text(text);
  if (!receipt) return fail(receipt.error().text());
  // The whole record is compared, not just the generation that named the file, so a receipt with
  // the right name and other contents is refused.
  if (!(receipt->record == record)) return fail(tx::kReceiptMismatch);
  // The account is asked only once the record matches.
  auto actor = planning::current_account_sid(machine);
  if (!actor) return fail(errors::request_failure(actor.error()));
  if (!(receipt->actor == *actor)) return fail(tx::kReceiptMismatch);
  return std::move(*receipt);
}

// Identity is compared as well as content, so a file replaced by another with the same bytes does
// not match. An intent with only one of `before` and `before_id` matches nothing.
bool inventory_matches_intent(const transaction::OwnedInventoryRead& read, const tx::Intent& intent) {
  if (!read.bytes) return !intent.before && !intent.before_id;
  return intent.before && text_of(*intent.before) == *read.bytes && intent.before_id && read.identity &&
         *intent.before_id == *read.identity;
}

Result<transaction::OwnedInventoryRead> commit_msi_inventory_receipt(const platform::FileHandle& state_directory,
                                                                  const tx::Intent& intent,
                                                                  std::optional<tx::Ownership> verified,
                                                                  tx::JournalWriter& journal,
                                                                  const DurableWriteHook& hook) {
  {
    // The next snapshot is built from the intent and not from this reading, so the two must agree
    // first; otherwise records written in between would be lost.
    const auto now = ORVANE_TRY(transaction::read_owned_inventory(state_directory));
    if (!inventory_matches_intent(now, intent)) return fail(kInventoryChangedBeforeCommitText);
  }
  std::optional<std::string_view> before;
  if (intent.before) before = text_of(*intent.before);
  const auto old_records = ORVANE_TRY(transaction::decode_inventory_snapshot(before));
  std::vector<inventory::RecordInput> next;
  for (const auto& record : old_records) {
    // The app's old record is dropped for every action and a verified one is appended below. With
    // records A, MSI, B an update passes A, B, new MSI to validation, and an uninstall passes A,
    // B.
    if (record.app_id != kMsiAppId) next.push_back(inventory::clone_record_input(record));
  }
  if (verified) {
    const std::string name = ORVANE_TRY(parse_owned_msi_generation(verified->record.generation));
    // Serialized before the record is moved into `next`. The receipt is written ahead of the
    // stage, so the snapshot published here does not name a generation whose receipt is still
    // unwritten.
    const std::string text = tx::serialize_ownership(*verified);
    if (auto existing = ORVANE_TRY(read_existing(state_directory, name))) {
      if (existing->bytes != text) return fail(tx::kReceiptChanged);
    } else {
      ORVANE_TRY(tx::write_metadata_stage(state_directory, name, text));
      wrote(hook, "receipt");
    }
    next.push_back(std::move(verified->record));
  }
  auto valid = inventory::validate_inventory_records(std::move(next));
  if (!valid) return fail(inventory::inventory_failure(std::move(valid.error())));
  auto encoded = inventory::encode_inventory(*valid);
  if (!encoded) return fail(inventory::inventory_failure(std::move(encoded.error())));

  const std::string stage = msi_inventory_stage_name(intent.id);
  tx::Evidence proof;
  if (auto existing = ORVANE_TRY(read_existing(state_directory, stage))) {
    if (existing->bytes != *encoded) return fail(kStageDiffersText);
    // A stage left by an earlier attempt is observed through the handle whose bytes were just
    // compared, so the proof describes that file.
    proof = ORVANE_TRY(tx::observe_file(existing->handle, kMetadataLimit, 1));
  } else {
    proof = ORVANE_TRY(tx::write_metadata_stage(state_directory, stage, *encoded));
    wrote(hook, "stage");
  }
  // Journalled before the old snapshot is touched. The step carries the new bytes and the stage's
  // evidence, the two values publishing needs if it has to be repeated.
  ORVANE_TRY_VOID(tx::append_msi_journal_step(
      journal, tx::Step{tx::step::Publish{tx::Bytes(encoded->begin(), encoded->end()), proof}}));
  wrote(hook, "journal");
  ORVANE_TRY_VOID(publish_msi_inventory_stage(state_directory, intent, *encoded, proof, hook));
  // Appended only once publishing has succeeded, so this step in the journal means the new
  // snapshot is in place.
  ORVANE_TRY_VOID(tx::append_msi_journal_step(journal, tx::Step{tx::step::Committed{}}));
  wrote(hook, "journal");
  return transaction::read_owned_inventory(state_directory);
}

Result<void> publish_msi_inventory_stage(const platform::FileHandle& state_directory, const tx::Intent& intent,
                                         std::string_view after, const tx::Evidence& proof,
                                         const DurableWriteHook& hook) {
  const std::string stage = msi_inventory_stage_name(intent.id);
  // What stands under the snapshot name decides the path. The new file means only the stage name
  // is left to remove; the file recorded in the intent is deleted and replaced; no file means
  // linking straight away, as after a run that stopped between delete and link. Anything else is
  // refused.
  auto current = ORVANE_TRY(transaction::observe_held_inventory(state_directory));
  if (current) {
    if (current->bytes == after && current->evidence == proof) {
      // Releases the snapshot's handle first, because the cleanup works on the same file under its
      // two names.
      current.reset();
      ORVANE_TRY_VOID(transaction::cleanup_metadata_alias(state_directory, stage, transaction::kSnapshotName, proof));
      wrote(hook, "delete");
      return {};
    }
    const bool unchanged = intent.before && intent.before_id &&
                           text_of(*intent.before) == current->bytes &&
                           current->evidence.identity == *intent.before_id;
    if (!unchanged) return fail(kInventoryChangedOutsideText);
  }
  // The stage is checked against its proof before the old snapshot is deleted, so a missing or
  // altered stage fails while the old snapshot still stands.
  platform::FileHandle held_stage = ORVANE_TRY(tx::reopen_stage_checked(state_directory, stage, proof, kMetadataLimit));
  if (current) {
    // Deletes through the handle whose bytes and identity were compared. Windows can keep a
    // deleted file's name taken until its last handle closes, so the handle is dropped before the
    // link is made.
    ORVANE_TRY_VOID(tx::delete_by_handle(current->handle));
    current.reset();
    wrote(hook, "delete");
  }
  {
    platform::FileHandle published =
        ORVANE_TRY(tx::publish_metadata_stage(state_directory, stage, proof, transaction::kSnapshotName));
    wrote(hook, "link");
  }
  held_stage.close();
  // The file now has two names, hence the link count of 2. Deleting this one leaves the contents
  // under the snapshot name.
  platform::FileHandle doomed = ORVANE_TRY(tx::open_file_for_delete_at(state_directory, stage, 2));
  const tx::Evidence seen = ORVANE_TRY(tx::observe_file(doomed, kMetadataLimit, 2));
  if (!tx::evidence_eq(seen, proof)) return fail(kStageChangedText);
  ORVANE_TRY_VOID(tx::delete_by_handle(doomed));
  wrote(hook, "delete");
  return {};
}

}  // namespace orvane::msi

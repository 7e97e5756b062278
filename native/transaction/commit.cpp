/*
 * Carries out a prepared change of program files under a journal, then makes it official by
 * replacing the inventory snapshot. Prior contents that differ from the old inventory are pinned
 * first; each file is then removed and its stage hard-linked in its place; the snapshot follows in
 * the same way, and after that the stage names, spare backups and pending marker go. Until the
 * cleanup a published file has two names, its stage and its final one, and the link counts checked
 * along the way rely on that. Intents are journalled before the disk changes and results
 * afterwards, so the order of steps matters.
 */
#include "native/transaction/commit.h"

#include <optional>

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/inventory/inventory_error.h"
#include "native/inventory_store/path_rules.h"
#include "native/transaction/budgets.h"
#include "native/transaction/portable_internal.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"

namespace orvane::transaction {
namespace {

using detail::bytes_text;

using detail::join_windows;
using detail::kFileLimit;
using detail::kMetaLimit;

namespace tx = transaction;
using tx::AnchorKind;
using tx::Event;


// The count tells a published file whose stage name still exists (2) from one whose stage is gone
// (1).
Result<std::uint32_t> link_count(const platform::FileHandle& handle) {
  auto info = handle.info();
  if (!info) return fail(tx::io_failure(info.error()));
  return info->link_count;
}

// Present, absent, or the query's error text.
Result<bool> name_exists(const platform::FileHandle& directory, std::string_view name) {
  auto info = platform::stat_at(directory, name, false);
  if (info) return true;
  // Only a not-found code means absent. If a refused query counted as absent, replace_file would
  // take an occupied name for a free one.
  if (tx::is_not_found_code(info.error().code)) return false;
  return fail(tx::io_failure(info.error()));
}

// Run right before a deletion, so that the old file or snapshot goes only while the backups still
// pass. It checks the held handles and does not compare contents; check_required_backup does that.
Result<void> each_backup_has_one_link(const RequiredBackups& table) {
  for (const auto& [slot, entry] : table) ORVANE_TRY_VOID(tx::check_regular_file(entry.handle, 1));
  return {};
}

// A journal step of the commit: append, then report; the commit's records are not kept.
struct Steps {
  // The members refer to the commit's inputs and header, so a Steps must not outlive them.
  tx::JournalWriter& journal;
  const StatusCallback& status;
  std::string_view app;

  Result<void> operator()(Event event) const {
    // A failed append returns here, so progress is not reported for a step the journal does not
    // hold.
    ORVANE_TRY_VOID(tx::append_journal_event(journal, event));
    if (status) status(app, tx::event_progress_name(event));
    return {};
  }
};

Event to_event(auto value) { return Event{std::move(value)}; }

}  // namespace

// Slot 7 gives "b7". The name is built anew from the slot when a backup is pinned, verified and
// removed, so these uses must agree on it; the stage names below depend on the transaction id in
// the same way.
std::string backup_name(std::uint64_t slot) { return "b" + std::to_string(slot); }
std::string inventory_stage_name(std::string_view id) { return ".orvane-inventory-" + std::string(id); }
std::string pending_stage_name(std::string_view id) { return ".orvane-pending-" + std::string(id); }

// Makes the folders of the header's suffix below the anchor and returns the last one with the held
// chain. For the suffix "Tools/App" the journal gets an intent and a creation for "Tools", then
// the same pair for "Tools/App". An empty suffix returns a duplicate of the anchor and writes no
// record. Folders made before a failure are not removed here.
Result<NamespaceResult> create_destination_namespace(const platform::Machine& machine, const platform::FileHandle& anchor,
                                                     const tx::Header& header, JournalContext& context) {
  NamespaceResult result;
  result.destination = ORVANE_TRY(duplicate_of(anchor));
  if (header.suffix.empty()) return result;
  ORVANE_TRY_VOID(tx::check_package_path(header.suffix));
  // Two spellings of the same place advance together: the anchor as the header recorded it, and
  // the path the system reports for the open handle.
  std::string recorded = header.anchor;
  auto reported = platform::final_path(machine, anchor);
  if (!reported) return fail(tx::io_failure(reported.error()));
  std::string canonical = std::move(*reported);
  std::string so_far;
  for (std::string_view component : detail::path_components(header.suffix)) {
    // The first folder made is the top of the installation; the others inherit its entries.
    // It is judged by where the anchor really is too, not by the recorded path alone.
    const auto access = so_far.empty() ? platform::top_folder_access(machine, join_windows(recorded, component),
                                                                     join_windows(canonical, component))
                                       : platform::FolderAccess::Inherited;
    // The access choice above recognises the first component by so_far being empty, so the
    // component may be added only after it.
    if (!so_far.empty()) so_far += '/';
    so_far += component;
    // Written before the folder exists: an interruption after the creation leaves an intent
    // without an identity rather than a folder the journal does not mention.
    ORVANE_TRY_VOID(
        record_transaction_event(context, to_event(tx::event::NamespaceIntent{AnchorKind::Anchor, so_far})));
    if (auto made = platform::create_directory_at(result.destination, component, access); !made) {
      return fail(tx::io_failure(made.error()));
    }
    result.destination = ORVANE_TRY(open_directory(result.destination, component));
    // The identity comes from the handle the walk goes on with, so the record names the folder
    // really in use.
    const Identity identity = ORVANE_TRY(tx::handle_identity(result.destination));
    recorded = join_windows(recorded, component);
    canonical = join_windows(canonical, component);
    auto held = tx::hold_verified_directory(machine, recorded, result.destination, canonical);
    if (!held) return fail(tx::io_failure(std::move(held.error())));
    result.created.push_back(std::move(*held));
    ORVANE_TRY_VOID(
        record_transaction_event(context, to_event(tx::event::NamespaceCreated{AnchorKind::Anchor, so_far, identity})));
  }
  return result;
}

// Tells whether the file about to be replaced differs from what the prior inventory recorded, in
// which case its backup must survive the commit. No prior file gives false. An install that would
// discard a file, a prior record without a filesystem installation, and a path with no entry, two
// entries or a non-file entry are errors, not guesses.
Result<bool> check_prior_file_preservation(const tx::Header& header, const tx::FileChange& change) {
  if (!change.before) return false;
  if (header.action == TransactionAction::Install) return fail(kInstallDiscardsText);
  const auto* installed = header.prior ? header.prior->installation.as_filesystem() : nullptr;
  if (!installed) return fail(kNoPolicyText);
  auto key = inventory::parse_inventory_path(change.path, Os::Windows, false);
  if (!key) return fail(inventory::inventory_failure(key.error()));
  const inventory::FileEntry* match = nullptr;
  bool matched = false;
  for (const auto& entry : installed->entries) {
    auto entry_key = inventory::parse_inventory_path(entry.path(), Os::Windows, false);
    if (!entry_key) return fail(inventory::inventory_failure(entry_key.error()));
    // Paths are compared in parsed form, not as raw text. The loop goes on after a match, because
    // a second entry for the same path makes the answer ambiguous.
    if (*entry_key != *key) continue;
    if (matched) return fail(kAmbiguousPolicyText);
    matched = true;
    match = std::get_if<inventory::FileEntry>(&entry.variant);
    if (!match) return fail(kPolicyNotFileText);
  }
  if (!match) return fail(kNoMatchingEntryText);
  // An entry recorded with 100 bytes and a file now holding 120 gives true; the same size and hash
  // give false, and the backup is then only a spare.
  return change.before->sha256 != match->sha256 || change.before->bytes != match->size;
}

// Observes each pinned backup again through its held handle and compares the whole evidence, so a
// change made since pinning stops the commit.
Result<void> check_required_backup(const RequiredBackups& table) {
  for (const auto& [slot, entry] : table) {
    const Evidence now = ORVANE_TRY(tx::observe_file(entry.handle, kFileLimit, 1));
    if (now != entry.backup) return fail(kRequiredBackupChangedText);
  }
  return {};
}

// Removes the stage name of a metadata file and keeps its published name. With both names present
// the file must have exactly two links and match the evidence. With the stage gone and one link
// left the work is already done, so a repeated call succeeds.
Result<void> cleanup_metadata_alias(const platform::FileHandle& directory, std::string_view stage_name,
                                    std::string_view published_name, const Evidence& evidence) {
  std::uint32_t published_links = 0;
  {
    // The inner scope closes this handle before the stage is deleted; a handle still open on the
    // file could keep the deleted name in place on volumes without POSIX deletes.
    auto published = tx::confined_open(directory, published_name, tx::read_form());
    if (!published) return fail(tx::io_failure(published.error()));
    auto seen = tx::observe_file(*published, kMetaLimit, 2);
    if (!seen || *seen != evidence) return fail(kPublishedMetadataChangedText);
    published_links = ORVANE_TRY(link_count(*published));
  }
  if (!ORVANE_TRY(name_exists(directory, stage_name))) {
    // Two links without the stage's name mean the file has another name somewhere that this commit
    // cannot account for.
    if (published_links != 1) return fail(kMetadataStageMissingText);
    return {};
  }
  platform::FileHandle stage = ORVANE_TRY(tx::open_file_for_delete_at(directory, stage_name, 2));
  const Evidence seen = ORVANE_TRY(tx::observe_file(stage, kMetaLimit, 2));
  // Matching evidence ties this name to the published file, and a count of 2 leaves no room for a
  // third name.
  if (seen != evidence || ORVANE_TRY(link_count(stage)) != 2) return fail(kUnknownMetadataAliasText);
  ORVANE_TRY_VOID(tx::delete_by_handle(stage));
  return {};
}

Result<void> remove_pending_pointer(const platform::FileHandle& state_directory, const Evidence& proof) {
  // Opened with a limit of one link, so the marker's own stage name has to be gone before this is
  // called. The same handle is checked and then deleted, so the file removed is the one compared.
  platform::FileHandle marker = ORVANE_TRY(tx::open_file_for_delete_at(state_directory, tx::kPendingMarkerName, 1));
  const Evidence seen = ORVANE_TRY(tx::observe_file(marker, kMetaLimit, 1));
  if (seen != proof) return fail(kPendingPointerChangedText);
  ORVANE_TRY_VOID(tx::delete_by_handle(marker));
  return {};
}

namespace {

// Calls the tests' hook, when there is one, at a named point of the commit.
struct Probe {
  // An empty function is allowed and makes the call do nothing; run_portable_commit works that
  // way.
  const std::function<void(std::string_view)>& at;
  void operator()(std::string_view point) const {
    if (at) at(point);
  }
};

// Prior contents that must survive are pinned for the whole commit.
Result<RequiredBackups> pin_required_backups(const CommitInputs& in) {
  RequiredBackups required;
  for (const auto& change : in.changes) {
    // False means the old contents equal the prior inventory's record, so such a file's backup is
    // not pinned here.
    if (!ORVANE_TRY(check_prior_file_preservation(in.header, change))) continue;
    if (!change.backup) return fail(kBackupMissingText);
    platform::FileHandle handle =
        ORVANE_TRY(tx::reopen_stage_checked(in.transaction_dir, backup_name(change.slot), *change.backup, kFileLimit));
    // Presence of the slot in this table later decides a backup's fate: replace_file and
    // remove_file_stages treat a backup whose slot is absent as a spare, and the latter deletes
    // it.
    required.emplace(change.slot, RequiredBackup{std::move(handle), *change.backup});
  }
  return required;
}

// The folder a file goes in: each folder from the root down is observed, or made, and journalled.
Result<platform::FileHandle> open_or_make_parents(const CommitInputs& in, const Steps& step,
                                                  std::string_view parent_text) {
  if (!is_valid_utf8(parent_text)) {
    return fail(inventory::inventory_failure(inventory::InventoryError::invalid_path(inventory::reasons::kNonUnicodePath)));
  }
  if (parent_text.size() > tx::byte_limit::native_path_text) {
    return fail(inventory::inventory_failure(inventory::InventoryError::limit_exceeded(inventory::labels::kPathBytes)));
  }
  // With an empty parent text this duplicate of the root is the result, which is the case of a
  // file directly in the root.
  platform::FileHandle parent = ORVANE_TRY(duplicate_of(in.root));
  if (!parent_text.empty()) {
    ORVANE_TRY_VOID(tx::check_package_path(parent_text));
    std::string so_far;
    for (std::string_view component : detail::path_components(parent_text)) {
      if (!so_far.empty()) so_far += '/';
      so_far += component;
      // For "bin/data/x.txt" with only "bin" present, the journal gets an observation of "bin",
      // then an intent and a creation for "bin/data". The observed and created kinds keep folders
      // that were already there apart from those this commit made.
      if (ORVANE_TRY(name_exists(parent, component))) {
        parent = ORVANE_TRY(open_directory(parent, component));
        const Identity identity = ORVANE_TRY(tx::handle_identity(parent));
        ORVANE_TRY_VOID(step(to_event(tx::event::NamespaceObserved{AnchorKind::Root, so_far, identity})));
      } else {
        ORVANE_TRY_VOID(step(to_event(tx::event::NamespaceIntent{AnchorKind::Root, so_far})));
        if (auto made = platform::create_directory_at(parent, component); !made) {
          return fail(tx::io_failure(made.error()));
        }
        parent = ORVANE_TRY(open_directory(parent, component));
        const Identity identity = ORVANE_TRY(tx::handle_identity(parent));
        ORVANE_TRY_VOID(step(to_event(tx::event::NamespaceCreated{AnchorKind::Root, so_far, identity})));
      }
    }
  }
  return parent;
}

// One file: the leaf found must be the one planned; it is removed and its stage linked in its
// place, read back and held (in held_leaves) until the cleanup.
Result<void> replace_file(const CommitInputs& in, const Steps& step, const Probe& probe,
                          const RequiredBackups& required, const tx::FileChange& change,
                          std::vector<platform::FileHandle>& held_leaves) {
  // Asked before each file is touched, so a cancellation falls between files and not between a
  // removal and its replacement.
  ORVANE_TRY_VOID(operation_cancelled_error(in.cancel));
  if (change.path.empty()) return fail(kMissingParentText);
  // Either separator is accepted: "bin/tool.exe" splits into "bin" and "tool.exe", while
  // "tool.exe" has an empty parent and goes in the root.
  const auto cut = change.path.find_last_of("/\\");
  const std::string_view parent_text =
      cut == std::string::npos ? std::string_view() : std::string_view(change.path).substr(0, cut);
  const std::string_view leaf =
      cut == std::string::npos ? std::string_view(change.path) : std::string_view(change.path).substr(cut + 1);

  platform::FileHandle parent = ORVANE_TRY(open_or_make_parents(in, step, parent_text));
  if (leaf.empty() || !is_valid_utf8(leaf)) return fail(kInvalidLeafText);

  std::optional<platform::FileHandle> current_handle;
  std::optional<Evidence> current;
  if (ORVANE_TRY(name_exists(parent, leaf))) {
    // This handle is both compared with the plan and used for the deletion below, so another file
    // put under the name in between is not deleted by mistake.
    current_handle = ORVANE_TRY(tx::open_checked_file_at(parent, leaf, false, true, 2));
    current = ORVANE_TRY(tx::observe_file(*current_handle, kFileLimit, 2));
  }
  // A file that is there must equal the planned prior file, and an absent one must have been
  // planned as absent. A file found where a new one was planned is refused, and so is a planned
  // replacement whose old file is gone.
  const bool replace = current ? change.before && *current == *change.before : !change.before;
  if (!replace) return fail(kLeafDiffersText);

  std::optional<platform::FileHandle> stage;
  // The stage and any spare backup are verified before the old file is removed, so a damaged or
  // missing one stops the step while that file is still in place.
  if (change.staged) {
    if (!change.stage_name) return fail(kMissingStageNameText);
    stage = ORVANE_TRY(tx::reopen_stage_checked(in.transaction_dir, *change.stage_name, *change.staged, kFileLimit));
  }
  std::optional<platform::FileHandle> spare_backup;  // held until this file is done
  if (!required.contains(change.slot) && change.backup) {
    spare_backup =
        ORVANE_TRY(tx::reopen_stage_checked(in.transaction_dir, backup_name(change.slot), *change.backup, kFileLimit));
  }
  ORVANE_TRY_VOID(step(to_event(tx::event::FileIntent{change.slot})));
  ORVANE_TRY_VOID(each_backup_has_one_link(required));
  if (current_handle) {
    // The first look allowed two links; just before the deletion only one is accepted.
    ORVANE_TRY_VOID(tx::check_regular_file(*current_handle, 1));
    ORVANE_TRY_VOID(tx::delete_by_handle(*current_handle));
    // Closed before the stage is linked under the same name: on a Windows volume without
    // POSIX deletes the name stays until the last handle on the deleted file closes.
    current_handle->close();
  }
  // Recorded even when there was no old file, so a new file goes through the same sequence of
  // records as a replaced one.
  ORVANE_TRY_VOID(step(to_event(tx::event::FileRemoved{change.slot})));
  // A change without a stage is a pure removal and goes straight to FileDone.
  if (change.staged) {
    // The link gives the stage's file a second name and copies nothing, so the leaf appears with
    // its full contents and keeps the stage's identity.
    if (auto linked = platform::hard_link_at(in.transaction_dir, *change.stage_name, parent, leaf); !linked) {
      return fail(tx::io_failure(linked.error()));
    }
    probe("linked");
    // Exactly two names are expected now, the stage and the leaf; another count means a further
    // alias exists or one of these has gone.
    if (ORVANE_TRY(link_count(*stage)) != 2) return fail(kUnexpectedAliasText);
    // The leaf is opened by its new name, so the comparison covers what that name leads to and not
    // just the stage handle.
    platform::FileHandle published = ORVANE_TRY(tx::open_file_read_at(parent, leaf, 2));
    const Evidence seen = ORVANE_TRY(tx::observe_file(published, kFileLimit, 2));
    if (seen != *change.staged) return fail(kPublishedLeafChangedText);
    held_leaves.push_back(std::move(published));
    ORVANE_TRY_VOID(step(to_event(tx::event::FileCreated{change.slot, change.staged->identity})));
  }
  ORVANE_TRY_VOID(step(to_event(tx::event::FileDone{change.slot})));
  return {};
}

// What the records written since Prepared say: the inventory's stage and the pending marker.
struct CommitRecords {
  // Both point into the span given to find_commit_records, so the caller's events must outlive
  // them.
  const Evidence* inventory_stage = nullptr;
  const Evidence* proof = nullptr;
};

// If a kind of record occurs more than once, the last one wins. Both kinds must be present, since
// publishing needs the first and the cleanup needs the second.
Result<CommitRecords> find_commit_records(std::span<const tx::Event> events) {
  const Evidence* inventory_stage = nullptr;
  const Evidence* proof = nullptr;
  for (const auto& event : events) {
    if (const auto* committing = std::get_if<tx::event::Committing>(&event.value)) {
      inventory_stage = &committing->inventory_stage;
    } else if (const auto* pending = std::get_if<tx::event::PendingRecorded>(&event.value)) {
      proof = &pending->proof;
    }
  }
  if (!inventory_stage) return fail(kMissingInventoryStageText);
  if (!proof) return fail(kMissingPendingText);
  return CommitRecords{inventory_stage, proof};
}

// The handles on the inventory's files, kept open until the cleanup lets them go in order.
struct PublishedInventory {
  // Empty when no snapshot existed before this commit. The other two handles are on the same file,
  // opened through its stage name and its published name.
  std::optional<HeldInventory> held;
  platform::FileHandle stage_handle;
  platform::FileHandle published;
};

// The owned inventory: the snapshot held must be the one the header names; it is removed and
// the stage published under its name and read back.
Result<PublishedInventory> publish_inventory(const CommitInputs& in, const Steps& step, const RequiredBackups& required,
                                             const std::string& stage_name, const Evidence& inventory_stage) {
  const tx::Header& header = in.header;
  std::optional<HeldInventory> held = ORVANE_TRY(observe_held_inventory(in.state_dir));
  // Verified before the old snapshot is removed, so an unusable stage fails with the old inventory
  // still in place.
  platform::FileHandle stage_handle =
      ORVANE_TRY(tx::reopen_stage_checked(in.state_dir, stage_name, inventory_stage, kMetaLimit));
  // Bytes and identity must both match the header, so a different file with equal contents is
  // refused too. With no snapshot held, the header must not name one either.
  const bool expected = held ? header.before && bytes_text(*header.before) == held->bytes && header.inventory_id &&
                                   *header.inventory_id == held->evidence.identity
                             : !header.before;
  if (!expected) return fail(kInventoryChangedText);
  ORVANE_TRY_VOID(step(to_event(tx::event::InventoryIntent{})));
  ORVANE_TRY_VOID(each_backup_has_one_link(required));
  if (held) {
    ORVANE_TRY_VOID(tx::check_regular_file(held->handle, 1));
    ORVANE_TRY_VOID(tx::delete_by_handle(held->handle));
    // As for program files: the deleting handle goes before the name is linked again.
    held->handle.close();
  }
  platform::FileHandle published =
      ORVANE_TRY(tx::publish_metadata_stage(in.state_dir, stage_name, inventory_stage, kSnapshotName));
  // The limit of two links allows for the stage name, which stays until the cleanup.
  if (ORVANE_TRY(tx::read_held_file_bounded(published, kMetaLimit, 2)) != in.after) return fail(kReadbackFailedText);
  return PublishedInventory{std::move(held), std::move(stage_handle), std::move(published)};
}

// The committed snapshot, pinned for the cleanup. The pin shares deletion, as every read of
// the snapshot does, so that the stage's name can go while it is held and the next operation
// can replace the snapshot.
Result<platform::FileHandle> pin_committed_snapshot(const CommitInputs& in, const Evidence& inventory_stage) {
  platform::FileHandle pin = ORVANE_TRY(tx::open_checked_file_at(in.state_dir, kSnapshotName, false, false, 2));
  {
    const Evidence pinned = ORVANE_TRY(tx::observe_file(pin, kMetaLimit, 2));
    // The evidence ties the pin to the stage's file, and the bytes are compared once more with the
    // contents this commit was asked to write.
    if (pinned != inventory_stage || ORVANE_TRY(tx::read_held_file_bounded(pin, kMetaLimit, 2)) != in.after) {
      return fail(kPinChangedText);
    }
  }
  return pin;
}

// The files' stages and the spare backups go, each checked first.
Result<void> remove_file_stages(const CommitInputs& in, const RequiredBackups& required) {
  // The pinned backups are checked before the first stage goes; the loop below deletes only stages
  // and spares, so the pinned files stay in the transaction folder.
  ORVANE_TRY_VOID(check_required_backup(required));
  for (const auto& change : in.changes) {
    if (change.staged) {
      tx::ParentDirectory parent = ORVANE_TRY(tx::open_parent_directory_at(in.root, change.path));
      // Shares deletion: the stage, another name of this file, is deleted while it is held.
      platform::FileHandle leaf = ORVANE_TRY(tx::open_checked_file_at(parent.handle, parent.leaf, false, false, 2));
      // The published leaf must still be the staged file, or removing the stage would delete the
      // last name of the new contents.
      if (ORVANE_TRY(tx::observe_file(leaf, kFileLimit, 2)) != *change.staged) return fail(kAliasChangedText);
      const std::uint32_t leaf_links = ORVANE_TRY(link_count(leaf));
      if (!change.stage_name) return fail(kMissingStageNameText);
      // Two states are accepted: the stage is present with exactly two links, or it is already
      // gone and the leaf has one. A missing stage beside a leaf with two links means an unknown
      // alias.
      if (ORVANE_TRY(name_exists(in.transaction_dir, *change.stage_name))) {
        platform::FileHandle stage =
            ORVANE_TRY(tx::open_checked_file_at(in.transaction_dir, *change.stage_name, false, true, 2));
        const Evidence seen = ORVANE_TRY(tx::observe_file(stage, kFileLimit, 2));
        if (seen != *change.staged || ORVANE_TRY(link_count(stage)) != 2) return fail(kStageTopologyText);
        ORVANE_TRY_VOID(tx::delete_by_handle(stage));
      } else if (leaf_links != 1) {
        return fail(kStagingLinkGoneText);
      }
    }
    if (!required.contains(change.slot) && change.backup) {
      auto spare = ORVANE_TRY(tx::open_existing_file_at(in.transaction_dir, backup_name(change.slot), true));
      // A spare that is already gone is no error; one that is present must match its evidence
      // before it is deleted.
      if (spare) {
        if (ORVANE_TRY(tx::observe_file(*spare, kFileLimit, 1)) != *change.backup) return fail(kBackupChangedText);
        ORVANE_TRY_VOID(tx::delete_by_handle(*spare));
      }
    }
  }
  return {};
}

// The inventory's and the marker's stages go, then the pending pointer. Where a deleted name
// stays until the last handle on its file closes (Windows without POSIX deletes), no handle of
// ours may hold the snapshot or the marker while their stage names go, or the final checks
// would count those names: the pin is taken again after the stage's removal and must still be
// the stage's file.
Result<void> remove_metadata_stages(CommitInputs& in, const Steps& step, const Probe& probe,
                                    const RequiredBackups& required, platform::FileHandle& pin,
                                    const std::string& stage_name, const Evidence& inventory_stage,
                                    const Evidence& proof) {
  pin.close();
  ORVANE_TRY_VOID(cleanup_metadata_alias(in.state_dir, stage_name, kSnapshotName, inventory_stage));
  // The limit falls from two links to one here, because the stage's name must no longer count.
  pin = ORVANE_TRY(tx::open_checked_file_at(in.state_dir, kSnapshotName, false, false, 1));
  if (ORVANE_TRY(tx::observe_file(pin, kMetaLimit, 1)) != inventory_stage) return fail(kFinalCleanupText);
  in.marker_handle.close();
  ORVANE_TRY_VOID(
      cleanup_metadata_alias(in.state_dir, pending_stage_name(in.header.id), tx::kPendingMarkerName, proof));
  // Recorded while the marker is still present; the marker's removal is the last change the commit
  // makes to the state folder.
  ORVANE_TRY_VOID(step(to_event(tx::event::Cleanup{})));
  ORVANE_TRY_VOID(each_backup_has_one_link(required));
  ORVANE_TRY_VOID(remove_pending_pointer(in.state_dir, proof));
  probe("pointer-removed");
  return {};
}

// The end state, read again: the snapshot's name and the pin on the stage's file with the new
// contents, and no pending marker.
Result<void> check_final_state(const CommitInputs& in, const platform::FileHandle& pin,
                               const Evidence& inventory_stage) {
  // Opened by name, because the pin alone would still look right if the name had meanwhile come to
  // lead to another file.
  auto fresh = tx::open_file_read_at(in.state_dir, kSnapshotName, 1);
  if (!fresh) return fail(kFinalCleanupText);
  auto pinned = tx::observe_file(pin, kMetaLimit, 1);
  auto seen = tx::observe_file(*fresh, kMetaLimit, 1);
  // Failures to observe and mismatches give the same text, since either way the end state is not
  // proven.
  if (!pinned || !seen || *pinned != inventory_stage || *seen != inventory_stage) return fail(kFinalCleanupText);
  auto bytes = tx::read_held_file_bounded(*fresh, kMetaLimit, 1);
  if (!bytes || *bytes != in.after) return fail(kFinalCleanupText);
  auto marker = tx::probe_pending_marker(in.state_dir);
  if (!marker) return fail(marker.error());
  if (*marker) return fail(kFinalCleanupText);
  return {};
}

}  // namespace

Result<CommitOutcome> run_portable_commit(CommitInputs inputs) {
  // The empty hook turns the probes into no-ops.
  return detail::run_portable_commit_probed(std::move(inputs), {});
}

// Takes the inputs by value because the cleanup closes the marker handle in them. A failure
// returns at once and undoes nothing here; the handles close on the way out and the journal shows
// how far the work got.
Result<CommitOutcome> detail::run_portable_commit_probed(CommitInputs in,
                                                         const std::function<void(std::string_view)>& at) {
  const tx::Header& header = in.header;
  const Steps step{in.journal, in.status, header.app};
  const Probe probe{at};

  // Pinned before the first file is touched, so a missing or altered backup fails the commit while
  // the installation is unchanged.
  RequiredBackups required = ORVANE_TRY(pin_required_backups(in));
  // Files, in slot order.
  std::vector<platform::FileHandle> held_leaves;
  for (const auto& change : in.changes) ORVANE_TRY_VOID(replace_file(in, step, probe, required, change, held_leaves));

  // The last point at which a cancellation is honoured; from here the commit goes on to replace
  // the inventory.
  ORVANE_TRY_VOID(operation_cancelled_error(in.cancel));
  // The backups' contents are compared again before the old inventory goes, since replacing the
  // files may have taken a while.
  ORVANE_TRY_VOID(check_required_backup(required));
  const CommitRecords records = ORVANE_TRY(find_commit_records(in.events));
  const Evidence& inventory_stage = *records.inventory_stage;
  const std::string stage_name = inventory_stage_name(header.id);
  PublishedInventory inventory = ORVANE_TRY(publish_inventory(in, step, required, stage_name, inventory_stage));

  // Committed.
  ORVANE_TRY_VOID(step(to_event(tx::event::InventoryCreated{inventory_stage.identity})));
  // From here the change counts as committed, so an error returned later means that the cleanup or
  // the final check failed, not that the new inventory was not published.
  ORVANE_TRY_VOID(step(to_event(tx::event::Committed{})));

  // Cleanup.
  platform::FileHandle pin = ORVANE_TRY(pin_committed_snapshot(in, inventory_stage));
  // The pin is already taken, so the snapshot stays held while the publishing handles go. They
  // must be closed before the stage names are deleted, or those names could linger and upset the
  // link counts.
  held_leaves.clear();
  inventory.held.reset();
  inventory.stage_handle.close();
  inventory.published.close();
  ORVANE_TRY_VOID(remove_file_stages(in, required));
  ORVANE_TRY_VOID(remove_metadata_stages(in, step, probe, required, pin, stage_name, inventory_stage, *records.proof));
  ORVANE_TRY_VOID(check_final_state(in, pin, inventory_stage));
  // Lets go of the handles only; the backup files stay where they are.
  required.clear();
  // The pin moves to the caller, so the committed snapshot is still held when this returns.
  return CommitOutcome{std::move(pin), std::string(in.after), inventory_stage.identity};
}

}  // namespace orvane::transaction

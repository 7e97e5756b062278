#pragma once
// The committing half of a portable transaction. New files and the new snapshot appear under
// their final names as hard links of immutable stages; old files go by delete through a
// handle checked first; every step is journalled (an intent just before the change, a result
// just after it), and any disagreement with the records stops the commit with everything
// left in place: journal, marker, stages and backups. Nothing reads the journal back to
// continue; a stopped commit keeps its pending marker, which blocks later operations.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/events.h"
#include "native/transaction/header.h"
#include "native/transaction/journal.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

inline constexpr std::string_view kBackupMissingText = "Required preserved backup evidence is missing.";
inline constexpr std::string_view kMissingParentText = "Missing file parent.";
inline constexpr std::string_view kInvalidLeafText = "Invalid file leaf.";
inline constexpr std::string_view kMissingStageNameText = "Missing staged filename.";
inline constexpr std::string_view kLeafDiffersText =
    "The current leaf differs from both recorded states; recovery is blocked with backups preserved.";
inline constexpr std::string_view kUnexpectedAliasText =
    "Unexpected alias attached during publication; recovery evidence is preserved.";
inline constexpr std::string_view kPublishedLeafChangedText =
    "The published leaf changed before its name guard was acquired; recovery material is preserved.";
inline constexpr std::string_view kRequiredBackupChangedText = "Required preserved backup changed; completion is blocked.";
inline constexpr std::string_view kMissingInventoryStageText = "Missing immutable inventory stage.";
inline constexpr std::string_view kMissingPendingText = "Missing pending identity.";
inline constexpr std::string_view kInventoryChangedText =
    "Inventory changed on the final held handle; preserve the foreign file and recovery material.";
inline constexpr std::string_view kReadbackFailedText = "Published inventory raw-byte readback failed.";
inline constexpr std::string_view kPinChangedText = "Inventory changed before its cleanup identity pin was retained.";
inline constexpr std::string_view kAliasChangedText = "Published alias changed before cleanup.";
inline constexpr std::string_view kStageTopologyText = "Staged identity/topology changed before cleanup.";
inline constexpr std::string_view kStagingLinkGoneText =
    "The recorded staging link is gone but an unknown alias remains; recovery cleanup is blocked.";
inline constexpr std::string_view kBackupChangedText = "Recovery backup changed before cleanup.";
inline constexpr std::string_view kFinalCleanupText = "Inventory name, identity or bytes changed during final cleanup.";
inline constexpr std::string_view kPublishedMetadataChangedText = "Published metadata changed before cleanup.";
inline constexpr std::string_view kMetadataStageMissingText = "Metadata stage is missing but an unknown alias remains.";
inline constexpr std::string_view kUnknownMetadataAliasText = "Unknown metadata alias prevents cleanup.";
inline constexpr std::string_view kPendingPointerChangedText =
    "Pending pointer changed; refusing to remove an unknown file.";
inline constexpr std::string_view kInstallDiscardsText = "An install cannot discard prior file contents.";
inline constexpr std::string_view kNoPolicyText = "Prior file contents have no recorded preservation policy.";
inline constexpr std::string_view kNoMatchingEntryText =
    "Prior file contents have no matching recorded entry; preserve recovery material.";
inline constexpr std::string_view kAmbiguousPolicyText = "Ambiguous prior file preservation policy.";
inline constexpr std::string_view kPolicyNotFileText = "Prior file preservation policy is not a regular file.";

// "b{slot}": a prior file's backup in the transaction directory.
std::string backup_name(std::uint64_t slot);
// ".orvane-inventory-{id}" and ".orvane-pending-{id}" in the state directory.
std::string inventory_stage_name(std::string_view id);
std::string pending_stage_name(std::string_view id);

struct NamespaceResult {
  platform::FileHandle destination;
  std::vector<transaction::SharedHeldDirectory> created;  // in creation order
};
// Creates the destination's missing directories below its anchor, journalled.
Result<NamespaceResult> create_destination_namespace(const platform::Machine& machine, const platform::FileHandle& anchor,
                                                     const transaction::Header& header, JournalContext& context);

// True when the prior contents of the change's file must survive the transaction (the user
// changed them after the manager recorded them).
Result<bool> check_prior_file_preservation(const transaction::Header& header, const transaction::FileChange& change);

struct RequiredBackup {
  platform::FileHandle handle;
  Evidence backup;
};
using RequiredBackups = std::map<std::uint64_t, RequiredBackup>;  // by slot
Result<void> check_required_backup(const RequiredBackups& table);

// Removes the stage name of a published metadata file once it is proved to be that file.
Result<void> cleanup_metadata_alias(const platform::FileHandle& directory, std::string_view stage_name,
                                    std::string_view published_name, const Evidence& evidence);
Result<void> remove_pending_pointer(const platform::FileHandle& state_directory, const Evidence& proof);

struct CommitOutcome {
  platform::FileHandle pin;  // read handle on the published snapshot
  std::string after;
  Identity inventory_identity;
};

struct CommitInputs {
  const platform::FileHandle& state_dir;
  const platform::FileHandle& root;
  const platform::FileHandle& transaction_dir;
  const transaction::Header& header;
  std::span<const transaction::FileChange> changes;
  std::string_view after;
  std::span<const transaction::Event> events;  // the records already written since Prepared
  transaction::JournalWriter& journal;
  platform::FileHandle marker_handle;  // taken over; closed just before the marker goes
  CancelCheck cancel;
  StatusCallback status;
};

Result<CommitOutcome> run_portable_commit(CommitInputs inputs);

namespace detail {
// The commit with a call at named points where no journal step falls ("linked" after a
// stage's hard link, "pointer-removed" after the marker's removal), for tests that change
// the disk there.
Result<CommitOutcome> run_portable_commit_probed(CommitInputs inputs,
                                                 const std::function<void(std::string_view)>& at);
}  // namespace detail

}  // namespace orvane::transaction

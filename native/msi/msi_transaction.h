#pragma once
// One admitted install, update, repair or uninstall of the MSI app as a journalled
// transaction: everything the review saw is proved again, a durable intent is written before
// anything changes, the bundled WebView2 runtime installer runs when no verified runtime is
// installed, Windows Installer runs once, the result is verified and committed. It never
// kills an installer and never runs one twice; what it leaves is what recovery needs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/msi/msi_admission.h"
#include "native/msi/msi_commit.h"
#include "native/msi/msi_launch.h"
#include "native/msi/msi_services.h"
#include "native/msi/webview2_pins.h"
#include "native/transaction/state.h"
#include "native/source/release_source.h"
#include "native/transaction/intent.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::msi {

inline constexpr std::string_view kMissingExclusionText = "Missing operation exclusion.";
inline constexpr std::string_view kMissingStateWitnessText = "Missing state witness.";
inline constexpr std::string_view kMissingCursorText = "Missing inventory cursor.";
inline constexpr std::string_view kAccountChangedText = "The initiating Windows account changed.";
inline constexpr std::string_view kUnownedDestinationText = "The MSI destination already exists and is not owned by Orvane.";
inline constexpr std::string_view kOfflineUninstallText = "Offline uninstall has no owned recipe.";
inline constexpr std::string_view kNoReleaseSourceText = "An exact release source is required.";
inline constexpr std::string_view kBytesChangedText = "The selected MSI bytes changed.";
inline constexpr std::string_view kProductDiffersText = "MSI ProductCode differs from the reviewed registration.";
inline constexpr std::string_view kOwnedVersionText = "Unordered owned MSI version.";
inline constexpr std::string_view kSelectedVersionText = "Unordered selected MSI version.";
inline constexpr std::string_view kDowngradeText = "An older MSI release requires explicit downgrade approval.";
inline constexpr std::string_view kInstalledOutsideText =
    "The selected MSI product is already installed outside this owned record.";
inline constexpr std::string_view kUnownedRelatedText = "An unowned related Belmuth product would be affected by this MSI.";
inline constexpr std::string_view kRelatedChangedBeforeLaunchText = "Related MSI products changed before launch.";
inline constexpr std::string_view kRuntimeBudgetText = "Runtime handle budget exhausted.";
inline constexpr std::string_view kRuntimeUnverifiedText =
    "WebView2 runtime files and registration are not verified for this account.";
inline constexpr std::string_view kRuntimeInterruptedText =
    "The prerequisite process stopped without an outcome. Preserve its pending intent.";
inline constexpr std::string_view kBackupChangedText = "The preserved modified file changed.";
inline constexpr std::string_view kInstallerBusyText = "Windows Installer is busy (1618). Wait, then review again.";
inline constexpr std::string_view kMsiInterruptedText =
    "Windows Installer stopped without a final result. Preserve the journal and inspect registration before retrying.";

// A modified installed executable and its copy in the state directory.
struct MsiBackupCopy {
  std::string original;
  std::string backup;
};

// What the queue holds while the transaction runs.
struct MsiQueueHold {
  transaction::OperationExclusion* exclusion = nullptr;
  SharedWitness state_witness;
  std::optional<transaction::OwnedInventoryRead>* inventory_cursor = nullptr;
  std::vector<SharedWitness> other_witnesses;
  std::vector<SharedWitness> planned_witnesses;  // every planned target's
  std::uint64_t held_handles = 0;
  std::uint64_t namespace_handles = 0;
};

// The pinned package as a local file path; the queue's archive provider.
using MsiPackageProvider =
    std::function<Result<std::string>(const release::VerifiedPackage& pin, const CancelCheck& cancel)>;

struct MsiTransactionHost {
  const platform::Machine& machine;
  const platform::Registry& registry;
  const WebView2Pins& pins;
  MsiPackageProvider provide_package;
  release::ReleaseSource* release_source = nullptr;  // none: an exact source is required
  CancelCheck cancel;
  transaction::StatusCallback progress;
  InstallerSleep sleep;   // empty: the real 100 ms
  DurableWriteHook hook;  // empty in the product
};

// What the run leaves for the queue besides its result.
struct MsiTransactionRecord {
  std::vector<MsiBackupCopy> backup_copies;
  std::optional<std::string> note;                    // the journal's path while pending
  std::optional<PublishedPendingPointer>* unlaunched_marker = nullptr;
};

// A refusal is the word Error with its message.
MsiTransactionResult run_msi_transaction(MsiOperation& operation, MsiQueueHold& queue, const MsiTransactionHost& host,
                                         MsiTransactionRecord& record);

}  // namespace orvane::msi

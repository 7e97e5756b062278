#pragma once
// What the operation queue and MSI target preparation use of the installer-package
// transaction. The queue holds an implementation; tests hold recorded fakes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/inventory/record.h"
#include "native/msi/byte_source.h"
#include "native/msi/msi_admission.h"
#include "native/planning/plan_records.h"
#include "native/progress/progress.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/evidence.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "platform/files.h"

namespace orvane::release {
class ReleaseSource;
}
namespace orvane::archive {
class ArchiveProvider;
}
namespace orvane::queue {
struct OperationQueue;
}

namespace orvane::msi {

using transaction::kPendingPointerName;

// The transaction's result word; shared with the portable executor.
enum class MsiResultWord : std::uint8_t {
  Completed = 0,
  RestartRequired = 1,
  RestartInitiated = 2,
  Failed = 3,
  Cancelled = 4,
  Error = 7,
};

struct MsiTransactionResult {
  MsiResultWord word = MsiResultWord::Error;
  std::string message;
  ErrorCode code = ErrorCode::Failed;  // Error: the failure's code
};

// Reported by the transaction as soon as it has published its pending pointer.
struct PublishedPendingPointer {
  transaction::Intent intent;
  transaction::Evidence evidence;  // of the pointer file
};

struct MsiRun {
  MsiOperation operation;  // taken over
  queue::OperationQueue& queue;  // its exclusion, cursor, witnesses and created folders
  archive::ArchiveProvider& fallback_provider;
  release::ReleaseSource* source = nullptr;  // absent on the uninstall-only path
  CancelCheck cancel;
  progress::ProgressSink progress;
  std::optional<std::string>& transaction_path_slot;  // filled once the transaction is durable
  std::optional<PublishedPendingPointer>& pending_pointer_slot;
  // (installed file, its preserved copy) for each modified file the transaction kept; none:
  // the caller does not show them.
  std::vector<std::pair<std::string, std::string>>* backup_copies_slot = nullptr;
};

class MsiServices {
 public:
  virtual ~MsiServices() = default;

  // Nothing when no pending pointer is in the state folder (or its recovery settled);
  // otherwise the recovery's refusal.
  virtual std::optional<std::string> probe_pending_msi_transaction(const transaction::HeldDirectory& state_directory,
                                                                   std::string_view state_path,
                                                                   std::uint64_t handles_in_use) = 0;

  // The admitted operation of a reviewed target of the installer-package app.
  virtual Result<MsiOperation> validate_prepared_msi_operation(
      const ReviewTarget& target, const std::optional<planning::CapturedContext>& context,
      std::span<const inventory::RecordInput> records) = 0;

  virtual MsiTransactionResult run_msi_transaction(MsiRun run) = 0;

  // The last phase reached by a journal that starts with exactly this intent.
  virtual Result<transaction::StepPhase> validate_msi_journal_sequence(
      const transaction::Intent& intent, std::span<const transaction::Step> steps) = 0;

  // Removes the pointer only while both the held handle and a fresh open by name still
  // show the recorded evidence. The held handle is taken over and closed before the open by
  // name, which Windows refuses while a handle that does not share deletion is open.
  virtual Result<void> remove_msi_pending_pointer(const transaction::HeldDirectory& state_directory,
                                                  const transaction::Evidence& recorded,
                                                  platform::FileHandle pointer) = 0;
};

}  // namespace orvane::msi

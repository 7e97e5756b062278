#pragma once
// The portable transaction executor: one admitted portable operation (install, update,
// downgrade, repair or uninstall) run as a journalled transaction. It proves again what
// review established, writes the transaction's durable records in a fixed order (transaction
// folder and journal, header, pending marker, staged archive, prior files with their backups,
// created folders, staged next snapshot) and hands over to the commit. A failure before the
// commit leaves its material in place for inspection, except where the precommit abort may
// undo it (staging, recipe inspection, the replacement budget, with a system directory).
// Nothing continues an unfinished transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/core/random.h"
#include "native/core/vocabulary.h"
#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "platform/machine.h"

namespace orvane::portable {

namespace sentences {
inline constexpr std::string_view kPrincipalChanged = "The operation principal changed.";
inline constexpr std::string_view kRecoveryRequired = "An earlier operation requires recovery before a new operation.";
inline constexpr std::string_view kInventoryChangedAfterReview = "Owned inventory changed after review.";
inline constexpr std::string_view kReplacementBudget = "Replacement exceeds the 512-handle safety budget.";
inline constexpr std::string_view kReviewedFileDisappeared = "A reviewed file disappeared.";
inline constexpr std::string_view kUnownedFile = "An unowned or changed file occupies the reviewed destination.";
inline constexpr std::string_view kUnknownApp = "Unknown app.";
inline constexpr std::string_view kMissingExecutable = "Missing executable.";
inline constexpr std::string_view kRootIdentityChanged = "Created root identity changed.";
inline constexpr std::string_view kMissingArtifact = "Missing artifact.";
}  // namespace sentences

inline constexpr std::string_view kTransactionPrefix = ".orvane-transaction-";
inline constexpr std::string_view kJournalFileName = "journal.jsonl";

// How one portable operation ended. The result word is shared with the installer-package
// transaction: 0 Completed, 3 Failed, 4 Cancelled, 7 error message.
struct PortableTransactionResult {
  enum class Kind : std::uint8_t { Completed = 0, Failed = 3, Cancelled = 4, Error = 7 };

  Kind kind = Kind::Error;
  // Failed, Cancelled and Error: the message.
  std::string message;
  ErrorCode code = ErrorCode::Failed;  // Failed, Cancelled and Error: the failure's code
  // Completed: the published snapshot (bytes, identity, a read handle on it); Failed and
  // Cancelled: the operation's unchanged inventory observation. The queue keeps it as its
  // inventory cursor.
  transaction::OwnedInventoryRead inventory;
  // Completed: the folders the transaction created, in creation order.
  std::vector<transaction::SharedHeldDirectory> created_directories;
  // Completed: (program file, its kept backup) as Windows paths, for prior contents that the
  // user had changed and that stay preserved.
  std::vector<std::pair<std::string, std::string>> preserved_prior_files;

  std::uint8_t result_word() const { return static_cast<std::uint8_t>(kind); }
};

struct PortableExecution {
  transaction::PortableOperation operation;          // taken over
  const transaction::OperationExclusion& exclusion;  // proves the queue owns the state directory
  std::optional<std::string> archive;   // the archive provider's file, none for an uninstall
  CancelCheck cancel;
  transaction::StatusCallback status;                // (app id, phase word) per journal step
  std::uint64_t outside_handles = 0;    // handles the queue holds outside this operation
  std::vector<transaction::SharedWitness> preserved_witnesses;
  std::optional<std::string>& transaction_path_slot;  // the transaction folder, from the marker on
  std::optional<std::string> system_directory;        // enables recipe inspection and the abort
  std::uint64_t total_handles = 0;      // all handles the queue holds, this operation's included
};

PortableTransactionResult execute_portable_operation(const platform::Machine& machine, PortableExecution execution);

namespace detail {
// The executor with a fixed random source and a call after each numbered step (1 to 35), for
// tests that stand in for another program between steps.
struct ExecutorProbes {
  RandomSource random;
  std::function<void(int step)> after_step;
};
PortableTransactionResult execute_portable_operation_probed(const platform::Machine& machine,
                                                            PortableExecution execution, const ExecutorProbes& probes);
}  // namespace detail

}  // namespace orvane::portable

/*
 * Answers the installer-package interface without ever starting an installer. Admission's probe
 * looks for a pending pointer in the held state folder and returns a message unless the pointer is
 * plainly absent. Validating, running and removing a pointer give one fixed refusal, while the
 * journal check does real work by passing the steps to the shared validator.
 */
#include "native/queue/msi_standin.h"

#include "native/core/try.h"
#include "native/msi/msi_recovery.h"
#include "native/queue/review_worker.h"
#include "native/transaction/io_error.h"

namespace orvane::queue {
namespace {

msi::MsiResult<void> refused() { return tl::make_unexpected(std::string(sentences::kSeparateRecipe)); }

}  // namespace

std::optional<std::string> UnsupportedMsiServices::probe_pending_msi_transaction(
    const transaction::HeldDirectory& state_directory, std::string_view, std::uint64_t) {
  // Looked up relative to the held folder handle, not by the path, which goes unused here.
  auto seen = platform::stat_at(state_directory.handle, msi::kPendingPointerName, false);
  if (!seen) {
    const auto code = seen.error().code;
    // Only these two codes prove that there is no pointer. Another error, such as access denied,
    // comes back as a message, so an unreadable folder does not pass as an empty one.
    if (code == platform::win32::file_not_found || code == platform::win32::path_not_found) return std::nullopt;
    return transaction::io_error_message(seen.error());
  }
  // Only the MSI transaction can recover what the pointer names; it is left for inspection.
  return std::string(msi::kInspectionText);
}

msi::MsiResult<msi::MsiOperation> UnsupportedMsiServices::validate_prepared_msi_operation(
    const msi::ReviewTarget&, const std::optional<planning::CapturedContext>&, std::span<const inventory::RecordInput>) {
  return tl::make_unexpected(std::string(sentences::kSeparateRecipe));
}

msi::MsiTransactionResult UnsupportedMsiServices::run_msi_transaction(msi::MsiRun) {
  return {msi::MsiResultWord::Error, std::string(sentences::kSeparateRecipe)};
}

msi::MsiResult<transaction::StepPhase> UnsupportedMsiServices::validate_msi_journal_sequence(
    const transaction::Intent& intent, std::span<const transaction::Step> steps) {
  ORVANE_TRY_VOID(msi::validate_msi_journal_sequence(intent, steps));
  // Reading the last step needs at least one, so this must stay behind the validation above.
  return steps.back().phase();
}

msi::MsiResult<void> UnsupportedMsiServices::remove_msi_pending_pointer(const transaction::HeldDirectory&,
                                                                        const transaction::Evidence&,
                                                                        const platform::FileHandle&) {
  // No transaction of this stand-in ever publishes a pointer; any pointer found stays.
  return refused();
}

}  // namespace orvane::queue

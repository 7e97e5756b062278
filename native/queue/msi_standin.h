#pragma once
// The installer-package services the entry point uses until the MSI transaction serves the
// queue: a state folder holding an MSI pending pointer is refused (nothing is recovered), and
// every target of the MSI-packaged app is refused before anything runs.

#include "native/msi/msi_services.h"

namespace orvane::queue {

class UnsupportedMsiServices final : public msi::MsiServices {
 public:
  std::optional<std::string> probe_pending_msi_transaction(const transaction::HeldDirectory& state_directory,
                                                           std::string_view state_path,
                                                           std::uint64_t handles_in_use) override;
  msi::MsiResult<msi::MsiOperation> validate_prepared_msi_operation(
      const msi::ReviewTarget& target, const std::optional<planning::CapturedContext>& context,
      std::span<const inventory::RecordInput> records) override;
  msi::MsiTransactionResult run_msi_transaction(msi::MsiRun run) override;
  msi::MsiResult<transaction::StepPhase> validate_msi_journal_sequence(
      const transaction::Intent& intent, std::span<const transaction::Step> steps) override;
  msi::MsiResult<void> remove_msi_pending_pointer(const transaction::HeldDirectory& state_directory,
                                                  const transaction::Evidence& recorded,
                                                  const platform::FileHandle& pointer) override;
};

}  // namespace orvane::queue

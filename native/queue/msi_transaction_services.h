#pragma once
// The installer-package transaction as the queue reaches it: admission's probe and validation,
// the transaction of the queue's MSI item, and the unlaunched cleanup's journal check and
// pointer removal. The transaction lives in native/msi; this adapter lends it what the queue
// holds (the lock, the cursor, the witnesses, the archive provider) for the length of one run.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/msi/msi_commit.h"
#include "native/msi/msi_launch.h"
#include "native/msi/msi_services.h"
#include "native/msi/webview2_pins.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::queue {

class MsiTransactionServices final : public msi::MsiServices {
 public:
  // `sleep`: the installer wait's 100 ms pause (empty: real time); `hook`: called after each
  // durable write (empty in the product).
  MsiTransactionServices(platform::Machine machine, std::shared_ptr<const platform::Registry> registry,
                         msi::WebView2Pins pins = msi::shipped_webview2_pins(), msi::InstallerSleep sleep = {},
                         msi::DurableWriteHook hook = {});

  std::optional<std::string> probe_pending_msi_transaction(const transaction::HeldDirectory& state_directory,
                                                           std::string_view state_path,
                                                           std::uint64_t handles_in_use) override;

  Result<msi::MsiOperation> validate_prepared_msi_operation(
      const msi::ReviewTarget& target, const std::optional<planning::CapturedContext>& context,
      std::span<const inventory::RecordInput> records) override;

  msi::MsiTransactionResult run_msi_transaction(msi::MsiRun run) override;

  Result<transaction::StepPhase> validate_msi_journal_sequence(
      const transaction::Intent& intent, std::span<const transaction::Step> steps) override;

  Result<void> remove_msi_pending_pointer(const transaction::HeldDirectory& state_directory,
                                          const transaction::Evidence& recorded,
                                          platform::FileHandle pointer) override;

 private:
  platform::Machine machine_;
  std::shared_ptr<const platform::Registry> registry_;
  msi::WebView2Pins pins_;
  msi::InstallerSleep sleep_;
  msi::DurableWriteHook hook_;
};

}  // namespace orvane::queue

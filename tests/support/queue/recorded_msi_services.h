/*
 * Each override first notes its name in `calls`, then passes its arguments to the std::function
 * member that matches it, or gives a fixed answer when that member is empty. A test sets the
 * functions it needs before the code under test runs and reads the recorded vectors afterwards.
 * Journal sequence checks differ: without a script they go to the real check. The vectors have no
 * lock, so calls from several threads at once need ordering by the caller.
 */
#pragma once
// An MsiServices that records each call and answers from scripted functions. A call without
// a script answers as an empty state folder would: no pending transaction, and a refusal for
// everything that needs a real installer package.

#include <functional>
#include <string>
#include <vector>

#include "native/msi/msi_services.h"
#include "native/msi/msi_recovery.h"

namespace orvane::testing {

class RecordedMsiServices final : public msi::MsiServices {
 public:
  std::function<std::optional<std::string>(const transaction::HeldDirectory&, std::string_view, std::uint64_t)> probe;
  std::function<Result<msi::MsiOperation>(const msi::ReviewTarget&,
                                          const std::optional<planning::CapturedContext>&,
                                          std::span<const inventory::RecordInput>)>
      validate;
  // Gets the run by reference, so a script can change it or move parts out of it. The object is
  // the parameter of run_msi_transaction and ends with that call, so a script must not keep the
  // reference.
  std::function<msi::MsiTransactionResult(msi::MsiRun&)> run;
  std::function<Result<transaction::StepPhase>(const transaction::Intent&, std::span<const transaction::Step>)>
      sequence;
  std::function<Result<void>(const transaction::HeldDirectory&, const transaction::Evidence&,
                             platform::FileHandle)>
      remove_pointer;

  std::vector<std::string> calls;  // method names in call order
  // Grows together with the "probe" entries of `calls`: element n belongs to the n-th probe.
  std::vector<std::uint64_t> probe_handles;  // the handle count of each probe

  std::optional<std::string> probe_pending_msi_transaction(const transaction::HeldDirectory& state_directory,
                                                           std::string_view state_path,
                                                           std::uint64_t handles_in_use) override {
    calls.emplace_back("probe");
    // Recorded before the script runs, so the count is kept whatever the script answers.
    probe_handles.push_back(handles_in_use);
    if (probe) return probe(state_directory, state_path, handles_in_use);
    return std::nullopt;
  }

  Result<msi::MsiOperation> validate_prepared_msi_operation(
      const msi::ReviewTarget& target, const std::optional<planning::CapturedContext>& context,
      std::span<const inventory::RecordInput> records) override {
    calls.emplace_back("validate");
    if (validate) return validate(target, context, records);
    // The default is an error value and not a throw, so the caller goes through its ordinary
    // refusal path.
    return tl::unexpected(std::string("This selection requires a separately supported installer or runtime recipe."));
  }

  msi::MsiTransactionResult run_msi_transaction(msi::MsiRun run_input) override {
    calls.emplace_back("run");
    if (run) return run(run_input);
    // An unscripted run reports an Error result, so a test that starts a transaction without
    // meaning to sees it in the outcome as well as in `calls`.
    return {msi::MsiResultWord::Error, "no scripted MSI transaction"};
  }

  Result<transaction::StepPhase> validate_msi_journal_sequence(const transaction::Intent& intent,
                                                               std::span<const transaction::Step> steps) override {
    calls.emplace_back("sequence");
    if (sequence) return sequence(intent, steps);
    // The msi:: qualifier picks the free function; without it the name would find this method. Its
    // error is passed on unchanged. On success the answer is the phase of the last step, so this
    // path needs at least one step.
    if (auto valid = msi::validate_msi_journal_sequence(intent, steps); !valid) return tl::unexpected(valid.error());
    return steps.back().phase();
  }

  Result<void> remove_msi_pending_pointer(const transaction::HeldDirectory& state_directory,
                                          const transaction::Evidence& recorded,
                                          platform::FileHandle pointer) override {
    calls.emplace_back("remove_pointer");
    // The handle is taken by value and moved on, so the script receives it. Without a script the
    // removal reports success and touches nothing on disk.
    if (remove_pointer) return remove_pointer(state_directory, recorded, std::move(pointer));
    return {};
  }
};

}  // namespace orvane::testing
